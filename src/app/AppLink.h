#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace quorvane {

// The product's web links, each read from its own information-dictionary entry.
enum class AppLink { website, privacy, terms, support, update };

// The information-dictionary key of a link, e.g. "QuorvaneWebsiteURL".
QString infoDictionaryKey(AppLink link);

// The one web host a product link may point to, fixed when the program is built.
QString productWebHost();

// The link's address, or nothing when the entry is missing or not acceptable: only an absolute
// https address on the product's web host (compared without regard to letter case), with no user
// name, password or port, is handed out, so that an edited information file cannot send the user
// anywhere else. Nothing is cached: callers pass the dictionary each time.
std::optional<QUrl> url(AppLink link, const std::optional<QVariantMap>& infoDictionary,
                        const QString& webHost = productWebHost());

} // namespace quorvane
