#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quorvane {

// What the About window shows, read from the program's information dictionary: the version line
// and the product links that the dictionary holds acceptable addresses for.
namespace AboutContent {

// "Version 1.2 (345)": the short version and the build number, each "Unknown" unless the
// dictionary holds it as text; shown as stored.
QString versionText(const std::optional<QVariantMap>& infoDictionary);

struct ProductLink {
    QString title;
    QUrl url;
};

// The information-dictionary keys of the links, in the row's order: website, privacy, terms,
// support, updates.
QList<QString> linkKeys();
// Asks `url` for the address behind each key; a key without one leaves no gap, the others keep
// their order.
QList<ProductLink> linkRow(const std::function<std::optional<QUrl>(const QString& key)>& url);

QString description();
QString caption();

} // namespace AboutContent

} // namespace quorvane
