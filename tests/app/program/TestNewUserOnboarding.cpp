// A new user's first run on the test display, in a private session with the desktop's calendar
// service (arranged by new-user.sh): the program's own services over the service's two calendars,
// with Google pointed at a provider of our own, and the onboarding window opened as at launch
// and driven through its buttons. Each page is kept as a screenshot.

#include "accounts/CloudCalendarAccountCoordinator.h"
#include "accounts/KeychainOAuthRefreshTokenStore.h"
#include "accounts/OAuthTokenClient.h"
#include "accounts/OAuthWebAuthorizer.h"
#include "accounts/PreferenceRemoteCalendarAccountStore.h"
#include "accounts/RemoteOAuthClientIDStore.h"
#include "app/AppModel.h"
#include "app/AppWindowContent.h"
#include "app/LaunchAtLoginController.h"
#include "app/WindowCoordinator.h"
#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "platform/BoottimeContinuousClock.h"
#include "platform/GetrandomSecureRandomGenerator.h"
#include "platform/InformationDictionary.h"
#include "platform/SecretServiceOAuthKeychainItemAccess.h"
#include "platform/SqlitePreferenceStore.h"
#include "platform/eds/EdsCalendarStore.h"
#include "providers/URLSessionRemoteHTTPTransport.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingView.h"

#include "support/FakeAlertPresenter.h"
#include "support/FakeAppServices.h"
#include "support/FakeGoogle.h"
#include "support/FakeURLOpener.h"
#include "support/RunTask.h"
#include "support/WindowShots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::FakeGoogle;
using testing::processEventsUntil;

// How long a step of the program (a page drawn, a sign-in's exchange, a pass over the calendars)
// is waited for: the sanitized build on two loaded cores took over 20 s for a sign-in to close its
// sheet, which a quiet machine does in a second or two.
constexpr int patience = 90000;

class EnabledLoginItem final : public LoginItemRegistering {
public:
    Status status() const override { return Status::enabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

QHash<QString, QString> textEntries(const QVariantMap& dictionary)
{
    QHash<QString, QString> texts;
    for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry)
        texts.insert(entry.key(), entry.value().toString());
    return texts;
}

// The program as its composition root and application delegate build it, with three stand-ins:
// Google's addresses point at the fake provider, the browser signs in there when the test lets
// it, and the full-screen alert only records what it is asked to show.
class NewUserProgram {
public:
    NewUserProgram()
    {
        const auto now = [] { return Date::now(); };
        auto transport = std::make_shared<URLSessionRemoteHTTPTransport>();
        auto tokenClient = std::make_shared<OAuthTokenClient>(transport, now, google.revocationURL());
        // The Google client id and secret come from the information file beside this program,
        // as a release build's do: the sign-in sheet connects without asking.
        auto clientIDStore = std::make_shared<RemoteOAuthClientIDStore>(
            *preferences, textEntries(InformationDictionary::readBesideProgram()));
        auto coordinator = std::make_shared<CloudCalendarAccountCoordinator>(
            std::make_shared<PreferenceRemoteCalendarAccountStore>(*preferences),
            std::make_shared<KeychainOAuthRefreshTokenStore>(KeychainOAuthRefreshTokenStore::defaultService(),
                                                             std::make_shared<SecretServiceOAuthKeychainItemAccess>()),
            clientIDStore, tokenClient, transport, now, std::make_shared<BoottimeContinuousClock>(),
            google.endpoints());
        auto calendars = std::make_shared<CompositeCalendarRepository>(
            std::make_shared<CalendarRepository>(std::make_shared<EdsCalendarStore>()), coordinator);
        scheduler = std::make_shared<AlertScheduler>(calendars, settingsStore, exclusionStore, deliveryStore, timers);
        browser->browser = [this](const QUrl& address) { authorization = address; };

        model = std::make_unique<AppModel>(AppModel::Services{
            .defaults = preferences,
            .repository = calendars,
            .settingsStore = settingsStore,
            .exclusionStore = exclusionStore,
            .deliveryStore = deliveryStore,
            .scheduler = scheduler,
            .alertController = alert,
            .remoteAccountCoordinator = coordinator,
            .oauthAuthorizer =
                std::make_shared<OAuthWebAuthorizer>(browser, std::make_shared<GetrandomSecureRandomGenerator>()),
            .oauthTokenClient = tokenClient,
            .workspace = workspace,
            .now = [timers = timers] { return timers->now(); },
            .systemClock = now,
        });
        scheduler->setOnEvent([target = QPointer<AppModel>(model.get())](const AlertSchedulerEvent& event) {
            if (target)
                target->handleSchedulerEvent(event);
        });
        launchAtLogin.refresh();
        AppModel& shown = *model;
        windows = std::make_unique<WindowCoordinator>(
            launchAtLogin, [&shown] { return shown.hasCompletedOnboarding(); },
            [&shown] { return shown.hasUsableCalendarSource(); },
            std::make_unique<AppWindowContent>(shown, settingsStore, exclusionStore,
                                               SqlitePreferenceStore::defaultFilePath(), launchAtLogin, workspace));
    }

