#pragma once

#include "accounts/OAuthProviderConfiguration.h"

#include <QString>

namespace quorvane {

// What a completed browser sign-in hands to the code exchange.
struct OAuthAuthorizationGrant {
    // The configuration the sign-in was started with, unchanged.
    OAuthProviderConfiguration configuration;
    // Never empty.
    QString code;
    // The PKCE verifier whose challenge the authorization request carried.
    QString codeVerifier;
    // Exactly the redirect URI the authorization request carried; the exchange repeats it.
    QString redirectURI;
};

} // namespace quorvane
