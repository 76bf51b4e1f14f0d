#include "app/AppDelegate.h"
#include "app/AppLink.h"
#include "app/AppModelCalendarSetup.h"
#include "app/AppModelHarness.h"
#include "app/AppWindowContent.h"
#include "app/LaunchAtLoginController.h"
#include "app/StatusMenuModel.h"
#include "platform/DesktopOpenError.h"
#include "platform/DesktopWorkspace.h"
#include "support/StaticLoginItem.h"
#include "support/StubLaunchers.h"
#include "windows/AboutView.h"
#include "windows/CalendarSettings.h"
#include "windows/OAuthConnectionController.h"
#include "windows/OAuthConnectionView.h"
#include "windows/OnboardingController.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The program's windows over a model whose desktop opens nothing: no browser, no calendar
// program, no online-accounts settings.
struct Desktop {
    Desktop()
    {
        harness.workspace->opensAnything = false;
        harness.workspace->hasOnlineAccounts = false;
        harness.model();
        content.setInformationSource(&Desktop::information);
    }

    // An information dictionary with every product link.
    static QVariantMap information()
    {
        QVariantMap info;
        for (const AppLink link :
             {AppLink::website, AppLink::privacy, AppLink::terms, AppLink::support, AppLink::update})
            info.insert(infoDictionaryKey(link), address(link).toString());
        return info;
    }

    static QUrl address(AppLink link)
    {
        return QUrl(QStringLiteral("https://%1/%2").arg(productWebHost(), infoDictionaryKey(link)));
    }

    // The tray menu's lines, as they would be drawn now.
    // The menu's lines as the user reads them: the error line, shown in several rows, is one.
    QStringList menuLines()
    {
        QStringList lines;
        bool inErrorLine = false;
        for (const StatusMenuItem& item : StatusMenuModel::build(AppDelegate::menuState(harness.model()), harness.now,
                                                                 QLocale::c(), QTimeZone::utc())) {
            const bool continues = inErrorLine && item.action == StatusMenuCommand::none && item.submenu.isEmpty()
                                   && item.icon.isEmpty() && !item.title.isEmpty();
            if (continues)
                lines.last() += QLatin1Char(' ') + item.title;
            else
                lines << item.title;
            inErrorLine = continues || item.icon == QStringLiteral("exclamationmark.triangle.fill");
        }
        return lines;
    }

    AppModelHarness harness;
    LaunchAtLoginController launchAtLogin{std::make_shared<StaticLoginItem>()};
    AppWindowContent content{harness.model(),        harness.settingsStore,
                             harness.exclusionStore, QStringLiteral("/tmp/preferences.sqlite3"),
                             launchAtLogin,          harness.workspace};
};

// The texts a window shows now.
QStringList shownTexts(const QWidget& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

QAbstractButton* buttonTitled(const QWidget& window, const QString& title)
{
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&window) && button->text() == title)
            return button;
    return nullptr;
}

MeetingOccurrence meetingWithLink(const QString& link)
{
    MeetingOccurrence made = meetingAt("m", Date(700'000'000.0));
    made.meetingURL = QUrl(link);
    return made;
}

QStringList clickInAbout(Desktop& desktop, const QString& title)
{
    std::unique_ptr<QWidget> about(desktop.content.makeAbout());
    about->show();
    QAbstractButton* link = buttonTitled(*about, title);
    if (!link)
        return {};
    link->click();
    return shownTexts(*about);
}

} // namespace

