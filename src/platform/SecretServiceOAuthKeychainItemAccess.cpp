/*
 * Maps qtkeychain read, write and delete jobs against the Secret Service onto OAuthKeychainStatus
 * codes. Each public method runs one job through runJob and, when the job fails, hands it to
 * failureStatus. failureStatus asks the Secret Service itself over the session bus, through
 * keyringState, whether the item or the default collection is locked. A locked keyring is then
 * reported as keyringLocked instead of a missing item. Legacy queries never reach the keyring, and
 * add and update share store.
 */
#include "platform/SecretServiceOAuthKeychainItemAccess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMap>
#include <QTimer>

#include <memory>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

const QString secretsName = u"org.freedesktop.secrets"_s;
const QString secretsPath = u"/org/freedesktop/secrets"_s;
const QString serviceInterface = u"org.freedesktop.Secret.Service"_s;

// open also covers a default alias that names no collection; unavailable covers a missing bus and
// any reply of an unexpected shape.
enum class KeyringState { open, locked, unavailable };

QCoro::Task<QDBusMessage> callSecretService(QDBusMessage message)
{
    // The call is awaited, so the caller's event loop keeps running while the service answers.
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    co_return co_await call;
}

// Whether the item of `query`, or the keyring it would be kept in, is out of reach.
QCoro::Task<KeyringState> keyringState(OAuthKeychainQuery query)
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return KeyringState::unavailable;
    // QDBus can only marshal the attribute map into the SearchItems call once this type is
    // registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();

    // qtkeychain keeps the service as "server" and the key as "user".
    QDBusMessage search = QDBusMessage::createMethodCall(secretsName, secretsPath, serviceInterface, u"SearchItems"_s);
    search << QVariant::fromValue(QMap<QString, QString>{{u"server"_s, query.service}, {u"user"_s, query.account}});
    const QDBusMessage found = co_await callSecretService(search);
    // SearchItems answers with two path lists, unlocked items first and locked items second; any
    // other reply shape counts as no usable service.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        co_return KeyringState::unavailable;
    // A match in the second list means the item exists but sits in a locked collection.
    if (!qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1)).isEmpty())
        co_return KeyringState::locked;

    QDBusMessage alias = QDBusMessage::createMethodCall(secretsName, secretsPath, serviceInterface, u"ReadAlias"_s);
    alias << u"default"_s;
    const QDBusMessage aliasReply = co_await callSecretService(alias);
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return KeyringState::unavailable;
    const QString collection = qdbus_cast<QDBusObjectPath>(aliasReply.arguments().at(0)).path();
    // An empty path or "/" means no collection holds the default alias, so there is no default
    // collection that could be locked.
    if (collection.isEmpty() || collection == u"/"_s)
        co_return KeyringState::open;

    QDBusMessage locked =
        QDBusMessage::createMethodCall(secretsName, collection, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    locked << u"org.freedesktop.Secret.Collection"_s << u"Locked"_s;
    const QDBusMessage lockedReply = co_await callSecretService(locked);
    if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty())
        co_return KeyringState::unavailable;
    // Properties.Get wraps the property in a variant, which has to be unwrapped before it is read
    // as a bool.
    const bool isLocked = qdbus_cast<QDBusVariant>(lockedReply.arguments().at(0)).variant().toBool();
    co_return isLocked ? KeyringState::locked : KeyringState::open;
}

// Runs one qtkeychain job to its end. The job starts from the event loop, after the signal is
// being waited for, so a job that finishes at once is not missed.
QCoro::Task<void> runJob(QKeychain::Job& job)
{
    // The job lives in the coroutine's frame and is destroyed with it, so it must not delete
    // itself when it finishes.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// The status of a failed job. Not-found and failures of a service that answers may mean a
// locked keyring; failures of a service that does not answer mean there is no keyring.
QCoro::Task<int> failureStatus(const QKeychain::Job& job, OAuthKeychainQuery query)
{
    const QKeychain::Error error = job.error();
    // The keyring is probed on every failure, so a locked keyring outranks whatever error the job
    // itself reported.
    const KeyringState state = co_await keyringState(query);
    if (state == KeyringState::locked)
        co_return OAuthKeychainStatus::keyringLocked;
    // Example: EntryNotFound with state open gives itemNotFound; the same error with state
    // unavailable gives keyringUnavailable.
    if (error == QKeychain::EntryNotFound)
        co_return state == KeyringState::unavailable ? OAuthKeychainStatus::keyringUnavailable
                                                     : OAuthKeychainStatus::itemNotFound;
    if (state == KeyringState::unavailable || error == QKeychain::NoBackendAvailable)
        co_return OAuthKeychainStatus::keyringUnavailable;
    // Errors that reach this point come from a reachable, unlocked keyring, so they are taken at
    // face value.
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        co_return OAuthKeychainStatus::accessDenied;
    case QKeychain::CouldNotDeleteEntry:
        co_return OAuthKeychainStatus::deleteFailed;
    default:
        co_return OAuthKeychainStatus::otherFailure;
    }
}

QCoro::Task<int> store(OAuthKeychainQuery query, QByteArray data)
{
    // The legacy side holds nothing, so a write to it is refused with otherFailure and no job is
    // started.
    if (query.legacy)
        co_return OAuthKeychainStatus::otherFailure;
    QKeychain::WritePasswordJob job(query.service);
    job.setKey(query.account);
    job.setBinaryData(data);
    co_await runJob(job);
    if (job.error() == QKeychain::NoError)
        co_return OAuthKeychainStatus::success;
    // A failed write is classified in the same way as a failed read or delete.
    co_return co_await failureStatus(job, query);
}

} // namespace

QCoro::Task<OAuthKeychainReadResult> SecretServiceOAuthKeychainItemAccess::copyMatching(OAuthKeychainQuery query)
{
    // The legacy side is always empty, so no job is run and the item is reported as absent.
    if (query.legacy)
        co_return OAuthKeychainReadResult{OAuthKeychainStatus::itemNotFound, std::nullopt};
    QKeychain::ReadPasswordJob job(query.service);
    job.setKey(query.account);
    co_await runJob(job);
    if (job.error() == QKeychain::NoError)
        co_return OAuthKeychainReadResult{OAuthKeychainStatus::success, job.binaryData()};
    // The failure status is awaited first; the result then carries no data.
    co_return OAuthKeychainReadResult{co_await failureStatus(job, query), std::nullopt};
}

QCoro::Task<int> SecretServiceOAuthKeychainItemAccess::add(OAuthKeychainQuery query, QByteArray data)
{
    return store(std::move(query), std::move(data));
}

QCoro::Task<int> SecretServiceOAuthKeychainItemAccess::update(OAuthKeychainQuery query, QByteArray data)
{
    return store(std::move(query), std::move(data));
}

QCoro::Task<int> SecretServiceOAuthKeychainItemAccess::remove(OAuthKeychainQuery query)
{
    // Nothing is kept on the legacy side, so there is never an item there to delete.
    if (query.legacy)
        co_return OAuthKeychainStatus::itemNotFound;
    QKeychain::DeletePasswordJob job(query.service);
    job.setKey(query.account);
    co_await runJob(job);
    if (job.error() == QKeychain::NoError) {
        // An item in a locked keyring is not deleted although the call succeeds.
        if (co_await keyringState(query) == KeyringState::locked)
            co_return OAuthKeychainStatus::keyringLocked;
        co_return OAuthKeychainStatus::success;
    }
    co_return co_await failureStatus(job, query);
}

} // namespace quorvane
