#pragma once

#include "records/RemoteCalendarProviderKind.h"

#include <QString>

namespace quorvane {

// The provider and client id with which the sign-in sheet opens.
struct RemoteOAuthConnectionRequest {
    RemoteCalendarProviderKind provider = RemoteCalendarProviderKind::google;
    // May be empty: the sheet then asks for one.
    QString clientID;
    // The id is fixed by the program's configuration and is not to be edited.
    bool usesBundledClientID = false;

    // One sheet per provider: a new request for the same provider is the same sheet.
    RemoteCalendarProviderKind id() const { return provider; }
    bool operator==(const RemoteOAuthConnectionRequest&) const = default;
};

} // namespace quorvane