// Whatever the user asks the program to open, on a desktop where it does not open: the failure is
// said where the user is looking, naming what did not open, so that it can be opened by hand.
namespace {

struct WhereTheUserLooks {
    const char* entryPoint;
    // What must be said.
    QString failure;
    // Uses the entry point; answers the texts shown where the user looks then.
    std::function<QStringList(Desktop&)> use;
    // Whether the windows' pages say it too: only a failure of a page's own button.
    bool onPages = false;
};

QStringList joinOnTheAlert(Desktop& desktop, const MeetingOccurrence& meeting)
{
    AppModelHarness& harness = desktop.harness;
    const AlertBatch batch = batchOf({meeting}, harness.now);
    harness.scheduler->batches = {batch};
    harness.send(AlertSchedulerEvent::alertsDue(batch));
    harness.alert->choose(FullScreenAlertAction::join(meeting));
    processEventsUntil([&] { return harness.alert->failure.has_value(); }, 30000);
    // Not acknowledged: the meeting stays on the alert, to join, snooze or dismiss.
    EXPECT_TRUE(harness.scheduler->acknowledged.isEmpty());
    EXPECT_EQ(harness.alert->presentedMeetings(), QList<MeetingOccurrence>{meeting});
    return QStringList{harness.alert->failure.value_or(QString())};
}

QStringList openSetupInstructions(Desktop& desktop)
{
    AppModelCalendarSetup setup(desktop.harness.model());
    OAuthConnectionView sheet(setup, {RemoteCalendarProviderKind::google, QString(), false});
    sheet.show();
    if (QAbstractButton* link = buttonTitled(sheet, QStringLiteral("Open setup instructions")))
        link->click();
    return shownTexts(sheet);
}

QStringList openCalendarFromOnboarding(Desktop& desktop)
{
    runTask(desktop.harness.model().reload());
    std::unique_ptr<QWidget> widget(desktop.content.makeOnboarding([] {}));
    auto* onboarding = qobject_cast<OnboardingView*>(widget.get());
    if (!onboarding)
        return QStringList{};
    onboarding->show();
    onboarding->controller().continueFromWelcome();
    onboarding->controller().continueAfterAccess();
    // The page's buttons show once the page is drawn.
    processEventsUntil([&] { return buttonTitled(*onboarding, QStringLiteral("Open Calendar")); }, 30000);
    QAbstractButton* open = buttonTitled(*onboarding, QStringLiteral("Open Calendar"));
    if (!open)
        return QStringList{};
    open->click();
    // The page is drawn anew once the click has returned.
    processEventsUntil(
        [&] { return shownTexts(*onboarding).contains(DesktopOpenError::calendarApplicationNotStarted().message()); },
        30000);
    return shownTexts(*onboarding);
}

std::vector<WhereTheUserLooks> everyEntryPointThatOpensSomething()
{
    using Row = WhereTheUserLooks;
    const MeetingOccurrence meeting = meetingWithLink(QStringLiteral("https://meet.example.com/abc-defg-hij?pwd=1"));
    const QString meetingFailure = DesktopOpenError::webAddressNotOpened(*meeting.meetingURL).message();
    const auto aboutRow = [](const char* title, AppLink link) {
        return Row{.entryPoint = title,
                   .failure = DesktopOpenError::webAddressNotOpened(Desktop::address(link)).message(),
                   .use = [title](Desktop& desktop) { return clickInAbout(desktop, QString::fromUtf8(title)); }};
    };
    return {
        {.entryPoint = "Join on the alert",
         .failure = meetingFailure,
         .use = [meeting](Desktop& desktop) { return joinOnTheAlert(desktop, meeting); }},
        {.entryPoint = "Join in the tray menu",
         .failure = meetingFailure,
         .use =
             [meeting](Desktop& desktop) {
                 AppModel& model = desktop.harness.model();
                 runTask(AppDelegate::toldAsMenuFailure(&model, model.join(meeting)));
                 EXPECT_TRUE(desktop.harness.scheduler->acknowledged.isEmpty());
                 return desktop.menuLines();
             }},
        {.entryPoint = "Check for Updates",
         .failure = DesktopOpenError::webAddressNotOpened(Desktop::address(AppLink::update)).message(),
         .use =
             [](Desktop& desktop) {
                 AppModel& model = desktop.harness.model();
                 runTask(AppDelegate::toldAsMenuFailure(&model, model.openUpdatePage(Desktop::information())));
                 return desktop.menuLines();
             }},
        aboutRow("Website", AppLink::website),
        aboutRow("Privacy", AppLink::privacy),
        aboutRow("Terms", AppLink::terms),
        aboutRow("Support", AppLink::support),
        aboutRow("Updates", AppLink::update),
        {.entryPoint = "Open setup instructions",
         .failure = DesktopOpenError::webAddressNotOpened(
                        OAuthConnectionController::setupInstructionsURL(RemoteCalendarProviderKind::google))
                        .message(),
         .use = openSetupInstructions},
        {.entryPoint = "Open Calendar",
         .failure = DesktopOpenError::calendarApplicationNotStarted().message(),
         .use = openCalendarFromOnboarding,
         .onPages = true},
    };
}

} // namespace

TEST(AppModelLinks, WhatDoesNotOpenIsSaidWhereTheUserLooks)
{
    for (const WhereTheUserLooks& row : everyEntryPointThatOpensSomething()) {
        SCOPED_TRACE(row.entryPoint);
        Desktop desktop;
        const QStringList shown = row.use(desktop);
        EXPECT_TRUE(shown.contains(row.failure)) << shown.join(QStringLiteral(" | ")).toStdString();
    }
}

