#include "app/AppDistribution.h"
#include "app/AppLink.h"

#include <QVariantList>

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

QVariantMap channel(const QVariant& value)
{
    return QVariantMap{{QStringLiteral("QuorvaneDistributionChannel"), value}};
}

} // namespace

TEST(AppDistribution, ChannelIsReadLeniently)
{
    const struct {
        const char* situation;
        std::optional<QVariantMap> info;
        AppDistribution expected;
    } rows[] = {
        {"no dictionary", std::nullopt, AppDistribution::direct},
        {"empty dictionary", QVariantMap(), AppDistribution::direct},
        {"app store in mixed case with white space", channel(QStringLiteral(" \tApp-STORE\n")),
         AppDistribution::appStore},
        {"direct", channel(QStringLiteral("direct")), AppDistribution::direct},
        {"empty text", channel(QString()), AppDistribution::direct},
        {"a number", channel(42), AppDistribution::direct},
        {"missing hyphen", channel(QStringLiteral("appstore")), AppDistribution::direct},
        {"other key only", QVariantMap{{QStringLiteral("Other"), QStringLiteral("app-store")}},
         AppDistribution::direct},
    };
    for (const auto& row : rows)
        EXPECT_EQ(appDistribution(row.info), row.expected) << row.situation;
}

TEST(AppDistribution, RawValuesAreExact)
{
    EXPECT_EQ(appDistribution(QStringLiteral("app-store")), AppDistribution::appStore);
    EXPECT_EQ(appDistribution(QStringLiteral("direct")), AppDistribution::direct);
    EXPECT_EQ(appDistribution(QStringLiteral("App-Store")), std::nullopt);
    EXPECT_EQ(appDistribution(QStringLiteral(" direct")), std::nullopt);
    EXPECT_EQ(rawValue(AppDistribution::appStore), QStringLiteral("app-store"));
}

TEST(AppLink, OnlySecureLinksToTheProductHostAreHandedOut)
{
    const QString host = QStringLiteral("quorvane.example");
    const struct {
        const char* situation;
        QVariant value;
        std::optional<QString> expected;
    } rows[] = {
        {"https with path", QStringLiteral("https://quorvane.example/privacy"),
         QStringLiteral("https://quorvane.example/privacy")},
        {"upper-case host", QStringLiteral("https://QUORVANE.EXAMPLE/Terms?x=1"),
         QStringLiteral("https://quorvane.example/Terms?x=1")},
        {"surrounding white space", QStringLiteral("  https://quorvane.example/support\n"),
         QStringLiteral("https://quorvane.example/support")},
        {"plain http", QStringLiteral("http://quorvane.example/"), std::nullopt},
        {"other host", QStringLiteral("https://example.com/"), std::nullopt},
        {"sub-domain", QStringLiteral("https://www.quorvane.example/"), std::nullopt},
        {"look-alike suffix", QStringLiteral("https://quorvane.example.evil.test/"), std::nullopt},
        {"user name", QStringLiteral("https://user@quorvane.example/"), std::nullopt},
        {"user and password", QStringLiteral("https://user:secret@quorvane.example/"), std::nullopt},
        {"explicit port 443", QStringLiteral("https://quorvane.example:443/"), std::nullopt},
        {"relative", QStringLiteral("/privacy"), std::nullopt},
        {"not a URL", QStringLiteral("https://quor vane.example/"), std::nullopt},
        {"a number", 42, std::nullopt},
        {"an array", QVariantList{QStringLiteral("https://quorvane.example/")}, std::nullopt},
    };
    for (const auto& row : rows) {
        const QVariantMap info{{infoDictionaryKey(AppLink::privacy), row.value}};
        const std::optional<QUrl> found = url(AppLink::privacy, info, host);
        EXPECT_EQ(found.has_value(), row.expected.has_value()) << row.situation;
        if (found && row.expected)
            EXPECT_EQ(found->toString(), *row.expected) << row.situation;
    }
    EXPECT_EQ(url(AppLink::website, std::nullopt, host), std::nullopt);
    EXPECT_EQ(url(AppLink::website,
                  QVariantMap{{QStringLiteral("QuorvanePrivacyURL"), QStringLiteral("https://quorvane.example/")}},
                  host),
              std::nullopt);
}

TEST(AppLink, EachLinkHasItsOwnKey)
{
    EXPECT_EQ(infoDictionaryKey(AppLink::website), QStringLiteral("QuorvaneWebsiteURL"));
    EXPECT_EQ(infoDictionaryKey(AppLink::privacy), QStringLiteral("QuorvanePrivacyURL"));
    EXPECT_EQ(infoDictionaryKey(AppLink::terms), QStringLiteral("QuorvaneTermsURL"));
    EXPECT_EQ(infoDictionaryKey(AppLink::support), QStringLiteral("QuorvaneSupportURL"));
    EXPECT_EQ(infoDictionaryKey(AppLink::update), QStringLiteral("QuorvaneUpdateURL"));
}
