#pragma once

#include "providers/GoogleCalendarClient.h"
#include "providers/MicrosoftGraphCalendarClient.h"

#include <QUrl>

#include <optional>

namespace quorvane {

// Where the connected accounts' requests go. The program always uses the providers' own
// endpoints (the defaults); a test points them at a server of its own.
struct CloudCalendarEndpoints {
    QUrl googleCalendarAPIBaseURL = GoogleCalendarClient::defaultCalendarAPIBaseURL();
    QUrl googleUserInfoURL = GoogleCalendarClient::defaultUserInfoURL();
    QUrl microsoftGraphBaseURL = MicrosoftGraphCalendarClient::defaultBaseURL();
    // In place of the sign-in configurations' authorization and token endpoints; absent keeps
    // the provider's.
    std::optional<QUrl> googleAuthorizationEndpoint;
    std::optional<QUrl> googleTokenEndpoint;
    std::optional<QUrl> microsoftAuthorizationEndpoint;
    std::optional<QUrl> microsoftTokenEndpoint;

    GoogleCalendarClient googleClient(std::shared_ptr<RemoteHTTPTransport> transport) const
    {
        return GoogleCalendarClient(std::move(transport), googleCalendarAPIBaseURL, googleUserInfoURL);
    }
    MicrosoftGraphCalendarClient microsoftClient(std::shared_ptr<RemoteHTTPTransport> transport) const
    {
        return MicrosoftGraphCalendarClient(std::move(transport), microsoftGraphBaseURL);
    }
};

} // namespace quorvane
