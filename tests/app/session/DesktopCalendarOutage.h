#pragma once

// The program's calendar side in a private session whose desktop calendar service the test can
// take away: the real calendar store, the composite source, the scheduler on a manual clock, the
// application model, the tray's state and the Calendars page's card over them. The store tries to
// reach the service again at short pauses, so that a spell of minutes on the manual clock takes
// seconds.

#include "SessionModel.h"
#include "platform/eds/session/EdsOutageBus.h"
#include "platform/eds/session/EdsTestCalendar.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/AppModelCalendarSetup.h"
#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "calendar/StaticRemoteCalendarBackendProvider.h"
#include "platform/InMemoryPreferenceStore.h"
#include "platform/eds/EdsCalendarStore.h"
#include "records/CancellationToken.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "windows/CalendarSettingsController.h"
#include "windows/RemoteCalendarAccountsController.h"

#include "support/FakeAlertPresenter.h"
#include "support/FakeAppServices.h"
#include "support/FakeCalendarSources.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace quorvane::testing {

// A new local calendar with one meeting, written through a registry and client of the test's own.
inline QCoro::Task<EdsTestCalendar> calendarWithMeeting(QString title, QString uid, Date start)
{
    auto registry = co_await connectRegistry();
    auto calendar =
        co_await EdsTestCalendar::create(registry, uniqueTitle(QStringLiteral("Outage")), QStringLiteral("#3465a4"));
    co_await calendar.add(meetingText(uid, start, title));
    co_return calendar;
}

struct DesktopCalendarOutage {
    // First: from here on the process's session bus is the test's own.
    EdsOutageBus bus;
    // Whole seconds, so that the calendar's times and the clock's agree exactly.
    const Date start{std::floor(Date::now().timeIntervalSinceReferenceDate())};
    SessionStores stores{0};
    std::shared_ptr<ManualAlertTimerScheduler> clock = std::make_shared<ManualAlertTimerScheduler>(start);
    std::shared_ptr<EdsCalendarStore> store = std::make_shared<EdsCalendarStore>(
        EdsCalendarStore::Reattaching{std::chrono::milliseconds(100), std::chrono::milliseconds(400)});
    // The connected accounts' calendars, none until a test connects one.
    std::shared_ptr<FakeRemoteCalendarBackendProvider> accountBackends =
        std::make_shared<FakeRemoteCalendarBackendProvider>();
    std::shared_ptr<CompositeCalendarRepository> source =
        std::make_shared<CompositeCalendarRepository>(std::make_shared<CalendarRepository>(store), accountBackends);
    std::shared_ptr<FakeAccountCoordinator> coordinator = std::make_shared<FakeAccountCoordinator>();
    std::shared_ptr<AlertScheduler> scheduler = std::make_shared<AlertScheduler>(
        source, stores.settingsStore, stores.exclusionStore, stores.deliveryStore, clock);
    std::shared_ptr<FakeAlertPresenter> alert = std::make_shared<FakeAlertPresenter>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppModelCalendarSetup> setup;
    std::unique_ptr<RemoteCalendarAccountsController> accounts;
    std::unique_ptr<CalendarSettingsController> calendarsPage;

    DesktopCalendarOutage()
    {
        AppModel::Services services = sessionServices(stores, source, scheduler, alert, clock);
        services.remoteAccountCoordinator = coordinator;
        services.oauthAuthorizer = std::make_shared<FakeOAuthAuthorizer>();
        services.oauthTokenClient = std::make_shared<FakeOAuthTokenClient>();
        model = std::make_unique<AppModel>(std::move(services));
        followScheduler(*scheduler, *model);
        setup = std::make_unique<AppModelCalendarSetup>(*model);
        accounts = std::make_unique<RemoteCalendarAccountsController>(*setup);
        calendarsPage = std::make_unique<CalendarSettingsController>(*setup);
    }

    ~DesktopCalendarOutage() { scheduler->stop(); }

    // A new calendar with one meeting `secondsAhead` after the start.
    EdsTestCalendar addMeeting(const QString& title, const QString& uid, double secondsAhead)
    {
        return runTask(calendarWithMeeting(title, uid, start.addingTimeInterval(secondsAhead)));
    }

    // Starts the model and waits for its first pass to list the meeting titled `title`.
    bool startListing(const QString& title)
    {
        runTask(model->start());
        return processEventsUntil([&] { return lists(title) && !model->isRefreshing(); });
    }

    bool lists(const QString& title) const
    {
        const auto upcoming = model->upcoming();
        return std::any_of(upcoming.begin(), upcoming.end(),
                           [&](const auto& meeting) { return meeting.title == title; });
    }