// A failure is said where it was asked for and not again on the pages of the windows: the
// Calendars page leaves out what the tray menu, the alert, the About window or the sign-in sheet
// told, and shows the failure of a page's own button.
TEST(AppModelLinks, APageSaysOnlyWhatItsOwnButtonsFailedAt)
{
    for (const WhereTheUserLooks& row : everyEntryPointThatOpensSomething()) {
        SCOPED_TRACE(row.entryPoint);
        Desktop desktop;
        row.use(desktop);
        AppModelCalendarSetup setup(desktop.harness.model());
        CalendarSettings page(setup);
        page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownTexts(page).contains(row.failure), row.onPages)
            << shownTexts(page).join(QStringLiteral(" | ")).toStdString();
    }
}

// The tray menu's report of an address that did not open, with its row that copies the address,
// lasts as long as what it reports: an address that opens afterwards (whatever kept it from
// opening has passed), a dismissal, a refresh or a newer failure ends it.
TEST(AppModelLinks, TheMenusReportOfAnUnopenedAddressGoesWhenItIsOver)
{
    MeetingOccurrence meeting = meetingAt("m", Date(700'000'000.0));
    meeting.meetingURL = QUrl(QStringLiteral("https://meet.example.com/abc-defg-hij?pwd=1&x=2"));
    const QString failure = DesktopOpenError::webAddressNotOpened(*meeting.meetingURL).message();
    struct Row {
        const char* name;
        std::function<void(Desktop&)> end;
    };
    const Row rows[] = {
        {"an address that opens",
         [](Desktop& desktop) {
             desktop.harness.workspace->opensAnything = true;
             desktop.harness.model().openUpdatePage(Desktop::information());
         }},
        {"the line dismissed", [](Desktop& desktop) { desktop.harness.model().dismissLastError(); }},
        {"a refresh", [](Desktop& desktop) { runTask(desktop.harness.model().refresh()); }},
        {"a newer failure", [](Desktop& desktop) { desktop.harness.model().openCalendarApplication(); }},
    };
    const auto copyRow = [](Desktop& desktop) -> std::optional<QString> {
        for (const StatusMenuItem& item : StatusMenuModel::build(AppDelegate::menuState(desktop.harness.model()),
                                                                 desktop.harness.now, QLocale::c(), QTimeZone::utc()))
            if (item.action == StatusMenuCommand::copyAddress)
                return item.address;
        return std::nullopt;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Desktop desktop;
        runTask(desktop.harness.model().join(meeting));
        ASSERT_TRUE(desktop.menuLines().contains(failure));
        EXPECT_EQ(copyRow(desktop), meeting.meetingURL->toString());
        row.end(desktop);
        EXPECT_FALSE(desktop.menuLines().contains(failure));
        EXPECT_EQ(copyRow(desktop), std::nullopt);
    }
}

// "Manage…"/"Open Settings…" on the Desktop Calendar card, on a desktop without online-accounts
// settings: the error line says what the user can do in the card's state, and the keyboard stays
// on the button, drawn anew with the error line.
TEST(AppModelLinks, DesktopCalendarActionWithoutOnlineAccountsSaysWhatToDo)
{
    const struct {
        CalendarAuthorizationState state;
        const char* button;
        QString says;
    } rows[] = {
        {CalendarAuthorizationState::fullAccess, "Manage…",
         QStringLiteral("This desktop has no Online Accounts settings to open. Add or remove the desktop's calendars "
                        "in its calendar application.")},
        {CalendarAuthorizationState::denied, "Open Settings…",
         QStringLiteral("This desktop has no Online Accounts settings to open. Make sure the desktop calendar service "
                        "is running, or connect a calendar account.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        Desktop desktop;
        desktop.harness.source->inner->state = row.state;
        runTask(desktop.harness.model().reload());
        SettingsNavigation navigation{SettingsSection::calendars};
        std::unique_ptr<QWidget> window(desktop.content.makeSettings(navigation));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 30000));
        const QString title = QString::fromUtf8(row.button);
        ASSERT_TRUE(processEventsUntil([&] { return buttonTitled(*window, title); }, 30000));
        buttonTitled(*window, title)->setFocus(Qt::TabFocusReason);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(processEventsUntil([&] { return shownTexts(*window).contains(row.says); }, 30000));
        ASSERT_TRUE(
            processEventsUntil([&] { return QApplication::focusWidget() == buttonTitled(*window, title); }, 30000));
        const auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(), title);
        EXPECT_TRUE(focused->isVisible());
    }
}

