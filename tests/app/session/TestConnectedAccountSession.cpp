// The road of a connected account, end to end in a private session: a Google sign-in against a
// provider of our own on 127.0.0.1 (support/FakeGoogle.h), its
// refresh token in the session's keyring, its meeting through the composite calendar source and
// the real scheduler to the alert, and after the account is removed, nothing of it left.

#include "accounts/CloudCalendarAccountCoordinator.h"
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthTokenClient.h"
#include "accounts/OAuthWebAuthorizer.h"
#include "accounts/PreferenceRemoteCalendarAccountStore.h"
#include "app/AppModel.h"
#include "calendar/CompositeCalendarRepository.h"
#include "platform/BoottimeContinuousClock.h"
#include "platform/GetrandomSecureRandomGenerator.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/SecretServiceOAuthKeychainItemAccess.h"
#include "providers/URLSessionRemoteHTTPTransport.h"
#include "records/CancellationToken.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"

#include "support/FakeAlertPresenter.h"
#include "support/FakeCalendarSources.h"
#include "support/FakeGoogle.h"
#include "support/FakeURLOpener.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::FakeGoogle;
using testing::processEventsUntil;
using testing::runTask;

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
    auto tokenClient = std::make_shared<OAuthTokenClient>(transport, now, google.revocationURL());
    auto tokenStore = std::make_shared<KeychainOAuthRefreshTokenStore>(
        KeychainOAuthRefreshTokenStore::defaultService(), std::make_shared<SecretServiceOAuthKeychainItemAccess>());
    auto clientIDStore = std::make_shared<RemoteOAuthClientIDStore>(
        preferences,
        QHash<QString, QString>{{RemoteOAuthClientIDStore::googleClientIDInfoKey(), FakeGoogle::clientID},
                                {RemoteOAuthClientIDStore::googleClientSecretInfoKey(), FakeGoogle::clientSecret}});
    auto coordinator = std::make_shared<CloudCalendarAccountCoordinator>(
        std::make_shared<PreferenceRemoteCalendarAccountStore>(preferences), tokenStore, clientIDStore, tokenClient,
        transport, now, std::make_shared<BoottimeContinuousClock>(), google.endpoints());
    auto browser = std::make_shared<testing::FakeURLOpener>();
    browser->browser = FakeGoogle::followSignIn;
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
    ASSERT_TRUE(runTask(model.connectRemoteProvider(RemoteCalendarProviderKind::google, u" "_s + FakeGoogle::clientID,
                                                    CancellationToken()),
                        20000))
        << model.lastError().value_or(QString()).toStdString();
    ASSERT_EQ(browser->opened.size(), 1);
    ASSERT_EQ(model.remoteAccounts().size(), 1);
    const RemoteCalendarAccountMetadata account = model.remoteAccounts().first();
    EXPECT_EQ(account.emailAddress, FakeGoogle::email);
    EXPECT_EQ(model.usableRemoteAccountIDs(), QSet<QUuid>{account.id});
    const QString key = refreshTokenAccountKey(account);
    EXPECT_EQ(runTask(tokenStore->refreshToken(key)), FakeGoogle::refreshToken);
    ASSERT_EQ(model.calendarGroups().size(), 1);
    EXPECT_EQ(model.calendarGroups().first().calendars.first().title, FakeGoogle::calendarTitle);

    // Its meeting reaches the scheduler and, at the lead time, the alert.
    ASSERT_TRUE(processEventsUntil([&] { return !model.upcoming().isEmpty() && !model.isRefreshing(); }));
    EXPECT_EQ(model.upcoming().first().title, FakeGoogle::meetingTitle);
    clock->advance(59);
    testing::drainEvents();
    EXPECT_TRUE(alert->presentations.isEmpty());
    clock->advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return alert->presentations.size() == 1; }));
    const MeetingOccurrence shown = alert->presentedMeetings().first();
    EXPECT_EQ(shown.title, FakeGoogle::meetingTitle);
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
    EXPECT_EQ(google.revokedTokens, QStringList{FakeGoogle::refreshToken});
    EXPECT_TRUE(google.unexpected.isEmpty()) << google.unexpected.join(u'\n').toStdString();
    EXPECT_EQ(model.lastError(), std::nullopt);

    // Stopping ends the scheduler's change stream, and with it the account coordinator's
    // five-minute timer, which finishes on the event loop.
    scheduler->stop();
    testing::drainEvents();
}

} // namespace
} // namespace quorvane
