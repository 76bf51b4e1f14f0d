// The road of a connected account, end to end in a private session: a Google sign-in against a
// provider of our own on 127.0.0.1 (authorization, token, revocation and calendar API), its
// refresh token in the session's keyring, its meeting through the composite calendar source and
// the real scheduler to the alert, and after the account is removed, nothing of it left.

#include "accounts/CloudCalendarAccountCoordinator.h"
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthTokenClient.h"
#include "accounts/OAuthWebAuthorizer.h"
#include "accounts/PreferenceRemoteCalendarAccountStore.h"
#include "accounts/RawHTTPClient.h"
#include "app/AppModel.h"
#include "calendar/CompositeCalendarRepository.h"
#include "platform/BoottimeContinuousClock.h"
#include "platform/GetrandomSecureRandomGenerator.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/SecretServiceOAuthKeychainItemAccess.h"
#include "providers/LocalHTTPServer.h"
#include "providers/URLSessionRemoteHTTPTransport.h"
#include "records/CancellationToken.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"

#include "support/FakeAlertPresenter.h"
#include "support/FakeCalendarSources.h"
#include "support/FakeURLOpener.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::LocalHTTPServer;
using testing::processEventsUntil;
using testing::runTask;

const QString clientID = u"e2e-client.apps.example"_s;
const QString accessToken = u"ya29.e2e-access"_s;
const QString refreshToken = u"1//e2e-refresh"_s;
const QByteArray code = "e2e-code";

QString rfc3339(Date date)
{
    return date.toDateTime().toString(Qt::ISODate);
}

// Google as far as the program talks to it, on one local port. Every answer checks what the
// program must send: the code with its verifier and the client's secret, the bearer token,
// the refresh token on revocation.
class FakeGoogle {
public:
    explicit FakeGoogle(Date meetingStart) : m_meetingStart(meetingStart) {}

