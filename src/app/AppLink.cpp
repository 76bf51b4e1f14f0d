/*
 * Maps each product link to its information-dictionary key and decides whether the dictionary's
 * entry may be handed out as an address. url() looks the key up through infoDictionaryKey(),
 * requires a string value and parses it strictly. It then accepts only https on the given host,
 * with no user part or port; any failed check answers nothing.
 */
#include "app/AppLink.h"

#include "records/Text.h"

#include "BuildConfiguration.h"

namespace quorvane {

QString infoDictionaryKey(AppLink link)
{
    switch (link) {
    case AppLink::website:
        return QStringLiteral("QuorvaneWebsiteURL");
    case AppLink::privacy:
        return QStringLiteral("QuorvanePrivacyURL");
    case AppLink::terms:
        return QStringLiteral("QuorvaneTermsURL");
    case AppLink::support:
        return QStringLiteral("QuorvaneSupportURL");
    case AppLink::update:
        return QStringLiteral("QuorvaneUpdateURL");
    }
    return {};
}

QString productWebHost()
{
    return QString::fromLatin1(BuildConfiguration::productWebHost);
}

std::optional<QUrl> url(AppLink link, const std::optional<QVariantMap>& infoDictionary, const QString& webHost)
{
    if (!infoDictionary || infoDictionary->isEmpty() || !infoDictionary->contains(infoDictionaryKey(link)))
        return std::nullopt;
    const QVariant value = infoDictionary->value(infoDictionaryKey(link));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUrl parsed(text::trimmed(value.toString()), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    if (parsed.host().isEmpty() || parsed.host().compare(webHost, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // An empty user part ("https://@host/") or port ("https://host:/") still counts as one.
    const QString authority = parsed.authority(QUrl::FullyEncoded);
    if (parsed.userInfo().size() > 0 || authority.contains(QLatin1Char('@')) || parsed.port() != -1
        || authority.contains(QLatin1Char(':')))
        return std::nullopt;
    return parsed;
}

} // namespace quorvane
