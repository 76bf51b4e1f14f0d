/*
 * Tests CloudCalendarAccountCoordinator against in-memory fakes: an account-list store, a
 * refresh-token store, a token client, an HTTP transport whose router answers identity requests, a
 * manual clock and in-memory preferences. CoordinatorFixture wires them together and writes each
 * identity request and each list save into one shared log. Tests can therefore check both the
 * order of work and that nothing reached the network or the stores. The tests cover reading and
 * caching accounts and backends, usability by client identifier and refresh token, connect and
 * disconnect with rollback of failed writes, one-at-a-time ordering of changes, and the timed and
 * on-demand notices of change streams.
 */
#include "BackendTesting.h"

#include "accounts/CloudCalendarAccountCoordinator.h"
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "platform/InMemoryPreferenceStore.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/URLSessionError.h"
#include "records/RemoteCalendarCoordinatorError.h"

#include "support/ManualContinuousClock.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

namespace quorvane {
// Account records in failure messages.
inline void PrintTo(const RemoteCalendarAccountMetadata& account, std::ostream* out)
{
    *out << QJsonDocument(account.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
} // namespace quorvane

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Provider = RemoteCalendarProviderKind;
using Accounts = QList<RemoteCalendarAccountMetadata>;

namespace {

// 2026-03-02 09:00:00 UTC.
constexpr double startOfTest = 794134800.0;

// The account list in memory; loads and saves fail on cue (an empty queue entry succeeds) and
// saves are written into the shared log.
class FakeAccountStore final : public RemoteCalendarAccountMetadataStoring {
public:
    // The log is held by reference. CoordinatorFixture declares `log` before `accountStore`, so
    // the log is built first and destroyed last.
    explicit FakeAccountStore(QStringList& log) : m_log(log) {}

    Accounts stored;
    int loads = 0;
    std::deque<std::exception_ptr> loadFailures;
    std::deque<std::exception_ptr> saveFailures;

    QCoro::Task<Accounts> loadAccounts() override
    {
        ++loads;
        // The failure comes after the count, so a failed load still counts in `loads` but returns
        // nothing.
        failOnCue(loadFailures);
        co_return stored;
    }
    QCoro::Task<void> saveAccounts(Accounts accounts) override
    {
        QStringList labels;
        for (const auto& account : accounts)
            labels.append(account.providerAccountIdentifier);
        // The line is logged before the cue, so a failed save also appears, e.g. "save list
        // [ann-sub,bob-sub]".
        m_log.append(u"save list ["_s + labels.join(u',') + u']');
        failOnCue(saveFailures);
        // Only a save that passes its cue replaces the stored list.
        stored = accounts;
        co_return;
    }

private:
    QStringList& m_log;
};

// A change stream read as it goes: how many notices arrived so far.
struct CountedStream {
    ChangeStream stream;
    int notices = 0;
    bool ended = false;
};

// Runs on its own, holding the shared state so the fixture may drop it. Each awaited notice adds
// one to the count. An empty result, as after cancel(), ends the loop and sets `ended`.
QCoro::Task<void> countNotices(std::shared_ptr<CountedStream> counted)
{
    while (true) {
        const auto notice = co_await counted->stream.next();
        if (!notice)
            break;
        ++counted->notices;
    }
    counted->ended = true;
}

struct Identity {
    const char* subject;
    const char* email;
    const char* name;
};

// The single keyring error used throughout; tests compare it back by value, code included.
std::exception_ptr keyringFailure()
{
    return std::make_exception_ptr(OAuthError::keychain(1001));
}

// Tests expect this same value back from failed loads and failed list saves.
std::exception_ptr listFailure()
{
    return std::make_exception_ptr(RemoteCalendarAccountStoreError::writeFailed());
}

struct CoordinatorFixture {
    // The coordinator reads this through a lambda, so moving `now` mid-test changes what later
    // connects record.
    Date now = Date(startOfTest);
    QStringList log;
    std::shared_ptr<FakeAccountStore> accountStore = std::make_shared<FakeAccountStore>(log);
    std::shared_ptr<FakeRefreshTokenStore> tokenStore = std::make_shared<FakeRefreshTokenStore>();
    std::shared_ptr<FakeTokenClient> tokenClient = std::make_shared<FakeTokenClient>();
    std::shared_ptr<FakeHTTPTransport> transport = std::make_shared<FakeHTTPTransport>();
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    InMemoryPreferenceStore preferences;
    // Built in the constructor, since it needs `preferences` and the bundle argument.
    std::shared_ptr<RemoteOAuthClientIDStore> clientIDStore;
    std::unique_ptr<CloudCalendarAccountCoordinator> coordinator;
    // The identity each access token signs in as; requests for others fail with 401.
    QHash<QString, Identity> identities;
    // Answers to the identity requests wait this long, by access token.
    QHash<QString, std::chrono::milliseconds> identityDelays;
    std::vector<std::shared_ptr<CountedStream>> streams;

    // `bundle` holds the values the client-identifier store is built with; tests put the fixed
    // identifier and secret in it under their info keys, and an empty bundle means no fixed
    // identifier.
    explicit CoordinatorFixture(QHash<QString, QString> bundle = {})
    {
        clientIDStore = std::make_shared<RemoteOAuthClientIDStore>(preferences, std::move(bundle));
        coordinator = std::make_unique<CloudCalendarAccountCoordinator>(
            accountStore, tokenStore, clientIDStore, tokenClient, transport, [this] { return now; }, clock);
        // ann-access and ann-access-2 sign in as the same subject, so connecting with the second
        // reaches Ann's existing record.
        identities.insert(u"ann-access"_s, {"ann-sub", "ann@example.com", "Ann"});
        identities.insert(u"ann-access-2"_s, {"ann-sub", "ann@new.example.com", "Ann B"});
        identities.insert(u"bob-access"_s, {"bob-sub", "bob@example.com", "Bob"});
        identities.insert(u"cy-access"_s, {"cy-sub", "cy@example.com", "Cy"});
        // Every request goes to route() unless a test sets another router.
        transport->setRouter([this](const RemoteHTTPRequest& request) { return route(request); });
    }

    ~CoordinatorFixture()
    {
        // Cancelling each stream ends its countNotices loop, and draining lets those ends run
        // while the fakes still exist.
        for (const auto& counted : streams)
            counted->stream.cancel();
        drainEvents();
    }

    std::optional<FakeHTTPTransport::Reply> route(const RemoteHTTPRequest& request)
    {
        QString token;
        for (const auto& [name, value] : request.headers) {
            // The token is whatever follows the first seven characters of the authorization value;
            // the header name is matched regardless of case.
            if (name.compare(u"authorization"_s, Qt::CaseInsensitive) == 0)
                token = value.mid(7);
        }
        // A path ending in /userinfo is logged as "userinfo" and answered with sub, email and
        // name. Any other path is logged as "profile" and answered with id, mail and displayName.
        const bool google = request.url.path().endsWith(u"/userinfo"_s);
        log.append((google ? u"userinfo "_s : u"profile "_s) + token);
        // The request is logged before this check, so requests with unknown tokens still show in
        // the log.
        if (!identities.contains(token))
            return FakeHTTPTransport::Reply::with(401, R"({"error":{"message":"Invalid Credentials"}})");
        const Identity identity = identities.value(token);
        const QJsonObject body = google ? QJsonObject{{u"sub"_s, heapText(identity.subject)},
                                                      {u"email"_s, heapText(identity.email)},
                                                      {u"name"_s, heapText(identity.name)}}
                                        : QJsonObject{{u"id"_s, heapText(identity.subject)},
                                                      {u"mail"_s, heapText(identity.email)},
                                                      {u"displayName"_s, heapText(identity.name)}};
        // The reply is held back by the token's delay, or not at all when none is set; ordering
        // tests use this to make earlier requests finish later.
        return FakeHTTPTransport::Reply::with(200, QJsonDocument(body).toJson()).after(identityDelays.value(token, 0ms));
    }

    static OAuthTokenSet tokens(Provider provider, const char* access, std::optional<const char*> refresh)
    {
        // Granted scopes are exactly the provider configuration's scopes, so a fresh set passes
        // the scope check unless a test removes one.
        const QStringList scopes = provider == Provider::google
                                       ? OAuthProviderConfiguration::google(u"c"_s, std::nullopt).scopes
                                       : OAuthProviderConfiguration::microsoft(u"c"_s).scopes;
        // Expires 3600 seconds after startOfTest, and an absent refresh leaves the optional empty.
        return OAuthTokenSet{heapText(access), refresh ? std::optional(heapText(*refresh)) : std::nullopt,
                             Date(startOfTest + 3600), QSet<QString>(scopes.begin(), scopes.end()), std::nullopt};
    }

    RemoteCalendarAccountMetadata connect(Provider provider, const char* access, const char* clientID = "client",
                                          const char* refresh = "refresh-1")
    {
        return runTask(coordinator->connect(provider, heapText(clientID), tokens(provider, access, refresh)));
    }

    RemoteCalendarAccountMetadata storedAccount(Provider provider, const char* subject,
                                                std::optional<const char*> clientID, const char* token = "stored")
    {
        // Connected 86400 seconds before startOfTest, with its three optional fields empty; an
        // absent clientID records none.
        RemoteCalendarAccountMetadata account(
            QUuid::createUuid(), provider, heapText(subject), std::nullopt, std::nullopt, std::nullopt,
            clientID ? std::optional(heapText(*clientID)) : std::nullopt, Date(startOfTest - 86400));
        accountStore->stored.append(account);
        // A null token leaves the keyring without an entry, which is how tests model a missing
        // refresh token.
        if (token)
            tokenStore->tokens.insert(refreshTokenAccountKey(account), heapText(token));
        return account;
    }

    std::shared_ptr<CountedStream> openStream()
    {
        auto counted = std::make_shared<CountedStream>();
        // The fixture keeps the stream so its destructor can cancel it, while countNotices reads
        // it in the background.
        counted->stream = runTask(coordinator->changes());
        countNotices(counted);
        streams.push_back(counted);
        return counted;
    }

    QList<QUuid> backendAccounts()
    {
        QList<QUuid> ids;
        // Reduces the backends to their account ids, in the order backends() returns them.
        for (const auto& backend : runTask(coordinator->backends()))
            ids.append(backend->account().id);
        return ids;
    }
};

// --- Reading the accounts ----------------------------------------------------------------------

TEST(CloudCalendarAccountCoordinator, readsTheListOnceAndReadsAgainAfterAFailedLoad)
{
    CoordinatorFixture f;
    f.storedAccount(Provider::google, "ann-sub", "client");
    // Only the first load fails. The first accounts() call rethrows, the second loads, and the
    // third is served without loading, so `loads` ends at 2.
    f.accountStore->loadFailures.push_back(listFailure());

    EXPECT_EQ(thrownError<RemoteCalendarAccountStoreError>([&] { runTask(f.coordinator->accounts()); }),
              RemoteCalendarAccountStoreError::writeFailed());
    EXPECT_EQ(runTask(f.coordinator->accounts()).size(), 1);
    EXPECT_EQ(runTask(f.coordinator->accounts()).size(), 1);
    EXPECT_EQ(f.accountStore->loads, 2);
}

TEST(CloudCalendarAccountCoordinator, anUnreadableListGivesNoBackendsAndFailsTheUsableAccounts)
{
    CoordinatorFixture f;
    // Two failures are queued, one for each read below; the first read's failure is swallowed into
    // an empty list, while usableAccountIDs() throws its.
    f.accountStore->loadFailures = {listFailure(), listFailure()};
    EXPECT_TRUE(f.backendAccounts().isEmpty());
    EXPECT_TRUE(thrownError<RemoteCalendarAccountStoreError>([&] { runTask(f.coordinator->usableAccountIDs()); }));
}

// Which stored accounts are usable and get a backend, by their client identifier, the fixed and
// the user's one, and their refresh token.
TEST(CloudCalendarAccountCoordinator, usableAccountsAndBackendsFollowTheEffectiveClientIdentifier)
{
    struct Row {
        const char* situation;
        std::optional<const char*> fixed;
        std::optional<const char*> userOverride;
        std::optional<const char*> recorded;
        const char* token;
        bool usable;
    };
    // Recorded identifiers padded with spaces, as in " fixed ", still match the fixed one. A
    // recorded identifier of only spaces counts as none recorded.
    const Row rows[] = {
        {"recorded under the fixed identifier", "fixed", std::nullopt, " fixed ", "t", true},
        {"recorded under none, fixed exists", "fixed", std::nullopt, std::nullopt, "t", true},
        {"recorded under another than the fixed one", "fixed", std::nullopt, "other", "t", false},
        {"no fixed one, recorded its own", std::nullopt, std::nullopt, "own", "t", true},
        {"no fixed one, none recorded, user override", std::nullopt, "user", std::nullopt, "t", true},
        {"no fixed one, none recorded, no override", std::nullopt, std::nullopt, "  ", "t", false},
        {"no refresh token", std::nullopt, std::nullopt, "own", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        QHash<QString, QString> bundle;
        if (row.fixed)
            bundle.insert(RemoteOAuthClientIDStore::googleClientIDInfoKey(), heapText(*row.fixed));
        CoordinatorFixture f(bundle);
        if (row.userOverride)
            f.preferences.setString(RemoteOAuthClientIDStore::overrideKey(Provider::google),
                                    heapText(*row.userOverride));
        const auto account = f.storedAccount(Provider::google, "ann-sub", row.recorded, row.token);

        const QSet<QUuid> usable = runTask(f.coordinator->usableAccountIDs());
        EXPECT_EQ(usable.contains(account.id), row.usable);
        // Deciding usability must not cache a backend; only backends() creates them.
        EXPECT_EQ(f.coordinator->cachedBackend(account.id), nullptr) << "usableAccountIDs made a backend";
        EXPECT_EQ(f.backendAccounts(), row.usable ? QList<QUuid>{account.id} : QList<QUuid>{});
        // A backend is made only when a client identifier is in force, and kept even when unusable.
        const bool hasClientID = row.usable || !row.token;
        EXPECT_EQ(f.coordinator->cachedBackend(account.id) != nullptr, hasClientID);
    }
}

// The user's client identifier lives in the preferences file. Once it has been read, another
// program's lock on the file changes no answer of any reader: the account keeps counting as
// usable, still gets its backend for the calendars and meetings, and the sign-in sheet is still
// offered the identifier.
TEST(CloudCalendarAccountCoordinator, aLockAfterTheUsersIdentifierWasReadChangesNoReadersAnswer)
{
    using Ask = std::function<QString(CoordinatorFixture&, const QUuid&)>;
    struct Row {
        const char* reader;
        Ask ask;
    };
    const Row rows[] = {
        {"usable accounts",
         [](CoordinatorFixture& f, const QUuid& id) {
             return runTask(f.coordinator->usableAccountIDs()).contains(id) ? u"usable"_s : u"not usable"_s;
         }},
        {"backends",
         [](CoordinatorFixture& f, const QUuid& id) {
             return f.backendAccounts() == QList<QUuid>{id} ? u"its backend"_s : u"no backend"_s;
         }},
        {"sign-in suggestion",
         [](CoordinatorFixture& f, const QUuid&) {
             return runTask(f.coordinator->clientID(Provider::google)).value_or(u"none"_s);
         }},
    };
    // Each call builds a fresh fixture, so the locked and unlocked answers come from identical
    // states that differ only in setBusy.
    const auto answer = [](const Row& row, bool locked) {
        CoordinatorFixture f;
        f.preferences.setString(RemoteOAuthClientIDStore::overrideKey(Provider::google), u"user"_s);
        const auto account = f.storedAccount(Provider::google, "ann-sub", std::nullopt);
        // The start reads which accounts are usable first.
        EXPECT_EQ(runTask(f.coordinator->usableAccountIDs()), QSet<QUuid>{account.id});
        f.preferences.setBusy(locked);
        try {
            return row.ask(f, account.id).toStdString();
        } catch (const Error& error) {
            return error.debugDescription().toStdString();
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reader);
        // The comparison is against the unlocked answer, not a fixed string, so it checks only
        // that the lock changes nothing.
        EXPECT_EQ(answer(row, true), answer(row, false));
    }
}

TEST(CloudCalendarAccountCoordinator, backendsAreCachedInListOrderAndUnusableOnesAreAskedAgain)
{
    CoordinatorFixture f;
    const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
    // Bob has no refresh token: he is left out of the first list but still gets a cached backend.
    const auto bob = f.storedAccount(Provider::microsoft, "bob-sub", "client", nullptr);
    const auto cy = f.storedAccount(Provider::google, "cy-sub", "client");

    // The backends follow the stored order ann, bob, cy, with bob skipped.
    EXPECT_EQ(f.backendAccounts(), (QList<QUuid>{ann.id, cy.id}));
    const auto bobBackend = f.coordinator->cachedBackend(bob.id);
    ASSERT_NE(bobBackend, nullptr);
    const auto annBackend = f.coordinator->cachedBackend(ann.id);

    // The missing token turns up: the same cached backend is asked again and now counts.
    f.tokenStore->tokens.insert(refreshTokenAccountKey(bob), u"late"_s);
    EXPECT_EQ(f.backendAccounts(), (QList<QUuid>{ann.id, bob.id, cy.id}));
    // Both are the same objects as before: the cache is kept, and bob's backend is only asked
    // again.
    EXPECT_EQ(f.coordinator->cachedBackend(bob.id), bobBackend);
    EXPECT_EQ(f.coordinator->cachedBackend(ann.id), annBackend);
}

TEST(CloudCalendarAccountCoordinator, aKeyringReadFailureFailsUsableAccountsButOnlyLeavesBackendsOut)
{
    CoordinatorFixture f;
    f.storedAccount(Provider::google, "ann-sub", "client");
    f.tokenStore->failReads = keyringFailure();
    // A keyring read failure is thrown by usableAccountIDs but swallowed by backends(), which then
    // lists none.
    EXPECT_EQ(thrownError<OAuthError>([&] { runTask(f.coordinator->usableAccountIDs()); }), OAuthError::keychain(1001));
    EXPECT_TRUE(f.backendAccounts().isEmpty());
}

TEST(CloudCalendarAccountCoordinator, anInvalidatedBackendLeavesItsAccountOutOfBoth)
{
    CoordinatorFixture f;
    const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
    EXPECT_EQ(f.backendAccounts(), QList<QUuid>{ann.id});
    // Once invalidated, the cached backend keeps its account out of both backends and usable ids.
    runTask(f.coordinator->cachedBackend(ann.id)->invalidate());
    EXPECT_TRUE(f.backendAccounts().isEmpty());
    EXPECT_TRUE(runTask(f.coordinator->usableAccountIDs()).isEmpty());
}

TEST(CloudCalendarAccountCoordinator, configurationUsesTheFixedIdentifierAndGooglesSecret)
{
    CoordinatorFixture f({{RemoteOAuthClientIDStore::googleClientIDInfoKey(), u"fixed-google"_s},
                          {RemoteOAuthClientIDStore::googleClientSecretInfoKey(), u"secret"_s}});
    // For the google provider the fixed identifier and secret win over the typed one. For
    // microsoft the typed identifier is used as given, spaces included, with no secret.
    const auto google = runTask(f.coordinator->configuration(Provider::google, u"typed"_s));
    EXPECT_EQ(google.clientID, u"fixed-google"_s);
    EXPECT_EQ(google.clientSecret, u"secret"_s);
    const auto microsoft = runTask(f.coordinator->configuration(Provider::microsoft, u" typed "_s));
    EXPECT_EQ(microsoft.clientID, u" typed "_s);
    EXPECT_EQ(microsoft.clientSecret, std::nullopt);
    EXPECT_EQ(microsoft.tokenEndpoint, OAuthProviderConfiguration::microsoft(u"x"_s).tokenEndpoint);

    EXPECT_EQ(runTask(f.coordinator->clientID(Provider::google)), u"fixed-google"_s);
    // setClientID followed by clientID reads back the identifier stored for that provider.
    runTask(f.coordinator->setClientID(u"mine"_s, Provider::microsoft));
    EXPECT_EQ(runTask(f.coordinator->clientID(Provider::microsoft)), u"mine"_s);
}

// --- Connect -----------------------------------------------------------------------------------

TEST(CloudCalendarAccountCoordinator, connectingANewAccountStoresEverythingAndNotifies)
{
    CoordinatorFixture f;
    const auto existing = f.storedAccount(Provider::microsoft, "bob-sub", "client");
    const auto stream = f.openStream();

    // Spaces and the newline around the client identifier and refresh token are trimmed before
    // storing, as the checks below show.
    const auto ann = f.connect(Provider::google, "ann-access", " client \n", " refresh-1 ");

    EXPECT_EQ(ann.provider, Provider::google);
    EXPECT_EQ(ann.providerAccountIdentifier, u"ann-sub"_s);
    EXPECT_EQ(ann.tenantIdentifier, std::nullopt);
    EXPECT_EQ(ann.displayName, u"Ann"_s);
    EXPECT_EQ(ann.emailAddress, u"ann@example.com"_s);
    EXPECT_EQ(ann.oauthClientID, u"client"_s);
    EXPECT_EQ(ann.connectedAt, f.now);
    EXPECT_FALSE(ann.id.isNull());
    // A new account is appended after the existing ones.
    EXPECT_EQ(f.accountStore->stored, (Accounts{existing, ann}));
    EXPECT_EQ(runTask(f.coordinator->accounts()), (Accounts{existing, ann}));
    EXPECT_EQ(f.tokenStore->tokens.value(refreshTokenAccountKey(ann)), u"refresh-1"_s);
    // connect also records the identifier it used as that provider's client identifier.
    EXPECT_EQ(runTask(f.clientIDStore->clientID(Provider::google)), u"client"_s);
    // The backend starts from the sign-in's tokens: usable without a keyring read.
    const auto backend = f.coordinator->cachedBackend(ann.id);
    ASSERT_NE(backend, nullptr);
    // Comparing the read count before and after shows that hasUsableCredentials did not touch the
    // keyring.
    const int reads = f.tokenStore->reads;
    EXPECT_TRUE(runTask(backend->hasUsableCredentials()));
    EXPECT_EQ(f.tokenStore->reads, reads);
    // Notices arrive through the event loop, so they are counted after draining; one connect gives
    // one notice.
    drainEvents();
    EXPECT_EQ(stream->notices, 1);
}

TEST(CloudCalendarAccountCoordinator, reconnectingKeepsTheRecordsIdentityAndReplacesTheBackend)
{
    CoordinatorFixture f;
    const auto first = f.connect(Provider::google, "ann-access", "client", "refresh-1");
    const auto bob = f.connect(Provider::google, "bob-access");
    const auto oldBackend = f.coordinator->cachedBackend(first.id);
    // Ten minutes later, the reconnected record must still keep the first connectedAt.
    f.now = Date(startOfTest + 600);

    const auto again = f.connect(Provider::google, "ann-access-2", "client-2", "refresh-2");

    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.connectedAt, first.connectedAt);
    EXPECT_EQ(again.emailAddress, u"ann@new.example.com"_s);
    EXPECT_EQ(again.displayName, u"Ann B"_s);
    EXPECT_EQ(again.oauthClientID, u"client-2"_s);
    // Ann stays in front of bob: the record is replaced where it was, not moved to the end.
    EXPECT_EQ(runTask(f.coordinator->accounts()), (Accounts{again, bob}));
    EXPECT_EQ(f.tokenStore->tokens.value(refreshTokenAccountKey(again)), u"refresh-2"_s);
    // The old backend is invalidated, and a new one is built around the updated record.
    EXPECT_TRUE(oldBackend->isInvalidated());
    EXPECT_NE(f.coordinator->cachedBackend(first.id), oldBackend);
    EXPECT_EQ(f.coordinator->cachedBackend(first.id)->account(), again);
}

TEST(CloudCalendarAccountCoordinator, aTenantRecordOrAnotherProviderNeverMatches)
{
    CoordinatorFixture f;
    auto tenant = f.storedAccount(Provider::google, "ann-sub", "client");
    // The list is replaced by the tenant record alone, so it is the only google record with
    // ann-sub.
    tenant.tenantIdentifier = u"tenant"_s;
    f.accountStore->stored = {tenant};
    const auto microsoft = f.storedAccount(Provider::microsoft, "ann-sub", "client");

    const auto ann = f.connect(Provider::google, "ann-access");
    EXPECT_NE(ann.id, tenant.id);
    EXPECT_NE(ann.id, microsoft.id);
    // Neither the tenant record nor the other provider's record with the same subject is reused;
    // the new account is appended.
    EXPECT_EQ(runTask(f.coordinator->accounts()), (Accounts{tenant, microsoft, ann}));
}

TEST(CloudCalendarAccountCoordinator, connectChecksItsRequestBeforeAnyNetworkOrStoreWork)
{
    struct Row {
        const char* situation;
        const char* clientID;
        std::optional<const char*> refresh;
        bool dropScope;
        std::function<void(const std::exception_ptr&)> check;
    };
    // Builds a checker that rethrows the captured error and compares it, as that error type, with
    // `expected`.
    const auto expectCoordinatorError = [](RemoteCalendarCoordinatorError expected) {
        return [expected](const std::exception_ptr& error) {
            EXPECT_EQ(thrownError<RemoteCalendarCoordinatorError>([&] { std::rethrow_exception(error); }), expected);
        };
    };
    const auto expectOAuthError = [](OAuthError expected) {
        return [expected](const std::exception_ptr& error) {
            EXPECT_EQ(thrownError<OAuthError>([&] { std::rethrow_exception(error); }), expected);
        };
    };
    const QStringList eventsScope{u"https://www.googleapis.com/auth/calendar.events.readonly"_s};
    // Each row breaks one precondition. Padded " fixed " still matches the fixed "fixed" in the
    // last row, so the missing scope is what fails there.
    const Row rows[] = {
        {"client identifier of spaces", " \n ", "r", false,
         expectCoordinatorError(RemoteCalendarCoordinatorError::missingClientID(Provider::google))},
        {"another than the fixed identifier", "typed", "r", false, expectOAuthError(OAuthError::invalidClientID())},
        {"no refresh token", "fixed", std::nullopt, false,
         expectCoordinatorError(RemoteCalendarCoordinatorError::missingRefreshToken())},
        {"refresh token of spaces", "fixed", "  ", false,
         expectCoordinatorError(RemoteCalendarCoordinatorError::missingRefreshToken())},
        {"a required scope missing", " fixed ", "r", true,
         expectOAuthError(OAuthError::missingRequiredScopes(eventsScope))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        CoordinatorFixture f({{RemoteOAuthClientIDStore::googleClientIDInfoKey(), u"fixed"_s}});
        const auto stream = f.openStream();
        OAuthTokenSet tokens = CoordinatorFixture::tokens(Provider::google, "ann-access", row.refresh);
        if (row.dropScope)
            tokens.grantedScopes.remove(eventsScope.first());
        std::exception_ptr error;
        try {
            runTask(f.coordinator->connect(Provider::google, heapText(row.clientID), tokens));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        row.check(error);
        // An empty shared log means no identity request and no list save happened. Together with
        // no loads, no keyring log, no notice and no held mutation lock, it shows the checks ran
        // first.
        EXPECT_TRUE(f.log.isEmpty()) << f.log.join(u'\n').toStdString();
        EXPECT_EQ(f.accountStore->loads, 0);
        EXPECT_TRUE(f.tokenStore->log.isEmpty());
        drainEvents();
        EXPECT_EQ(stream->notices, 0);
        EXPECT_FALSE(f.coordinator->accountMutationIsActive());
    }
}

TEST(CloudCalendarAccountCoordinator, aFailedIdentityRequestChangesNothing)
{
    CoordinatorFixture f;
    // Every request fails at the transport, so the identity lookup throws before any store is
    // touched.
    f.transport->setRouter([](const RemoteHTTPRequest&) {
        return FakeHTTPTransport::Reply::failing(URLSessionError(URLSessionError::Kind::notConnectedToInternet));
    });
    EXPECT_TRUE(thrownError<URLSessionError>([&] { f.connect(Provider::google, "ann-access"); }));
    EXPECT_TRUE(f.accountStore->stored.isEmpty());
    EXPECT_TRUE(f.tokenStore->log.isEmpty());
}

// A keyring or list write that fails puts list, token and backend back as they were, notifies,
// and reports the write's error, or the rollback's own when that fails too.
TEST(CloudCalendarAccountCoordinator, failedWritesAreRolledBack)
{
    enum class Change { connectNew, reconnect, disconnect };
    struct Row {
        const char* situation;
        Change change;
        std::deque<std::exception_ptr> tokenSaves;
        std::deque<std::exception_ptr> tokenDeletes;
        std::deque<std::exception_ptr> listSaves;
        bool expectKeyringError;
        // What the account's key holds afterwards.
        std::optional<const char*> token;
        bool backendRebuilt;
    };
    // Each row queues failures for token saves, token deletes and list saves. A second queued list
    // failure is met by the rollback's own list write. `token` is what the account's key holds
    // afterwards: nothing for a new account, and the original "stored" for the others unless the
    // rollback failed.
    const Row rows[] = {
        {"new account, keyring write fails", Change::connectNew, {keyringFailure()}, {}, {}, true, std::nullopt, false},
        {"new account, list write fails", Change::connectNew, {}, {}, {listFailure()}, false, std::nullopt, false},
        {"reconnect, list write fails", Change::reconnect, {}, {}, {listFailure()}, false, "stored", true},
        {"reconnect, keyring write fails", Change::reconnect, {keyringFailure()}, {}, {}, true, "stored", true},
        {"disconnect, keyring delete fails", Change::disconnect, {}, {keyringFailure()}, {}, true, "stored", true},
        {"disconnect, list write fails", Change::disconnect, {}, {}, {listFailure()}, false, "stored", true},
        // The rollback's own list write fails: the key is emptied and no backend remains.
        {"new account, keyring write and rollback fail",
         Change::connectNew,
         {keyringFailure()},
         {},
         {listFailure()},
         false,
         std::nullopt,
         false},
        {"reconnect, list write and rollback fail",
         Change::reconnect,
         {},
         {},
         {listFailure(), listFailure()},
         false,
         std::nullopt,
         false},
        {"disconnect, list write fails and the token cannot be put back",
         Change::disconnect,
         {keyringFailure()},
         {},
         {listFailure()},
         true,
         std::nullopt,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        CoordinatorFixture f;
        // Both start usable, each with a "stored" token and a backend.
        const auto bob = f.storedAccount(Provider::google, "bob-sub", "client");
        const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
        const Accounts before = f.accountStore->stored;
        EXPECT_EQ(f.backendAccounts(), (QList<QUuid>{bob.id, ann.id}));
        const auto oldBackend = f.coordinator->cachedBackend(ann.id);
        const auto stream = f.openStream();
        f.tokenStore->saveFailures = row.tokenSaves;
        f.tokenStore->deleteFailures = row.tokenDeletes;
        f.accountStore->saveFailures = row.listSaves;

        std::exception_ptr error;
        // The key is ann's for reconnect and disconnect; for a new account it is replaced below
        // from the token store's log.
        QString key = refreshTokenAccountKey(ann);
        try {
            if (row.change == Change::disconnect)
                runTask(f.coordinator->disconnect(ann.id));
            else
                f.connect(Provider::google, row.change == Change::reconnect ? "ann-access" : "cy-access");
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        if (row.expectKeyringError)
            EXPECT_EQ(thrownError<OAuthError>([&] { std::rethrow_exception(error); }), OAuthError::keychain(1001));
        else
            EXPECT_EQ(thrownError<RemoteCalendarAccountStoreError>([&] { std::rethrow_exception(error); }),
                      RemoteCalendarAccountStoreError::writeFailed());

        EXPECT_EQ(runTask(f.coordinator->accounts()), before);
        if (row.change == Change::connectNew) {
            // The new account's key is the one of the account that was never added.
            for (const QString& entry : f.tokenStore->log) {
                if (entry.startsWith(u"save "_s))
                    key = entry.mid(5);
            }
            EXPECT_NE(key, refreshTokenAccountKey(ann));
            EXPECT_EQ(f.backendAccounts(), (QList<QUuid>{bob.id, ann.id}));
        }
        // Whether the key holds a token, and which one, shows whether the rollback put the old
        // value back or left the key empty.
        EXPECT_EQ(f.tokenStore->tokens.contains(key), row.token.has_value());
        if (row.token)
            EXPECT_EQ(f.tokenStore->tokens.value(key), heapText(*row.token));
        if (row.change != Change::connectNew) {
            // The old backend is invalidated even when the change fails. A rebuilt backend is a
            // new object for the unchanged record, with usable credentials.
            EXPECT_TRUE(oldBackend->isInvalidated());
            const auto backend = f.coordinator->cachedBackend(ann.id);
            EXPECT_EQ(backend != nullptr, row.backendRebuilt);
            if (backend) {
                EXPECT_NE(backend, oldBackend);
                EXPECT_EQ(backend->account(), ann);
                EXPECT_TRUE(runTask(backend->hasUsableCredentials()));
            }
        }
        // Bob's token is untouched by any change to ann.
        EXPECT_EQ(f.tokenStore->tokens.value(refreshTokenAccountKey(bob)), u"stored"_s);
        drainEvents();
        // A failed change still notifies once, no token is revoked, and the mutation lock is
        // released.
        EXPECT_EQ(stream->notices, 1);
        EXPECT_TRUE(f.tokenClient->revokedTokens.isEmpty());
        EXPECT_FALSE(f.coordinator->accountMutationIsActive());
    }
}

// Reading the account's stored token is the last check before anything changes: when the
// keyring cannot be read, the change fails with nothing touched, the old backend still serving.
TEST(CloudCalendarAccountCoordinator, aKeyringThatCannotBeReadStopsAReconnectOrDisconnectBeforeAnyChange)
{
    for (const bool disconnecting : {false, true}) {
        SCOPED_TRACE(disconnecting ? "disconnect" : "reconnect");
        CoordinatorFixture f;
        const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
        EXPECT_EQ(f.backendAccounts(), QList<QUuid>{ann.id});
        const auto backend = f.coordinator->cachedBackend(ann.id);
        const auto stream = f.openStream();
        // From here every keyring read fails, so each change stops at its read of ann's stored
        // token.
        f.tokenStore->failReads = keyringFailure();

        EXPECT_EQ(thrownError<OAuthError>([&] {
                      if (disconnecting)
                          runTask(f.coordinator->disconnect(ann.id));
                      else
                          f.connect(Provider::google, "ann-access");
                  }),
                  OAuthError::keychain(1001));
        EXPECT_FALSE(backend->isInvalidated());
        EXPECT_EQ(f.coordinator->cachedBackend(ann.id), backend);
        EXPECT_EQ(runTask(f.coordinator->accounts()), Accounts{ann});
        EXPECT_TRUE(f.tokenStore->log.isEmpty());
        // No list save naming ann alone is logged, so nothing was written.
        EXPECT_FALSE(f.log.contains(u"save list [ann-sub]"_s));
        EXPECT_FALSE(f.coordinator->accountMutationIsActive());
        drainEvents();
        EXPECT_EQ(stream->notices, 0);
    }
}

// --- Disconnect --------------------------------------------------------------------------------

TEST(CloudCalendarAccountCoordinator, disconnectRemovesTheAccountAndRevokesOnlyGoogleTokens)
{
    struct Row {
        const char* situation;
        Provider provider;
        const char* token;
        bool revocationFails;
        QStringList revoked;
    };
    // Only the google provider's tokens are revoked, and a failed revocation does not fail the
    // disconnect. With no keyring item, nothing is revoked.
    const Row rows[] = {
        {"Google", Provider::google, "stored", false, {u"stored"_s}},
        {"Google, revocation fails", Provider::google, "stored", true, {u"stored"_s}},
        {"Microsoft", Provider::microsoft, "stored", false, {}},
        {"Google, keyring item already gone", Provider::google, nullptr, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        CoordinatorFixture f;
        const auto ann = f.storedAccount(row.provider, "ann-sub", "client", row.token);
        const auto bob = f.storedAccount(Provider::google, "bob-sub", "client");
        // Without a token ann's backend is not listed, so only bob's counts.
        EXPECT_EQ(f.backendAccounts().size(), row.token ? 2 : 1);
        // Even without a token, ann has a recorded identifier and so a cached backend, which the
        // disconnect must invalidate.
        const auto backend = f.coordinator->cachedBackend(ann.id);
        const auto stream = f.openStream();
        if (row.revocationFails)
            f.tokenClient->revokeFailure =
                std::make_exception_ptr(URLSessionError(URLSessionError::Kind::notConnectedToInternet));

        runTask(f.coordinator->disconnect(ann.id));

        EXPECT_EQ(runTask(f.coordinator->accounts()), Accounts{bob});
        EXPECT_EQ(f.accountStore->stored, Accounts{bob});
        EXPECT_FALSE(f.tokenStore->tokens.contains(refreshTokenAccountKey(ann)));
        EXPECT_TRUE(backend->isInvalidated());
        EXPECT_EQ(f.coordinator->cachedBackend(ann.id), nullptr);
        EXPECT_EQ(runTask(f.coordinator->usableAccountIDs()), QSet<QUuid>{bob.id});
        EXPECT_EQ(f.backendAccounts(), QList<QUuid>{bob.id});
        EXPECT_EQ(f.tokenClient->revokedTokens, row.revoked);
        drainEvents();
        EXPECT_EQ(stream->notices, 1);
    }
}

TEST(CloudCalendarAccountCoordinator, disconnectingAnUnknownAccountChangesNothingAndPassesTheLockOn)
{
    CoordinatorFixture f;
    const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
    // Bob's identity answer waits 20 ms, so the first connect holds the mutation lock while the
    // disconnect and the second connect queue behind it.
    f.identityDelays.insert(u"bob-access"_s, 20ms);
    auto holding = f.coordinator->connect(Provider::google, u"client"_s,
                                          CoordinatorFixture::tokens(Provider::google, "bob-access", "r"));
    // The unknown id fails with accountNotFound, and its turn must still release the lock so the
    // waiting connect runs.
    auto unknown = f.coordinator->disconnect(QUuid::createUuid());
    auto waiting = f.coordinator->connect(Provider::google, u"client"_s,
                                          CoordinatorFixture::tokens(Provider::google, "cy-access", "r"));
    const auto stream = f.openStream();

    const auto bob = runTask(std::move(holding));
    EXPECT_EQ(thrownError<RemoteCalendarCoordinatorError>([&] { runTask(std::move(unknown)); }),
              RemoteCalendarCoordinatorError::accountNotFound());
    const auto cy = runTask(std::move(waiting));
    EXPECT_EQ(runTask(f.coordinator->accounts()), (Accounts{ann, bob, cy}));
    EXPECT_EQ(f.accountStore->stored, (Accounts{ann, bob, cy}));
    drainEvents();
    // There are two notices, one per successful connect; the failed disconnect adds none.
    EXPECT_EQ(stream->notices, 2);
    EXPECT_FALSE(f.coordinator->accountMutationIsActive());
}

// --- Ordering ----------------------------------------------------------------------------------

TEST(CloudCalendarAccountCoordinator, changesRunOneAtATimeInArrivalOrder)
{
    CoordinatorFixture f;
    const auto ann = f.storedAccount(Provider::google, "ann-sub", "client");
    // The first change waits longest for the network: were changes to overlap, later ones would
    // finish first.
    f.identityDelays.insert(u"bob-access"_s, 60ms);
    f.identityDelays.insert(u"cy-access"_s, 30ms);
    auto first = f.coordinator->connect(Provider::google, u"client"_s,
                                        CoordinatorFixture::tokens(Provider::google, "bob-access", "r"));
    auto second = f.coordinator->connect(Provider::microsoft, u"client"_s,
                                         CoordinatorFixture::tokens(Provider::microsoft, "cy-access", "r"));
    // The tasks are made in the order first, second, third. Awaiting them in reverse below must
    // not change the order they run in.
    auto third = f.coordinator->disconnect(ann.id);
    // Reads are not held up by the changes waiting for the lock.
    EXPECT_EQ(runTask(f.coordinator->accounts()), Accounts{ann});

    runTask(std::move(third));
    const auto cy = runTask(std::move(second));
    const auto bob = runTask(std::move(first));
    // Each change's identity request and list save finish before the next change starts: bob's
    // userinfo and save, then cy's profile and save, then ann's removal.
    EXPECT_EQ(f.log, (QStringList{u"userinfo bob-access"_s, u"save list [ann-sub,bob-sub]"_s, u"profile cy-access"_s,
                                  u"save list [ann-sub,bob-sub,cy-sub]"_s, u"save list [bob-sub,cy-sub]"_s}));
    EXPECT_EQ(runTask(f.coordinator->accounts()), (Accounts{bob, cy}));
}

// --- Change streams ----------------------------------------------------------------------------

TEST(CloudCalendarAccountCoordinator, everyOpenStreamGetsANoticeEveryFiveMinutesOfTheContinuousClock)
{
    CoordinatorFixture f;
    // Each stream's five-minute timer starts when it opens: early at 0 s and late at 100 s.
    const auto early = f.openStream();
    f.clock->advance(100s);
    drainEvents();
    const auto late = f.openStream();

    // At 299 s early has no notice yet; at 300 s it gets its first. Late's first comes at 400 s,
    // 300 s after it opened.
    f.clock->advance(199s);
    drainEvents();
    EXPECT_EQ(early->notices, 0);
    f.clock->advance(1s);
    drainEvents();
    EXPECT_EQ(early->notices, 1);
    EXPECT_EQ(late->notices, 0);
    f.clock->advance(99s);
    drainEvents();
    EXPECT_EQ(late->notices, 0);
    f.clock->advance(1s);
    drainEvents();
    EXPECT_EQ(late->notices, 1);
    // At 600 s early gets its second notice, while late's second is not due until 700 s.
    f.clock->advance(200s);
    drainEvents();
    EXPECT_EQ(early->notices, 2);
    EXPECT_EQ(late->notices, 1);

    // notifyChange reaches every open stream at once, apart from the timers.
    f.coordinator->notifyChange();
    drainEvents();
    EXPECT_EQ(early->notices, 3);
    EXPECT_EQ(late->notices, 2);
}

TEST(CloudCalendarAccountCoordinator, aStreamWhoseReaderStopsIsUnregisteredAndItsTimerEnds)
{
    CoordinatorFixture f;
    const auto kept = f.openStream();
    const auto stopped = f.openStream();
    drainEvents();
    EXPECT_EQ(f.coordinator->openChangeStreamCount(), 2);
    // Each open stream has one pending sleep on the clock.
    EXPECT_EQ(f.clock->pendingSleeps(), 2);

    // Cancelling ends the reader, unregisters the stream and ends its pending sleep.
    stopped->stream.cancel();
    drainEvents();
    EXPECT_TRUE(stopped->ended);
    EXPECT_EQ(f.coordinator->openChangeStreamCount(), 1);
    EXPECT_EQ(f.clock->pendingSleeps(), 1);

    f.coordinator->notifyChange();
    f.clock->advance(300s);
    drainEvents();
    // Kept gets one notice from notifyChange and one from its 300 s timer, while the stopped
    // stream never gets one.
    EXPECT_EQ(kept->notices, 2);
    EXPECT_EQ(stopped->notices, 0);
    // Three sleeps were started in all since the streams opened, so the stopped stream started no
    // more.
    EXPECT_EQ(f.clock->sleepsStarted, 3);
}

} // namespace