    ~NewUserProgram()
    {
        windows.reset();
        scheduler->stop();
        testing::drainEvents();
    }

    // The launch: onboarding opens at once for a new user, and again once the model has started.
    void launch()
    {
        if (!model->hasCompletedOnboarding())
            windows->showOnboarding();
        testing::runTask(model->start(), patience);
        windows->showOnboardingIfNeeded();
    }

    QWidget* onboardingWindow() const { return windows->window(WindowCoordinator::Window::onboarding); }
    OnboardingView* onboarding() const
    {
        QWidget* window = onboardingWindow();
        if (!window)
            return nullptr;
        auto* view = qobject_cast<OnboardingView*>(window);
        return view ? view : window->findChild<OnboardingView*>();
    }
    OnboardingStep step() const { return onboarding()->controller().step(); }

    QStringList upcomingTitles() const
    {
        QStringList titles;
        for (const MeetingOccurrence& meeting : model->upcoming())
            titles.append(meeting.title);
        titles.sort();
        return titles;
    }

    FakeGoogle google{Date::now().addingTimeInterval(90 * 60)};
    std::optional<QUrl> authorization;
    std::shared_ptr<PreferenceStoring> preferences =
        std::make_shared<SqlitePreferenceStore>(SqlitePreferenceStore::defaultFilePath(), [] { return Date::now(); });
    std::shared_ptr<SettingsStore> settingsStore =
        std::make_shared<SettingsStore>(*preferences, QStringLiteral("Vigilet.settings"));
    std::shared_ptr<ExclusionStore> exclusionStore =
        std::make_shared<ExclusionStore>(*preferences, QStringLiteral("Vigilet.exclusions"));
    std::shared_ptr<DeliveryStore> deliveryStore =
        std::make_shared<DeliveryStore>(*preferences, QStringLiteral("Vigilet.delivery"));
    std::shared_ptr<RunLoopAlertTimerScheduler> timers = std::make_shared<RunLoopAlertTimerScheduler>();
    std::shared_ptr<testing::FakeURLOpener> browser = std::make_shared<testing::FakeURLOpener>();
    std::shared_ptr<testing::FakeAlertPresenter> alert = std::make_shared<testing::FakeAlertPresenter>();
    std::shared_ptr<testing::FakeWorkspace> workspace = std::make_shared<testing::FakeWorkspace>();
    std::shared_ptr<AlertScheduler> scheduler;
    std::unique_ptr<AppModel> model;
    LaunchAtLoginController launchAtLogin{std::make_shared<EnabledLoginItem>()};
    std::unique_ptr<WindowCoordinator> windows;
};

// The visible button of that label in any of the program's windows and sheets, found by its
// text or, for the accounts view's same-titled buttons, by its accessible name.
QPushButton* visibleButton(const QString& label)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isVisible() && (button->text() == label || button->accessibleName() == label))
                return button;
        }
    }
    return nullptr;
}

// Clicks it as the user would, once it is there and enabled.
void click(const QString& label)
{
    QPushButton* button = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (button = visibleButton(label)) && button->isEnabled(); }, patience))
        << "no enabled button " << label.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