    LocalHTTPServer server{[this](const LocalHTTPServer::Request& request) { return answer(request); }};
    QStringList revokedTokens;
    QStringList unexpected;
    int eventRequests = 0;

private:
    static QByteArray json(const QJsonObject& object, int status = 200)
    {
        return LocalHTTPServer::response(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}});
    }

    std::optional<QByteArray> answer(const LocalHTTPServer::Request& request)
    {
        const QUrl target(QString::fromUtf8(request.target));
        const QUrlQuery query(target);
        const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
        const QString path = target.path();
        const bool bearer = request.header("Authorization") == "Bearer " + accessToken.toUtf8();
        if (path == u"/o/oauth2/v2/auth"_s && query.queryItemValue(u"client_id"_s) == clientID) {
            // The user signs in and consents: back to the program's loopback address.
            QUrl back(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
            back.setQuery(u"code="_s + QString::fromLatin1(code) + u"&state="_s
                          + query.queryItemValue(u"state"_s, QUrl::FullyEncoded));
            return LocalHTTPServer::response(302, {}, {{"Location", back.toEncoded()}});
        }
        if (path == u"/token"_s && form.queryItemValue(u"code"_s) == QString::fromLatin1(code)
            && form.queryItemValue(u"client_secret"_s) == u"e2e-secret"_s
            && !form.queryItemValue(u"code_verifier"_s).isEmpty()) {
            return json({{u"access_token"_s, accessToken},
                         {u"refresh_token"_s, refreshToken},
                         {u"expires_in"_s, 3599},
                         {u"token_type"_s, u"Bearer"_s},
                         {u"scope"_s, u"openid email https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                                      "https://www.googleapis.com/auth/calendar.events.readonly"_s}});
        }
        if (path == u"/revoke"_s) {
            revokedTokens.append(form.queryItemValue(u"token"_s, QUrl::FullyDecoded));
            return LocalHTTPServer::response(200);
        }
        if (path == u"/v1/userinfo"_s && bearer)
            return json({{u"sub"_s, u"1098"_s}, {u"email"_s, u"ann@example.com"_s}, {u"name"_s, u"Ann"_s}});
        if (path == u"/calendar/v3/users/me/calendarList"_s && bearer)
            return json({{u"items"_s, QJsonArray{QJsonObject{{u"id"_s, u"primary"_s},
                                                             {u"summary"_s, u"Ann's calendar"_s},
                                                             {u"accessRole"_s, u"owner"_s}}}}});
        if (path == u"/calendar/v3/calendars/primary/events"_s && bearer) {
            ++eventRequests;
            const QJsonObject meeting{{u"id"_s, u"road-1"_s},
                                      {u"summary"_s, u"Connected planning"_s},
                                      {u"start"_s, QJsonObject{{u"dateTime"_s, rfc3339(m_meetingStart)}}},
                                      {u"end"_s, QJsonObject{{u"dateTime"_s,
                                                              rfc3339(m_meetingStart.addingTimeInterval(1800))}}}};
            return json({{u"items"_s, QJsonArray{meeting}}});
        }
        unexpected.append(QString::fromUtf8(request.method + ' ' + request.target));
        return json({{u"error"_s, u"not_found"_s}}, 404);
    }

    Date m_meetingStart;
};

// The browser: opens the authorization address on the fake provider and follows its redirect
// to the program's loopback listener.
void followSignIn(const QUrl& authorization)
{
    testing::RawHTTPClient provider(static_cast<quint16>(authorization.port()));
    provider.send("GET " + authorization.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                  + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray reply = provider.reply();
    const qsizetype start = reply.indexOf("Location: ") + 10;
    const QUrl back(QString::fromUtf8(reply.mid(start, reply.indexOf("\r\n", start) - start)));
    testing::RawHTTPClient listener(static_cast<quint16>(back.port()));
    listener.send("GET " + back.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                  + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    listener.reply();
}

TEST(ConnectedAccountSession, SignedInMeetingsReachTheAlertAndLeaveWithTheAccount)
{
    // Whole seconds, so that the provider's times and the clock's agree exactly.
    const Date start(std::floor(Date::now().timeIntervalSinceReferenceDate()));
    const Date meetingStart = start.addingTimeInterval(120);
    FakeGoogle google(meetingStart);
    auto clock = std::make_shared<testing::ManualAlertTimerScheduler>(start);
    const auto now = [clock] { return clock->now(); };

    InMemoryPreferenceStore preferences;
    auto settingsStore = std::make_shared<SettingsStore>(preferences, u"Vigilet.settings"_s);
    auto exclusionStore = std::make_shared<ExclusionStore>(preferences, u"Vigilet.exclusions"_s);
    auto deliveryStore = std::make_shared<DeliveryStore>(preferences, u"Vigilet.delivery"_s);
    settingsStore->save(NotifierSettings(60, std::nullopt, EligibilityMode::allTimedEvents, false, false));
    preferences.setBool(AppModel::onboardingCompleteKey, true);

    // The services the composition root builds, with the provider's endpoints pointed at ours.
    auto transport = std::make_shared<URLSessionRemoteHTTPTransport>();
    auto tokenClient = std::make_shared<OAuthTokenClient>(transport, now, google.server.url(u"/revoke"_s));
    auto tokenStore = std::make_shared<KeychainOAuthRefreshTokenStore>(
        KeychainOAuthRefreshTokenStore::defaultService(), std::make_shared<SecretServiceOAuthKeychainItemAccess>());
    auto clientIDStore = std::make_shared<RemoteOAuthClientIDStore>(
        preferences, QHash<QString, QString>{{RemoteOAuthClientIDStore::googleClientIDInfoKey(), clientID},
                                             {RemoteOAuthClientIDStore::googleClientSecretInfoKey(), u"e2e-secret"_s}});
    CloudCalendarEndpoints endpoints;
    endpoints.googleCalendarAPIBaseURL = google.server.url(u"/calendar/v3"_s);
    endpoints.googleUserInfoURL = google.server.url(u"/v1/userinfo"_s);
    endpoints.googleAuthorizationEndpoint = google.server.url(u"/o/oauth2/v2/auth"_s);
    endpoints.googleTokenEndpoint = google.server.url(u"/token"_s);
    auto coordinator = std::make_shared<CloudCalendarAccountCoordinator>(
        std::make_shared<PreferenceRemoteCalendarAccountStore>(preferences), tokenStore, clientIDStore, tokenClient,
        transport, now, std::make_shared<BoottimeContinuousClock>(), endpoints);
    auto browser = std::make_shared<testing::FakeURLOpener>();
    browser->browser = followSignIn;
    // No desktop calendar here: the account is the only calendar source.
    auto local = std::make_shared<testing::FakeLocalCalendarProvider>();
    auto source = std::make_shared<CompositeCalendarRepository>(local, coordinator);
    auto scheduler = std::make_shared<AlertScheduler>(source, settingsStore, exclusionStore, deliveryStore, clock);
    auto alert = std::make_shared<testing::FakeAlertPresenter>();

    AppModel::Services services;
    services.defaults = std::shared_ptr<PreferenceStoring>(&preferences, [](PreferenceStoring*) {});
    services.repository = source;
    services.settingsStore = settingsStore;
    services.exclusionStore = exclusionStore;
    services.deliveryStore = deliveryStore;
    services.scheduler = scheduler;
    services.alertController = alert;
    services.remoteAccountCoordinator = coordinator;
    services.oauthAuthorizer =
        std::make_shared<OAuthWebAuthorizer>(browser, std::make_shared<GetrandomSecureRandomGenerator>());
    services.oauthTokenClient = tokenClient;
    services.now = now;
    services.systemClock = now;
    AppModel model(std::move(services));
    scheduler->setOnEvent([target = QPointer<AppModel>(&model)](const AlertSchedulerEvent& event) {
        if (target)
            target->handleSchedulerEvent(event);
    });
    runTask(model.start());
    ASSERT_TRUE(model.upcoming().isEmpty());

    // Sign in and connect.
    ASSERT_TRUE(runTask(model.connectRemoteProvider(RemoteCalendarProviderKind::google, u" "_s + clientID,
                                                    CancellationToken()),
                        20000))
        << model.lastError().value_or(QString()).toStdString();
    ASSERT_EQ(browser->opened.size(), 1);
    ASSERT_EQ(model.remoteAccounts().size(), 1);
    const RemoteCalendarAccountMetadata account = model.remoteAccounts().first();
    EXPECT_EQ(account.emailAddress, u"ann@example.com"_s);
    EXPECT_EQ(model.usableRemoteAccountIDs(), QSet<QUuid>{account.id});
    const QString key = refreshTokenAccountKey(account);
    EXPECT_EQ(runTask(tokenStore->refreshToken(key)), refreshToken);
    ASSERT_EQ(model.calendarGroups().size(), 1);
    EXPECT_EQ(model.calendarGroups().first().calendars.first().title, u"Ann's calendar"_s);

    // Its meeting reaches the scheduler and, at the lead time, the alert.
    ASSERT_TRUE(processEventsUntil([&] { return !model.upcoming().isEmpty() && !model.isRefreshing(); }));
    EXPECT_EQ(model.upcoming().first().title, u"Connected planning"_s);
    clock->advance(59);
    testing::drainEvents();
    EXPECT_TRUE(alert->presentations.isEmpty());
    clock->advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return alert->presentations.size() == 1; }));
    const MeetingOccurrence shown = alert->presentedMeetings().first();
    EXPECT_EQ(shown.title, u"Connected planning"_s);
    EXPECT_EQ(shown.startDate, meetingStart);
    const int dismissals = alert->dismissCount;
    ASSERT_TRUE(alert->choose(FullScreenAlertAction::dismiss({shown.identity})));
    ASSERT_TRUE(processEventsUntil([&] { return alert->dismissCount > dismissals; }));

    // Disconnect: the account, its calendar, its meeting and its keyring item are gone, and the
    // provider was asked to revoke the refresh token.
    runTask(model.removeRemoteAccount(account.id), 20000);
    EXPECT_EQ(model.lastError(), std::nullopt);
    EXPECT_TRUE(model.remoteAccounts().isEmpty());
    EXPECT_TRUE(model.calendarGroups().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return model.upcoming().isEmpty() && !model.isRefreshing(); }));
    EXPECT_TRUE(runTask(coordinator->backends()).isEmpty());
    EXPECT_EQ(runTask(tokenStore->refreshToken(key)), std::nullopt);
    EXPECT_EQ(google.revokedTokens, QStringList{refreshToken});
    EXPECT_TRUE(google.unexpected.isEmpty()) << google.unexpected.join(u'\n').toStdString();
    EXPECT_EQ(model.lastError(), std::nullopt);

    // Stopping ends the scheduler's change stream, and with it the account coordinator's
    // five-minute timer, which finishes on the event loop.
    scheduler->stop();
    testing::drainEvents();
}

} // namespace
} // namespace quorvane
