/*
 * Builds the About window's texts from an optional information dictionary and a link lookup. Every
 * string is translated under the AboutView context, so these texts share that window's
 * translations. Nothing is cached, so each call reads its inputs again.
 */
#include "windows/AboutContent.h"

#include <QCoreApplication>

namespace quorvane::AboutContent {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AboutView", text);
}

// A value that is present but not a string, such as a number, counts as missing, just like an
// absent key or an absent dictionary.
QString textOrUnknown(const std::optional<QVariantMap>& infoDictionary, const QString& key)
{
    if (infoDictionary) {
        const QVariant value = infoDictionary->value(key);
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return tr("Unknown");
}

} // namespace

QString versionText(const std::optional<QVariantMap>& infoDictionary)
{
    return tr("Version %1 (%2)")
        .arg(textOrUnknown(infoDictionary, QStringLiteral("CFBundleShortVersionString")),
             textOrUnknown(infoDictionary, QStringLiteral("CFBundleVersion")));
}

QList<QString> linkKeys()
{
    return {QStringLiteral("QuorvaneWebsiteURL"), QStringLiteral("QuorvanePrivacyURL"),
            QStringLiteral("QuorvaneTermsURL"), QStringLiteral("QuorvaneSupportURL"),
            QStringLiteral("QuorvaneUpdateURL")};
}

// titles and keys are parallel lists matched by index, so a key added to linkKeys needs its title
// at the same place here. A key for which url yields nothing is skipped, and its title with it.
QList<ProductLink> linkRow(const std::function<std::optional<QUrl>(const QString& key)>& url)
{
    const QList<QString> titles{tr("Website"), tr("Privacy"), tr("Terms"), tr("Support"), tr("Updates")};
    const QList<QString> keys = linkKeys();
    QList<ProductLink> row;
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (const std::optional<QUrl> address = url(keys[i]))
            row.append({titles[i], *address});
    return row;
}

QString description()
{
    return tr("A private meeting reminder for Desktop Calendar, Google Calendar, and Outlook.");
}

QString caption()
{
    return tr("No analytics · Read-only sync · No event editing");
}

} // namespace quorvane::AboutContent