template<class Widget>
Widget* visibleWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Widget*>(window); found && found->isVisible())
            return found;
    }
    return nullptr;
}

void shoot(QWidget* window, const QString& name)
{
    ASSERT_NE(window, nullptr) << name.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, patience));
    testing::expectNothingClipped(*window, name);
    EXPECT_FALSE(testing::shootFramed(*window, name + QStringLiteral(".png")).isEmpty());
}

// Moves the calendar service's D-Bus service files into the bus's service folder, and has the
// bus read its folders again.
void revealCalendarService()
{
    const QDir hidden(qEnvironmentVariable("QUORVANE_TEST_HIDDEN_SERVICES"));
    const QString target = qEnvironmentVariable("QUORVANE_TEST_SERVICE_FOLDER");
    for (const QString& file : hidden.entryList({QStringLiteral("*.service")}, QDir::Files))
        ASSERT_TRUE(QFile::rename(hidden.filePath(file), target + QLatin1Char('/') + file)) << file.toStdString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class NewUserOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display (tests/run-tests.sh starts Xvfb)";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside new-user.sh";
    }

    // The onboarding window open at its first page, with nothing finished yet.
    void expectWelcome(NewUserProgram& program, const QString& shot)
    {
        ASSERT_TRUE(processEventsUntil(
            [&] { return program.onboardingWindow() && program.onboardingWindow()->isVisible(); }, patience));
        EXPECT_EQ(program.step(), OnboardingStep::welcome);
        EXPECT_FALSE(program.model->hasCompletedOnboarding());
        shoot(program.onboardingWindow(), shot);
    }

    // The two new calendars listed beside the service's own, and every calendar ticked.
    void expectLocalCalendarsListed(NewUserProgram& program)
    {
        ASSERT_TRUE(processEventsUntil([&] { return program.step() == OnboardingStep::calendars; }, patience));
        QStringList titles;
        for (QCheckBox* toggle : program.onboardingWindow()->findChildren<QCheckBox*>()) {
            titles.append(toggle->text());
            EXPECT_TRUE(toggle->isChecked()) << toggle->text().toStdString();
        }
        EXPECT_TRUE(titles.contains(QStringLiteral("Work"))) << titles.join(u',').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("Family"))) << titles.join(u',').toStdString();
    }

    // Finish: the complete page, the flag saved, and the scheduler started over the chosen
    // calendars: their meetings are listed as upcoming.
    void finishAndExpectScheduling(NewUserProgram& program, const QStringList& meetings, const QString& shot)
    {
        EXPECT_TRUE(program.upcomingTitles().isEmpty()) << "the scheduler ran before the onboarding was finished";
        click(QStringLiteral("Finish Setup"));
        ASSERT_TRUE(processEventsUntil([&] { return program.step() == OnboardingStep::complete; }, patience));
        EXPECT_TRUE(program.model->hasCompletedOnboarding());
        shoot(program.onboardingWindow(), shot);
        EXPECT_TRUE(processEventsUntil([&] { return program.upcomingTitles() == meetings; }, patience))
            << program.upcomingTitles().join(u',').toStdString();
        EXPECT_EQ(program.model->lastError(), std::nullopt);
        click(QStringLiteral("Done"));
        EXPECT_TRUE(processEventsUntil([&] { return !program.onboardingWindow(); }, patience));
    }
};

