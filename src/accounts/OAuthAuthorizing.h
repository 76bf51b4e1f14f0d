#pragma once

#include "accounts/OAuthAuthorizationGrant.h"
#include "accounts/OAuthProviderConfiguration.h"
#include "records/CancellationToken.h"

#include <qcoro/qcorotask.h>

namespace quorvane {

// The interactive half of a sign-in: the provider's page in the user's browser, redirected back
// to a loopback listener. Implemented by OAuthWebAuthorizer.
class OAuthAuthorizing {
public:
    virtual ~OAuthAuthorizing() = default;

    // Waits without time limit for the browser. Cancelling the token before the browser is
    // opened fails with CancellationError; while waiting for the browser, with
    // OAuthError::cancelled. Other failures are OAuthError values.
    virtual QCoro::Task<OAuthAuthorizationGrant> authorize(OAuthProviderConfiguration configuration,
                                                           CancellationToken cancellation) = 0;

protected:
    OAuthAuthorizing() = default;
    OAuthAuthorizing(const OAuthAuthorizing&) = default;
    OAuthAuthorizing& operator=(const OAuthAuthorizing&) = default;
};

} // namespace quorvane
