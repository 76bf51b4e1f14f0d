#pragma once

#include "records/DecodedRemoteCalendarIdentifier.h"
#include "records/RemoteCalendarAccountMetadata.h"

#include <QString>

#include <optional>

namespace quorvane {

// Identifiers of the sources, calendars and event series of connected accounts, as they appear
// in the shared records and in stored data:
//
//     quorvane.remote.v1:<provider>:<account uuid, lower case>:<kind>:<value>
//
// The value is the provider's own identifier as unpadded base64url of its UTF-8 bytes, so it
// never holds a colon. Such an identifier cannot collide with a desktop calendar identifier.
// Series identifiers carry "external:" in front, the mark of series that can be recognised
// across calendars.
class RemoteCalendarIdentityNamespace {
public:
    RemoteCalendarIdentityNamespace() = delete;

    static constexpr QLatin1StringView prefix{"quorvane.remote.v1"};

    static QString identifier(const RemoteCalendarAccountMetadata& account, const QString& kind, const QString& value);
    static QString sourceIdentifier(const RemoteCalendarAccountMetadata& account, const QString& value);
    static QString calendarIdentifier(const RemoteCalendarAccountMetadata& account, const QString& value);
    static QString seriesIdentifier(const RemoteCalendarAccountMetadata& account, const QString& value);

    // The parts of a calendar identifier, or nothing for any other text (source and series
    // identifiers included). Tolerates an upper-case account UUID and a value written in the
    // standard Base64 alphabet or with padding; anything else malformed decodes to nothing.
    static std::optional<DecodedRemoteCalendarIdentifier> decode(const QString& identifier);

    // Whether the text lies in this namespace at all (the prefix and its colon), decodable or not.
    static bool isRemoteIdentifier(const QString& identifier);
};

} // namespace quorvane
