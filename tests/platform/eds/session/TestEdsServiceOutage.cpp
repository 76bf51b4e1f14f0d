// The desktop calendar service gone: every operation of the local source fails with the store's
// typed error rather than answering an empty success, a calendar that cannot be opened names
// itself, and the store reaches the service again by itself once it can be started.

#include "EdsOutageBus.h"
#include "EdsTestCalendar.h"

#include "calendar/CalendarRepository.h"
#include "calendar/CompositeCalendarRepository.h"
#include "calendar/StaticRemoteCalendarBackendProvider.h"
#include "platform/CalendarStoreUnavailableError.h"
#include "platform/eds/EdsCalendarStore.h"

#include "support/RunTask.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::processEventsUntil;
using testing::runTask;
using namespace std::chrono_literals;

// Short pauses between the store's attempts to reach the service again, so that recovery falls
// within processEventsUntil's patience.
constexpr EdsCalendarStore::Reattaching quickTries{50ms, 200ms};

// Starts at 00:00 UTC on 6 May 2030 and spans 7 × 86,400 seconds, so it holds the Standup at 09:00
// on 7 May.
DateInterval mayWeek()
{
    const Date start = Date::fromDateTime(QDateTime(QDate(2030, 5, 6), QTime(0, 0), QTimeZone::utc()));
    return DateInterval{start, start.addingTimeInterval(7 * 86'400)};
}

// The backend name is set on the source before it is committed. Only a local calendar gets a
// client and the Standup event, whose UID includes the calendar's uid so that it is unique. Any
// other backend name is committed without a client, which is how a calendar that cannot be opened
// is made.
QCoro::Task<EdsTestCalendar> calendarWithAMeeting(QString title, QString backend = QStringLiteral("local"))
{
    auto registry = co_await testing::connectRegistry();
    auto source = EdsTestCalendar::newSource(testing::uniqueTitle(title), QStringLiteral("#3465a4"));
    auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), backend.toUtf8().constData());
    EdsTestCalendar calendar;
    calendar.registry = registry;
    calendar.source = co_await testing::commitSource(registry, source);
    if (backend == QLatin1String("local")) {
        calendar.client = co_await EdsTestCalendar::connect(calendar.source);
        co_await calendar.add(QStringLiteral("BEGIN:VEVENT\r\nDTSTAMP:20300101T000000Z\r\nUID:outage-%1\r\n"
                                             "DTSTART:20300507T090000Z\r\nDTEND:20300507T093000Z\r\n"
                                             "SUMMARY:Standup\r\nEND:VEVENT\r\n")
                                  .arg(calendar.uid()));
    }
    co_return calendar;
}

