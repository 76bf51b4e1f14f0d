/*
 * Produces the random text of a sign-in from a caller-supplied generator, and the S256 code
 * challenge of a verifier. Verifier and state both go through randomBase64URLString, which throws
 * a keychain error carrying the generator's nonzero status.
 */
#include "accounts/OAuthPKCE.h"

#include "accounts/OAuthError.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace quorvane {

namespace {

QString base64URL(const QByteArray& bytes)
{
    // URL-safe alphabet without "=" padding: 48 bytes give 64 characters, 32 bytes give 43.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString OAuthPKCE::randomBase64URLString(qsizetype byteCount, SecureRandomGenerating& random)
{
    Q_ASSERT(byteCount >= 0);
    QByteArray bytes(byteCount, '\0');
    // Any nonzero status aborts before the buffer is encoded, so partly filled bytes never become
    // a value.
    if (const int status = random.fill(bytes); status != 0)
        throw OAuthError::keychain(status);
    return base64URL(bytes);
}

QString OAuthPKCE::makeCodeVerifier(SecureRandomGenerating& random)
{
    return randomBase64URLString(48, random);
}

QString OAuthPKCE::makeState(SecureRandomGenerating& random)
{
    return randomBase64URLString(32, random);
}

QString OAuthPKCE::codeChallenge(const QString& verifier)
{
    // Hashes the verifier's UTF-8 text itself, not bytes decoded from it.
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace quorvane
