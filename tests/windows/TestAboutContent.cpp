/*
 * Checks the About content's two helpers directly, with no window. versionText builds "Version X
 * (Y)" from a bundle-info map. linkRow builds titled links through a lookup that may decline any
 * key.
 */
#include "windows/AboutContent.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(AboutContent, VersionText)
{
    struct Case {
        std::optional<QVariantMap> info;
        const char* text;
    };
    // Each row isolates one rule: a missing key or a non-string value reads as Unknown, and a
    // missing map gives Unknown for both. String values are kept exactly, so spaces stay and a
    // literal "%1" is not filled in as a placeholder.
    const Case cases[] = {
        {QVariantMap{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "418"}}, "Version 2.1 (418)"},
        {QVariantMap{{"CFBundleShortVersionString", "2.1"}}, "Version 2.1 (Unknown)"},
        {QVariantMap{{"CFBundleVersion", "418"}}, "Version Unknown (418)"},
        {QVariantMap{}, "Version Unknown (Unknown)"},
        {std::nullopt, "Version Unknown (Unknown)"},
        {QVariantMap{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 418}}, "Version Unknown (Unknown)"},
        {QVariantMap{{"CFBundleShortVersionString", " 2.1 "}, {"CFBundleVersion", "%1"}}, "Version  2.1  (%1)"},
    };
    // The expected text is streamed as the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(AboutContent::versionText(c.info), QString::fromUtf8(c.text)) << c.text;
}

TEST(AboutContent, LinksWithoutAnAddressCloseUp)
{
    const QMap<QString, QUrl> acceptable{{"QuorvaneWebsiteURL", QUrl("https://zentrel.com/quorvane")},
                                         {"QuorvaneSupportURL", QUrl("https://zentrel.com/quorvane/support")},
                                         {"QuorvaneUpdateURL", QUrl("https://zentrel.com/quorvane/download")}};
    // The lookup answers only the three known keys and the titles come out in that order. A lookup
    // that answers nothing gives an empty row, so a link without an address is dropped rather than
    // shown blank.
    const auto row = AboutContent::linkRow([&](const QString& key) -> std::optional<QUrl> {
        if (acceptable.contains(key))
            return acceptable.value(key);
        return std::nullopt;
    });
    QStringList titles;
    for (const auto& link : row)
        titles << link.title;
    EXPECT_EQ(titles, (QStringList{"Website", "Support", "Updates"}));
    EXPECT_EQ(row[1].url, QUrl("https://zentrel.com/quorvane/support"));
    EXPECT_TRUE(AboutContent::linkRow([](const QString&) { return std::optional<QUrl>(); }).isEmpty());
}
