#pragma once

#include "accounts/OAuthAuthorizationGrant.h"
#include "accounts/OAuthProviderConfiguration.h"
#include "accounts/OAuthTokenSet.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The providers' token endpoints: code exchange after a sign-in, access-token refresh, and
// revocation of a Google refresh token. Implemented by OAuthTokenClient; calls may overlap.
class OAuthTokenRequesting {
public:
    virtual ~OAuthTokenRequesting() = default;

    // Fails with OAuthError (tokenExchangeFailed, missingGoogleClientSecret,
    // invalidTokenResponse) or the transport's failure.
    virtual QCoro::Task<OAuthTokenSet> exchange(OAuthAuthorizationGrant grant) = 0;
    // As exchange; an answer without a refresh token keeps the one that was sent.
    virtual QCoro::Task<OAuthTokenSet> refresh(QString refreshToken, OAuthProviderConfiguration configuration) = 0;
    // Always Google's revocation endpoint. A token that is already invalid counts as revoked.
    virtual QCoro::Task<void> revoke(QString token) = 0;

protected:
    OAuthTokenRequesting() = default;
    OAuthTokenRequesting(const OAuthTokenRequesting&) = default;
    OAuthTokenRequesting& operator=(const OAuthTokenRequesting&) = default;
};

} // namespace quorvane
