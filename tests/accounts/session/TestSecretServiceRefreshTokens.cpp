/*
 * Runs KeychainOAuthRefreshTokenStore with SecretServiceOAuthKeychainItemAccess against a real
 * Secret Service on the D-Bus session bus, with an unlocked test keyring already in place. Helpers
 * talk to the service directly over D-Bus to count, lock and unlock items independently of the
 * store under test. Each Fixture uses a fresh random key so tests do not share items, and tests
 * that save also delete. The last test re-runs this binary in a child process without a session
 * bus, to check the failures and that no token reaches disk.
 */
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthError.h"
#include "platform/SecretServiceOAuthKeychainItemAccess.h"

#include "support/HeapText.h"
#include "support/RunTask.h"
#include "support/ThrownError.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::heapText;
using quorvane::testing::runTask;
using quorvane::testing::thrownError;

namespace {

// The password tests/session-tests.sh unlocks the throw-away login keyring with.
const QByteArray keyringPassword = "quorvane-test";

// Blocking call to the Secret Service on the session bus. A D-Bus failure comes back as an
// error-type reply rather than an exception, so callers check the reply type.
QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

// The items the Secret Service holds for a service and key, unlocked and locked.
std::pair<int, int> itemsFor(const QString& service, const QString& account)
{
    // The map type must be registered before the call so attributes can be sent as a D-Bus
    // dictionary of strings. The query expects the store to set "server" to the service and "user"
    // to the key. SearchItems replies with two path lists, unlocked then locked; any other reply
    // shape yields (-1, -1), which fails every comparison with real counts.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QDBusMessage reply =
        callSecrets(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s,
                    {QVariant::fromValue(QMap<QString, QString>{{u"server"_s, service}, {u"user"_s, account}})});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (reply.arguments().size() != 2)
        return {-1, -1};
    return {static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()),
            static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size())};
}

