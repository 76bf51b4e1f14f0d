#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The statuses that keyring item operations answer with. Success, not-found and undecodable
// data are told apart by the refresh-token store; every other value is a failure that the
// store reports with its number, so each has its own fixed number here.
namespace OAuthKeychainStatus {
inline constexpr int success = 0;
inline constexpr int itemNotFound = -25300;
inline constexpr int decodeFailure = -26275;
// The keyring holding the item is locked: what it holds cannot be known now.
inline constexpr int keyringLocked = 1001;
// No keyring service answers (no session bus, no Secret Service provider).
inline constexpr int keyringUnavailable = 1002;
// The keyring service or the user refused the operation.
inline constexpr int accessDenied = 1003;
// The item could not be deleted.
inline constexpr int deleteFailed = 1004;
// Any other failure of the keyring service.
inline constexpr int otherFailure = 1005;
} // namespace OAuthKeychainStatus

// One keyring item: the service, the account key, and whether it is looked for in the older
// keyring that items are moved out of.
struct OAuthKeychainQuery {
    QString service;
    QString account;
    bool legacy = false;
};

struct OAuthKeychainReadResult {
    int status = OAuthKeychainStatus::success;
    // The item's data on success; nothing when the item holds no data.
    std::optional<QByteArray> data;
};

// Access to the generic-password items that hold refresh tokens. Each operation answers with
// one status of OAuthKeychainStatus and never throws. The keyring is reached asynchronously, so
// each operation may suspend; callers serialise what must not interleave.
class OAuthKeychainItemAccessing {
public:
    virtual ~OAuthKeychainItemAccessing() = default;

    // Reads one item's data.
    virtual QCoro::Task<OAuthKeychainReadResult> copyMatching(OAuthKeychainQuery query) = 0;
    // Adds an item holding `data`, readable only by this user on this machine.
    virtual QCoro::Task<int> add(OAuthKeychainQuery query, QByteArray data) = 0;
    // Replaces the data of the existing item.
    virtual QCoro::Task<int> update(OAuthKeychainQuery query, QByteArray data) = 0;
    // Deletes the item; not-found when there is none.
    virtual QCoro::Task<int> remove(OAuthKeychainQuery query) = 0;
};

} // namespace quorvane