// Returns the store's typed error if the operation throws one, nullopt if it completes; any other
// exception propagates to the test.
template<class Operation>
std::optional<CalendarStoreUnavailableError> failureOf(Operation operation)
{
    try {
        operation();
    } catch (const CalendarStoreUnavailableError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(EdsServiceOutage, EveryOperationOfTheLocalSourceFailsWhileTheServiceIsGone)
{
    testing::EdsOutageBus bus;
    ASSERT_TRUE(bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const auto calendar = runTask(calendarWithAMeeting(QStringLiteral("Outage")));
    auto store = std::make_shared<EdsCalendarStore>(quickTries);
    CalendarRepository repository(store);
    // A listing while the service runs gives the baseline, plus the identity and selection that
    // the operations below ask about.
    const auto occurrences = runTask(repository.occurrences(mayWeek(), std::nullopt));
    ASSERT_EQ(occurrences.size(), 1);
    const MeetingIdentity identity = occurrences.first().identity;
    const CalendarSelectionRecord selection = CalendarSelectionRecord::forCalendar(occurrences.first().calendar);

    // Startability is turned off before the service is ended, so that nothing brings it back
    // before the failures are checked.
    bus.setStartable(false);
    bus.endService();
    // Access stands: the service was there and is away, not missing.
    EXPECT_EQ(runTask(repository.authorizationState()), CalendarAuthorizationState::fullAccess);
    // Each operation is wrapped in a lambda so failureOf can run it, and the name is used as a
    // SCOPED_TRACE label when it fails.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"list", [&] { runTask(repository.calendarGroups()); }},
        {"occurrences", [&] { runTask(repository.occurrences(mayWeek(), std::nullopt)); }},
        {"occurrences of one calendar",
         [&] { runTask(repository.occurrences(mayWeek(), QSet<QString>{selection.calendarIdentifier})); }},
        {"selection resolution", [&] { runTask(repository.resolveCalendarSelections(QList{selection})); }},
        {"reconciliation",
         [&] { runTask(repository.reconcile({CalendarReconciliationRecord::persistentIdentity(identity)})); }},
        {"identities", [&] { runTask(repository.resolvePersistentIdentities({identity})); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        const auto failure = failureOf(operation);
        // An operation that returns a result, including an empty one, stops the test here.
        ASSERT_TRUE(failure.has_value()) << "answered instead of failing";
        EXPECT_EQ(*failure, CalendarStoreUnavailableError::serviceUnreachable());
    }

    // The composite says so as the desktop calendar's health, in words for the user.
    CompositeCalendarRepository composite(std::make_shared<CalendarRepository>(store),
                                          std::make_shared<StaticRemoteCalendarBackendProvider>());
    // The composite must also fail rather than answer with an empty list, and only then is its
    // health issue read.
    EXPECT_TRUE(failureOf([&] { runTask(composite.occurrences(mayWeek(), std::nullopt)); }).has_value());
    const auto issues = runTask(composite.sourceHealthIssues());
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().id(), QStringLiteral("local"));
    EXPECT_EQ(issues.first().message, CalendarStoreUnavailableError::serviceUnreachable().message());

    // Startable again: the store's own tries bring the service back while anybody watches, and
    // its meetings are there again, without anybody else asking.
    int told = 0;
    // An observer is registered because the store only tries to reach the service again while
    // somebody watches.
    const auto token = store->addChangeObserver([&] { ++told; });
    bus.setStartable(true);
    // Waits both for a change notice and for the service to be running, since either may come
    // first.
    EXPECT_TRUE(processEventsUntil([&] { return told > 0 && testing::EdsOutageBus::isServiceRunning(); }));
    // After recovery the same occurrences come back as before the outage, compared element by
    // element.
    EXPECT_EQ(runTask(repository.occurrences(mayWeek(), std::nullopt)), occurrences);
    store->removeChangeObserver(token);
}

// One calendar whose backend cannot be opened fails the listing under its own name while the
// others open; watching it is tried again, at growing pauses.
TEST(EdsServiceOutage, ACalendarThatCannotBeOpenedFailsTheListingUnderItsName)
{
    testing::EdsOutageBus bus;
    ASSERT_TRUE(bus.isUp()) << "each test over a bus of its own runs in a process of its own, as ctest runs it";
    const auto healthy = runTask(calendarWithAMeeting(QStringLiteral("Healthy")));
    const auto broken = runTask(calendarWithAMeeting(QStringLiteral("Broken"), QStringLiteral("quorvane-missing")));
    auto store = std::make_shared<EdsCalendarStore>(quickTries);
    // A do-nothing observer, so the store watches its calendars and tries the broken one again.
    const auto token = store->addChangeObserver([] {});

    const auto calendars = runTask(store->eventCalendars());
    QList<CalendarStoreCalendar> both;
    for (const auto& calendar : calendars) {
        if (calendar.identifier == healthy.uid() || calendar.identifier == broken.uid())
            both.append(calendar);
    }
    // Both test calendars are picked out of everything in the store.
    ASSERT_EQ(both.size(), 2) << "a calendar that cannot be opened is still listed, so that it can be unticked";
    // The display name is read from the source, since the error must name the calendar as the user
    // sees it.
    const QString brokenTitle = QString::fromUtf8(e_source_get_display_name(broken.source.get()));
    const auto failure = failureOf([&] { runTask(store->events(mayWeek(), both)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, CalendarStoreUnavailableError::calendarUnavailable(broken.uid(), brokenTitle));
    EXPECT_TRUE(failure->message().contains(brokenTitle));
    // The failed open must start the store's attempts to reach the calendar again.
    EXPECT_TRUE(processEventsUntil([&] { return store->isReattaching(); }));
    // Asked alone, the healthy calendar answers.
    const QList<CalendarStoreCalendar> healthyOnly{both.first().identifier == healthy.uid() ? both.first()
                                                                                            : both.last()};
    EXPECT_EQ(runTask(store->events(mayWeek(), healthyOnly)).size(), 1);
    store->removeChangeObserver(token);
}

} // namespace
} // namespace quorvane
