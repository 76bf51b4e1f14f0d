#pragma once

#include "records/Date.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quorvane {

// What a token endpoint granted. Access tokens live only in memory; the refresh token goes to
// the keyring.
struct OAuthTokenSet {
    // Never empty.
    QString accessToken;
    std::optional<QString> refreshToken;
    Date expirationDate;
    // Exactly as the provider listed them, not normalised; empty when it listed none.
    QSet<QString> grantedScopes;
    // The OpenID Connect identity token, carried along and not read.
    std::optional<QString> idToken;

    // A refresh answer often leaves the refresh token out: then the one that was sent stays.
    OAuthTokenSet replacingMissingRefreshToken(const QString& refreshToken) const
    {
        OAuthTokenSet copy = *this;
        if (!copy.refreshToken)
            copy.refreshToken = refreshToken;
        return copy;
    }

    bool operator==(const OAuthTokenSet&) const = default;
};

} // namespace quorvane