// Join on the alert and in the tray menu, "Check for Updates…", "Open Calendar" and the
// online-accounts settings, through the desktop's own launchers: one that starts and then fails
// has not opened anything, and that is said as when no launcher is found (on the alert, which
// keeps the meeting open, with the whole address); one that exits with 0, or stays in the
// foreground, has opened it, and a meeting joined so is acknowledged.
namespace {

struct Seen {
    QString said;
    bool acknowledged = false;
};

struct EntryPoint {
    const char* name;
    const char* program;
    // What is said when it does not open.
    QString failure;
    std::function<Seen(AppModelHarness&)> use;
};

Seen joinOnTheAlertThroughTheLauncher(AppModelHarness& harness, const MeetingOccurrence& meeting)
{
    const AlertBatch batch = batchOf({meeting}, harness.now);
    harness.scheduler->batches = {batch};
    harness.send(AlertSchedulerEvent::alertsDue(batch));
    harness.alert->choose(FullScreenAlertAction::join(meeting));
    processEventsUntil(
        [&] { return harness.alert->failure.has_value() || !harness.scheduler->acknowledged.isEmpty(); });
    if (harness.alert->failure)
        // The meeting stays on the alert, to join, snooze or dismiss.
        EXPECT_EQ(harness.alert->presentedMeetings(), QList<MeetingOccurrence>{meeting});
    return Seen{harness.alert->failure.value_or(QString()), !harness.scheduler->acknowledged.isEmpty()};
}

std::vector<EntryPoint> entryPointsThroughALauncher()
{
    const MeetingOccurrence meeting =
        meetingWithLink(QStringLiteral("https://meet.example.com/abc-defg-hij?pwd=1&x=%C3%A9"));
    const QString meetingFailure = DesktopOpenError::webAddressNotOpened(*meeting.meetingURL).message();
    const auto saidInMenu = [](AppModelHarness& harness) {
        return Seen{harness.model().lastError().value_or(QString()), !harness.scheduler->acknowledged.isEmpty()};
    };
    return {
        {"Join on the alert", "xdg-open", meetingFailure,
         [meeting](AppModelHarness& harness) { return joinOnTheAlertThroughTheLauncher(harness, meeting); }},
        {"Join in the tray menu", "xdg-open", meetingFailure,
         [meeting, saidInMenu](AppModelHarness& harness) {
             runTask(harness.model().join(meeting));
             return saidInMenu(harness);
         }},
        {"Check for Updates", "xdg-open",
         DesktopOpenError::webAddressNotOpened(Desktop::address(AppLink::update)).message(),
         [saidInMenu](AppModelHarness& harness) {
             runTask(harness.model().openUpdatePage(Desktop::information()));
             return saidInMenu(harness);
         }},
        {"Open Calendar", "gnome-calendar", DesktopOpenError::calendarApplicationNotStarted().message(),
         [saidInMenu](AppModelHarness& harness) {
             runTask(harness.model().openCalendarApplication());
             return saidInMenu(harness);
         }},
        {"Open Settings", "gnome-control-center",
         QStringLiteral("This desktop has no Online Accounts settings to open. Make sure the desktop calendar service "
                        "is running, or connect a calendar account."),
         [saidInMenu](AppModelHarness& harness) {
             runTask(harness.model().openCalendarPrivacySettings());
             return saidInMenu(harness);
         }},
    };
}

struct LauncherCase {
    const char* name;
    Launcher launcher;
    bool opens;
};

std::vector<LauncherCase> launchersThatFailOrOpen()
{
    return {
        {"exits with 4 after starting", Launcher::exitsFour, false},
        {"crashes", Launcher::crashes, false},
        {"exits with 0", Launcher::exitsZero, true},
        {"stays in the foreground", Launcher::keepsRunning, true},
    };
}

} // namespace

TEST(AppModelLinks, ALauncherThatStartsAndThenFailsIsSaid)
{
    for (const EntryPoint& entryPoint : entryPointsThroughALauncher()) {
        for (const LauncherCase& launcher : launchersThatFailOrOpen()) {
            SCOPED_TRACE(std::string(entryPoint.name) + ", the launcher " + launcher.name);
            StubLaunchers stubs;
            stubs.install(QString::fromLatin1(entryPoint.program), launcher.launcher);
            AppModelHarness harness;
            // Only the launcher that stays is waited for to the end; the others are judged by
            // their exit, however slow the machine.
            harness.otherWorkspace =
                std::make_shared<DesktopWorkspace>(launcher.launcher == Launcher::keepsRunning ? 300ms : 60'000ms);
            const Seen seen = entryPoint.use(harness);
            EXPECT_EQ(seen.said, launcher.opens ? QString() : entryPoint.failure);
            if (QByteArray(entryPoint.name).startsWith("Join"))
                EXPECT_EQ(seen.acknowledged, launcher.opens);
        }
    }
}
