#pragma once

#include "platform/OAuthKeychainItemAccessing.h"

namespace quorvane {

// Refresh-token items in the desktop's keyring through the Secret Service (qtkeychain), one
// item per service and account key, never with a clear-text fallback. The keyring has no older
// kind of item to move over, so the legacy side is always empty.
//
// A keyring that is locked makes the Secret Service answer "not found" for items it holds; a
// not-found answer is therefore checked against the service: when the item lies in a locked
// collection, or the default collection is locked, the answer is keyringLocked, never absent,
// so that an account is not taken as signed out while its token is merely out of reach.
class SecretServiceOAuthKeychainItemAccess final : public OAuthKeychainItemAccessing {
public:
    QCoro::Task<OAuthKeychainReadResult> copyMatching(OAuthKeychainQuery query) override;
    // The Secret Service replaces an item with the same attributes, so adding and updating
    // both store the data, whether or not an item was there.
    QCoro::Task<int> add(OAuthKeychainQuery query, QByteArray data) override;
    QCoro::Task<int> update(OAuthKeychainQuery query, QByteArray data) override;
    QCoro::Task<int> remove(OAuthKeychainQuery query) override;
};

} // namespace quorvane