QString defaultCollection()
{
    const QDBusMessage reply =
        callSecrets(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s, {u"default"_s});
    // ReadAlias "default" gives the object path of the default collection, the one lock and unlock
    // act on.
    return qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

void lockDefaultCollection()
{
    const QDBusMessage reply =
        callSecrets(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s,
                    {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Unlocks the default collection again without a prompt, through gnome-keyring's own interface
// with the keyring's password, over a plain (unencrypted) session on this private bus.
void unlockDefaultCollection()
{
    // A "plain" session sends secrets unencrypted; its reply carries an empty output first and the
    // session path second.
    const QDBusMessage session = callSecrets(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                                             u"OpenSession"_s, {u"plain"_s, QVariant::fromValue(QDBusVariant(u""_s))});
    ASSERT_EQ(session.type(), QDBusMessage::ReplyMessage) << session.errorMessage().toStdString();
    const QDBusObjectPath sessionPath = qdbus_cast<QDBusObjectPath>(session.arguments().at(1));

    QDBusArgument secret;
    // The Secret Service secret struct: session path, empty parameters, the password as value, and
    // its content type.
    secret.beginStructure();
    secret << sessionPath << QByteArray() << keyringPassword << u"text/plain"_s;
    secret.endStructure();
    const QDBusMessage reply =
        callSecrets(u"/org/freedesktop/secrets"_s, u"org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"_s,
                    u"UnlockWithMasterPassword"_s,
                    {QVariant::fromValue(QDBusObjectPath(defaultCollection())), QVariant::fromValue(secret)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

struct Fixture {
    QString service = heapText("com.zentrel.Quorvane.calendar-oauth.test");
    // A new lower-case UUID per fixture, so each test works on its own keyring item.
    QString key = u"google:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // The store receives shared ownership of the item-access object.
    KeychainOAuthRefreshTokenStore store{service, std::make_shared<SecretServiceOAuthKeychainItemAccess>()};
};

TEST(SecretServiceRefreshTokens, ATokenIsKeptInTheKeyringAndGoneAfterDelete)
{
    Fixture f;
    EXPECT_EQ(runTask(f.store.refreshToken(f.key)), std::nullopt);
    // The second save replaces the first rather than adding an item, and the non-ASCII character
    // must round-trip intact.
    runTask(f.store.saveRefreshToken(heapText("1//first-token"), f.key));
    runTask(f.store.saveRefreshToken(heapText("1//second-token \u00e9"), f.key));
    EXPECT_EQ(itemsFor(f.service, f.key), std::make_pair(1, 0)) << "one item, visible to the Secret Service";
    EXPECT_EQ(runTask(f.store.refreshToken(f.key)), u"1//second-token \u00e9"_s);

    runTask(f.store.deleteRefreshToken(f.key));
    EXPECT_EQ(itemsFor(f.service, f.key), std::make_pair(0, 0));
    EXPECT_EQ(runTask(f.store.refreshToken(f.key)), std::nullopt);
    // Deleting a token that is already gone must succeed without throwing.
    runTask(f.store.deleteRefreshToken(f.key));
}

TEST(SecretServiceRefreshTokens, OperationsOnOneKeyRunInTheOrderAskedFor)
{
    using quorvane::testing::TaskOutcome;
    Fixture f;
    auto firstSave = std::make_shared<TaskOutcome<void>>();
    auto secondSave = std::make_shared<TaskOutcome<void>>();
    auto readAfterSaves = std::make_shared<TaskOutcome<std::optional<QString>>>();
    auto removal = std::make_shared<TaskOutcome<void>>();
    auto readAfterDelete = std::make_shared<TaskOutcome<std::optional<QString>>>();
    // All asked for at once, each waiting for the keyring: they must still act in the order asked for.
    quorvane::testing::captureOutcome(f.store.saveRefreshToken(heapText("1//first"), f.key), firstSave);
    quorvane::testing::captureOutcome(f.store.saveRefreshToken(heapText("1//second"), f.key), secondSave);
    quorvane::testing::captureOutcome(f.store.refreshToken(f.key), readAfterSaves);
    quorvane::testing::captureOutcome(f.store.deleteRefreshToken(f.key), removal);
    quorvane::testing::captureOutcome(f.store.refreshToken(f.key), readAfterDelete);
    // captureOutcome starts each task without waiting. The event loop then runs until the last
    // read finishes, and the ASSERT stops the test if it never does.
    ASSERT_TRUE(quorvane::testing::processEventsUntil([&] { return readAfterDelete->done; }));
    EXPECT_TRUE(firstSave->done && secondSave->done && readAfterSaves->done && removal->done);
    EXPECT_FALSE(firstSave->error || secondSave->error || readAfterSaves->error || removal->error
                 || readAfterDelete->error);
    EXPECT_EQ(readAfterSaves->value, std::optional<std::optional<QString>>(u"1//second"_s));
    // The outer optional is engaged because the read finished; the inner one is empty because the
    // token was deleted before the read ran.
    EXPECT_EQ(readAfterDelete->value, std::optional<std::optional<QString>>(std::optional<QString>()));
    EXPECT_EQ(itemsFor(f.service, f.key), std::make_pair(0, 0));
}

TEST(SecretServiceRefreshTokens, ALockedKeyringIsAReadFailureNeverAbsent)
{
    Fixture f;
    const QString absentKey = u"microsoft:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    runTask(f.store.saveRefreshToken(heapText("1//token"), f.key));
    lockDefaultCollection();
    const auto read = thrownError<OAuthError>([&] { runTask(f.store.refreshToken(f.key)); });
    const auto readAbsent = thrownError<OAuthError>([&] { runTask(f.store.refreshToken(absentKey)); });
    const auto save = thrownError<OAuthError>([&] { runTask(f.store.saveRefreshToken(heapText("1//other"), f.key)); });
    // The keyring is unlocked before any check, so the token can be read back and deleted below.
    // That later read shows the failed save left the first token in place.
    unlockDefaultCollection();

    EXPECT_EQ(read, OAuthError::keychain(OAuthKeychainStatus::keyringLocked));
    EXPECT_EQ(readAbsent, OAuthError::keychain(OAuthKeychainStatus::keyringLocked))
        << "nothing can be known of a locked keyring";
    // Only that the save failed is checked, not which error it gave.
    EXPECT_TRUE(save.has_value());
    EXPECT_EQ(runTask(f.store.refreshToken(f.key)), u"1//token"_s);
    runTask(f.store.deleteRefreshToken(f.key));
}

// Runs in a child process whose session bus does not exist, with fresh home and data folders.
TEST(SecretServiceRefreshTokens, WithoutAKeyringServiceEveryOperationFailsAndNothingIsWrittenInClear)
{
    // Child branch, chosen by the variable the parent sets. All three operations must report
    // keyringUnavailable, and the child returns so it does not spawn again.
    if (qEnvironmentVariableIsSet("QUORVANE_NO_KEYRING_CHILD")) {
        Fixture f;
        const auto unavailable = OAuthError::keychain(OAuthKeychainStatus::keyringUnavailable);
        EXPECT_EQ(
            thrownError<OAuthError>([&] { runTask(f.store.saveRefreshToken(heapText("1//secret-token"), f.key)); }),
            unavailable);
        EXPECT_EQ(thrownError<OAuthError>([&] { runTask(f.store.refreshToken(f.key)); }), unavailable);
        EXPECT_EQ(thrownError<OAuthError>([&] { runTask(f.store.deleteRefreshToken(f.key)); }), unavailable);
        return;
    }

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QUORVANE_NO_KEYRING_CHILD"_s, u"1"_s);
    // The bus address names a socket inside the temporary folder that is never created, so no bus
    // can be reached. The home and XDG folders point there too, so any file written as a fallback
    // would land where the scan below looks.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-bus"_s));
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The same test binary, filtered to this test only.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=SecretServiceRefreshTokens.WithoutAKeyringService*"_s});
    // Waits up to 60000 ms; a normal exit with code 0 means the child's checks passed.
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    // Every file under the temporary home, hidden ones included and at any depth, must lack the
    // token text.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret-token")) << file.fileName().toStdString();
    }
}

} // namespace
