#pragma once

#include "platform/SecureRandomGenerating.h"

#include <QString>

namespace quorvane {

// The random values of one sign-in (PKCE verifier, state, nonce) and the S256 code challenge.
// A failing random source throws OAuthError::keychain with its status.
class OAuthPKCE {
public:
    OAuthPKCE() = delete;

    // 48 random bytes: 64 characters.
    static QString makeCodeVerifier(SecureRandomGenerating& random);
    // 32 random bytes: 43 characters.
    static QString makeState(SecureRandomGenerating& random);
    // base64url of the SHA-256 digest of the verifier's UTF-8 bytes: 43 characters.
    static QString codeChallenge(const QString& verifier);
    static QString codeChallengeMethod() { return QStringLiteral("S256"); }

    // `byteCount` random bytes as base64url text without padding.
    static QString randomBase64URLString(qsizetype byteCount, SecureRandomGenerating& random);
};

} // namespace quorvane