    // The tray menu's state section: its lines and commands before the first separator.
    QStringList trayState() const
    {
        QStringList titles;
        const auto items =
            StatusMenuModel::build(AppDelegate::menuState(*model), clock->now(), QLocale::c(), QTimeZone::utc());
        for (const StatusMenuItem& item : items) {
            if (item.kind == StatusMenuItem::Kind::separator)
                break;
            titles.append(item.title);
        }
        return titles;
    }

    bool saysSourcesFailing() const
    {
        const QStringList state = trayState();
        return state.contains(QStringLiteral("Some calendar sources could not sync"))
               && state.contains(QStringLiteral("Review Calendar Sources…"));
    }

    QString cardStatus() const { return accounts->calendarAppPresentation().status; }

    // A failure line of the tray's state section: a row of the error line.
    bool trayTellsFailure() const
    {
        const QStringList state = trayState();
        return std::any_of(state.begin(), state.end(),
                           [](const QString& row) { return row.startsWith(QStringLiteral("Unable to")); });
    }

    // Connects an account with one calendar without meetings, as the user does on the Calendars
    // page; true when the model says it connected.
    bool connectAccount(const RemoteCalendarAccountMetadata& account)
    {
        coordinator->accountToConnect = account;
        coordinator->duringConnect = [this, account] {
            auto backend = std::make_shared<FakeRemoteCalendarBackend>(account);
            backend->groups = {
                RemoteCalendarGroup(QStringLiteral("primary-source"), account.displayLabel(),
                                    {RemoteCalendarDescriptor(QStringLiteral("primary"), QStringLiteral("Team"),
                                                              std::nullopt, false, true)})};
            accountBackends->backendList = {backend};
        };
        return runTask(model->connectRemoteProvider(RemoteCalendarProviderKind::google, QStringLiteral("client"),
                                                    CancellationToken()));
    }

    bool listsCalendar(const QString& calendarUid) const
    {
        const auto groups = model->calendarGroups();
        return std::any_of(groups.begin(), groups.end(), [&](const CalendarGroup& group) {
            return std::any_of(group.calendars.begin(), group.calendars.end(),
                               [&](const auto& calendar) { return calendar.identifier == calendarUid; });
        });
    }

    // How many times a meeting titled `title` was put on screen.
    int timesShown(const QString& title) const
    {
        const auto titled = [&](const auto& meeting) { return meeting.title == title; };
        int shown = 0;
        for (const auto& presentation : alert->presentations) {
            // The open alert drawn anew by a later pass is the same alert on the screen.
            if (std::none_of(presentation.onScreenBefore.begin(), presentation.onScreenBefore.end(), titled))
                shown += std::count_if(presentation.meetings.begin(), presentation.meetings.end(), titled);
        }
        return shown;
    }

    // Answers an open alert as the user would, so that showing it again would count again.
    void dismissOpenAlert()
    {
        const auto meetings = alert->presentedMeetings();
        if (meetings.isEmpty())
            return;
        QList<MeetingIdentity> identities;
        for (const auto& meeting : meetings)
            identities.append(meeting.identity);
        alert->choose(FullScreenAlertAction::dismiss(identities));
        processEventsUntil([&] { return !alert->isPresenting() && scheduler->activeBatches().isEmpty(); });
    }

    // Moves the manual clock to `seconds` after the start in steps of five seconds, letting each
    // pass that falls due on the way finish.
    void advanceTo(double seconds)
    {
        while (clock->now() < start.addingTimeInterval(seconds)) {
            const double left = start.addingTimeInterval(seconds).timeIntervalSince(clock->now());
            clock->advance(std::min(5.0, left));
            processEventsUntil([&] { return !model->isRefreshing(); });
            drainEvents();
        }
    }
};

// Takes the meeting out of the calendar's file while the service is away, as another program
// syncing the calendar would; the service reads the file afresh when it starts.
inline bool removeFromCalendarFile(const QString& calendarUid, const QString& meetingUid)
{
    QFile file(QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/evolution/calendar/") + calendarUid
               + QStringLiteral("/calendar.ics"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QRegularExpression event(QStringLiteral("BEGIN:VEVENT\r?\n(?:(?!END:VEVENT).)*UID:%1\r?\n.*?END:VEVENT\r?\n")
                                       .arg(QRegularExpression::escape(meetingUid)),
                                   QRegularExpression::DotMatchesEverythingOption);
    const qsizetype before = text.size();
    text.remove(event);
    if (text.size() == before || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    return true;
}

} // namespace quorvane::testing
