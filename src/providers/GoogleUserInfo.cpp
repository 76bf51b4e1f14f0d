/*
 * Builds a GoogleUserInfo from one JSON object: the subject is read as required, and every other
 * field is read as optional.
 */
#include "providers/GoogleUserInfo.h"

namespace quorvane {

using namespace Qt::StringLiterals;

GoogleUserInfo GoogleUserInfo::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GoogleUserInfo{
        reader.required<QString>("sub"_L1),         reader.optional<QString>("email"_L1),
        reader.optional<bool>("email_verified"_L1), reader.optional<QString>("name"_L1),
        reader.optional<QString>("given_name"_L1),  reader.optional<QString>("family_name"_L1),
        reader.optional<QString>("picture"_L1),     reader.optional<QString>("locale"_L1),
    };
}

} // namespace quorvane