TEST_F(NewUserOnDisplay, CalendarServiceReachable)
{
    NewUserProgram program;
    program.launch();
    ASSERT_EQ(program.model->authorizationState(), CalendarAuthorizationState::fullAccess);
    expectWelcome(program, QStringLiteral("new-user-reachable-1-welcome"));

    // With the service reachable, the access page is skipped.
    click(QStringLiteral("Continue"));
    expectLocalCalendarsListed(program);
    shoot(program.onboardingWindow(), QStringLiteral("new-user-reachable-3-calendars"));

    finishAndExpectScheduling(program, {QStringLiteral("Dentist"), QStringLiteral("Design review")},
                              QStringLiteral("new-user-reachable-4-complete"));

    // Then a Google account, from the Calendars settings page: with the client id fixed by the
    // information file, the sign-in sheet goes to the browser at once.
    program.windows->showSettings(SettingsSection::calendars);
    QWidget* settings = program.windows->window(WindowCoordinator::Window::settings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, patience));
    shoot(settings, QStringLiteral("new-user-reachable-5-settings-calendars"));
    click(QStringLiteral("Google: Connect…"));
    ASSERT_TRUE(processEventsUntil([&] { return program.authorization.has_value(); }, patience));
    shoot(visibleWindow<OAuthConnectionView>(), QStringLiteral("new-user-reachable-5-sign-in-waiting"));
    FakeGoogle::followSignIn(*program.authorization);
    ASSERT_TRUE(processEventsUntil([&] { return !visibleWindow<OAuthConnectionView>(); }, patience));
    ASSERT_EQ(program.model->remoteAccounts().size(), 1);
    EXPECT_EQ(program.model->remoteAccounts().first().emailAddress, FakeGoogle::email);
    EXPECT_EQ(program.model->lastError(), std::nullopt);

    // The account's calendar is listed; once ticked, its meeting is scheduled too.
    QCheckBox* accountCalendar = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (QCheckBox* toggle : settings->findChildren<QCheckBox*>()) {
                if (toggle->isVisible() && toggle->text() == FakeGoogle::calendarTitle)
                    accountCalendar = toggle;
            }
            return accountCalendar != nullptr;
        },
        patience));
    if (!accountCalendar->isChecked())
        QTest::mouseClick(accountCalendar, Qt::LeftButton, {}, QPoint(8, accountCalendar->height() / 2));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return program.upcomingTitles()
                   == QStringList{FakeGoogle::meetingTitle, QStringLiteral("Dentist"), QStringLiteral("Design review")};
        },
        patience))
        << program.upcomingTitles().join(u',').toStdString();
    shoot(settings, QStringLiteral("new-user-reachable-5-settings-calendars-connected"));
    EXPECT_GE(program.google.eventRequests, 1);
    EXPECT_TRUE(program.google.unexpected.isEmpty()) << program.google.unexpected.join(u'\n').toStdString();
}

TEST_F(NewUserOnDisplay, CalendarServiceHiddenAtFirst)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QUORVANE_TEST_HIDDEN_SERVICES")) << "new-user.sh hides the service";
    NewUserProgram program;
    program.launch();
    EXPECT_EQ(program.model->authorizationState(), CalendarAuthorizationState::restricted);
    EXPECT_FALSE(program.model->hasUsableCalendarSource());
    expectWelcome(program, QStringLiteral("new-user-hidden-1-welcome"));

    click(QStringLiteral("Continue"));
    ASSERT_TRUE(processEventsUntil([&] { return program.step() == OnboardingStep::access; }, patience));
    shoot(program.onboardingWindow(), QStringLiteral("new-user-hidden-2-access-unreachable"));

    // Checking again while the service is still out of reach stays on the page.
    click(QStringLiteral("Check Again"));
    ASSERT_TRUE(processEventsUntil([&] { return !program.onboarding()->controller().isWorking(); }, patience));
    EXPECT_EQ(program.step(), OnboardingStep::access);

    revealCalendarService();
    click(QStringLiteral("Check Again"));
    expectLocalCalendarsListed(program);
    EXPECT_EQ(program.model->authorizationState(), CalendarAuthorizationState::fullAccess);

    // With "Family" unticked, only the meeting in "Work" is scheduled.
    const qsizetype ticked = program.onboarding()->controller().selectedCalendarIdentifiers().size();
    for (QCheckBox* toggle : program.onboardingWindow()->findChildren<QCheckBox*>()) {
        if (toggle->text() == QStringLiteral("Family"))
            QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    }
    ASSERT_TRUE(processEventsUntil(
        [&] { return program.onboarding()->controller().selectedCalendarIdentifiers().size() == ticked - 1; },
        patience));
    shoot(program.onboardingWindow(), QStringLiteral("new-user-hidden-3-calendars"));

    finishAndExpectScheduling(program, {QStringLiteral("Design review")}, QStringLiteral("new-user-hidden-4-complete"));
}

} // namespace
} // namespace quorvane
