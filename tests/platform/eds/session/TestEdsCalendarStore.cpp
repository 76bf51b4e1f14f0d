#include "EdsWeekFixture.h"

#include "platform/eds/EdsCalendarConnection.h"
#include "platform/eds/EdsCalendarStore.h"

#include "support/RunTask.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::event;
using testing::Fixture;
using testing::localMidnight;
using testing::makeFixture;
using testing::runTask;
using testing::utc;
using testing::week;

QList<CalendarStoreEvent> eventsWithUid(const QList<CalendarStoreEvent>& events, const QString& uid)
{
    QList<CalendarStoreEvent> matching;
    for (const auto& event : events) {
        if (event.calendarItemExternalIdentifier == uid)
            matching.append(event);
    }
    std::sort(matching.begin(), matching.end(),
              [](const auto& a, const auto& b) { return *a.startDate < *b.startDate; });
    return matching;
}

TEST(EdsCalendarStore, ReachableStoreIsFullAccessAndGrantsTheRequest)
{
    EdsCalendarStore store;
    EXPECT_EQ(runTask(store.authorizationStatus()), CalendarStoreAuthorizationStatus::fullAccess);
    EXPECT_TRUE(runTask(store.requestFullAccess()));
    EXPECT_EQ(runTask(store.authorizationStatus()), CalendarStoreAuthorizationStatus::fullAccess);
}

TEST(EdsCalendarStore, ListsTheCalendarUnderItsSourceWithItsColour)
{
    auto registry = runTask(testing::connectRegistry());
    const QString title = testing::uniqueTitle(QStringLiteral("Family"));
    auto calendar = runTask(EdsTestCalendar::create(registry, title, QStringLiteral("#ff8000")));

    EdsCalendarStore store;
    runTask(store.refreshSourcesIfNecessary());
    const auto calendars = runTask(store.eventCalendars());
    const auto found =
        std::find_if(calendars.begin(), calendars.end(), [&](const auto& c) { return c.identifier == calendar.uid(); });
    ASSERT_NE(found, calendars.end());
    EXPECT_EQ(found->title, title);
    ASSERT_TRUE(found->source.has_value());
    EXPECT_EQ(found->source->identifier, QStringLiteral("local-stub"));
    EXPECT_FALSE(found->source->title.isEmpty());
    EXPECT_EQ(found->source->type, CalendarStoreSourceType::local);
    EXPECT_EQ(found->type, CalendarStoreCalendarType::local);
    EXPECT_EQ(found->color, (CalendarStoreColor{1.0, 128 / 255.0, 0.0, 1.0}));
    EXPECT_TRUE(found->allowsContentModifications);
    runTask(calendar.remove());
}

// The store's calendars of one identifier.
QList<CalendarStoreCalendar> calendarsWithIdentifier(EdsCalendarStore& store, const QString& identifier)
{
    QList<CalendarStoreCalendar> chosen;
    for (const auto& calendar : runTask(store.eventCalendars())) {
        if (calendar.identifier == identifier)
            chosen.append(calendar);
    }
    return chosen;
}

TEST(EdsCalendarStore, ExpandsTheSeriesWithEachMovedOccurrenceOnceAtItsNewTime)
{
    const auto fixture = runTask(makeFixture());
    EdsCalendarStore store;
    const QList<CalendarStoreCalendar> chosen = calendarsWithIdentifier(store, fixture.calendar.uid());
    ASSERT_EQ(chosen.size(), 1);
    const auto events = runTask(store.events(week, chosen));

    const auto series = eventsWithUid(events, fixture.seriesUid);
    ASSERT_EQ(series.size(), 3);
    struct Expected {
        Date start;
        Date end;
        Date occurrence;
    };
    const Expected expected[] = {
        {utc(2030, 4, 1, 8), utc(2030, 4, 1, 8, 30), utc(2030, 4, 1, 8)},
        {utc(2030, 4, 4, 12), utc(2030, 4, 4, 12, 30), utc(2030, 4, 3, 8)},
        {utc(2030, 4, 6, 9), utc(2030, 4, 6, 9, 30), utc(2030, 4, 8, 8)},
    };
    for (qsizetype i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(series[i].startDate, expected[i].start);
        EXPECT_EQ(series[i].endDate, expected[i].end);
        EXPECT_EQ(series[i].occurrenceDate, expected[i].occurrence);
        EXPECT_EQ(series[i].title, QStringLiteral("Standup"));
        EXPECT_EQ(series[i].calendarItemIdentifier, fixture.calendar.uid() + QLatin1Char('/') + fixture.seriesUid);
        EXPECT_EQ(series[i].calendar, chosen.first());
    }
    EXPECT_TRUE(series[0].hasRecurrenceRules);
    EXPECT_FALSE(series[1].hasRecurrenceRules) << "a detached occurrence carries no rules of its own";

    const auto cancelled = eventsWithUid(events, QStringLiteral("cancelled-review"));
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0].status, CalendarStoreEventStatus::canceled);
    EXPECT_FALSE(cancelled[0].occurrenceDate.has_value());
    EXPECT_FALSE(cancelled[0].hasRecurrenceRules);

    const auto holiday = eventsWithUid(events, QStringLiteral("holiday"));
    ASSERT_EQ(holiday.size(), 1);
    EXPECT_TRUE(holiday[0].isAllDay);
    EXPECT_EQ(holiday[0].startDate, localMidnight(2030, 4, 3));
    EXPECT_EQ(holiday[0].endDate, localMidnight(2030, 4, 4));

    const auto planning = eventsWithUid(events, QStringLiteral("planning"));
    ASSERT_EQ(planning.size(), 1);
    EXPECT_EQ(planning[0].location, QStringLiteral("Room 4"));
    EXPECT_EQ(planning[0].notes, QStringLiteral("Agenda"));
    EXPECT_EQ(planning[0].url, QUrl(QStringLiteral("https://meet.example.com/planning")));
    EXPECT_EQ(planning[0].status, CalendarStoreEventStatus::none);
    const QList<CalendarStoreAttendee> attendees = {
        {QStringLiteral("boss@example.com"), false, CalendarStoreParticipantStatus::accepted},
        {QStringLiteral("me@example.com"), true, CalendarStoreParticipantStatus::declined},
    };
    EXPECT_EQ(planning[0].attendees, attendees);

    EXPECT_TRUE(eventsWithUid(events, QStringLiteral("later")).isEmpty());
    EXPECT_EQ(events.size(), 6);
    runTask(Fixture(fixture).calendar.remove());
}

// A detached occurrence counts where it was moved to: a series in the week loses the occurrence
// moved out of it, a series that ended before the week gives the one occurrence moved into it
// (moved while the calendar service runs, which the service's listing of the week misses), and a
// series with nothing in the week gives nothing.
TEST(EdsCalendarStore, TakesEachDetachedOccurrenceWhereItWasMovedTo)
{
    auto registry = runTask(testing::connectRegistry());
    auto calendar = runTask(
        EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Series")), QStringLiteral("#884400")));
    struct Series {
        QString uid;
        QString master;
        QString moved;
    };
    const Series added[] = {
        // Occurs in the week on Monday and Wednesday; the Wednesday was moved to May.
        {QStringLiteral("in-week"),
         QStringLiteral("DTSTART:20300325T080000Z\r\nDTEND:20300325T083000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"),
         QStringLiteral("RECURRENCE-ID:20300403T080000Z\r\nDTSTART:20300501T080000Z\r\nDTEND:20300501T083000Z\r\n")},
        // Ended in March; its 3 March was moved into the week.
        {QStringLiteral("ended"),
         QStringLiteral("DTSTART:20300301T070000Z\r\nDTEND:20300301T073000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"),
         QStringLiteral("RECURRENCE-ID:20300303T070000Z\r\nDTSTART:20300402T150000Z\r\nDTEND:20300402T153000Z\r\n")},
        // Nothing of it in the week, before or after its move.
        {QStringLiteral("elsewhere"),
         QStringLiteral("DTSTART:20300506T090000Z\r\nDTEND:20300506T093000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"),
         QStringLiteral("RECURRENCE-ID:20300513T090000Z\r\nDTSTART:20300603T090000Z\r\nDTEND:20300603T093000Z\r\n")},
    };
    for (const Series& series : added) {
        const QString head =
            QStringLiteral("UID:") + series.uid + QStringLiteral("\r\nSUMMARY:") + series.uid + QStringLiteral("\r\n");
        runTask(calendar.add(event(head + series.master)));
        runTask(calendar.move(event(head + series.moved)));
    }

    EdsCalendarStore store;
    QList<CalendarStoreCalendar> chosen;
    for (const auto& listed : runTask(store.eventCalendars())) {
        if (listed.identifier == calendar.uid())
            chosen.append(listed);
    }
    ASSERT_EQ(chosen.size(), 1);
    const auto events = runTask(store.events(week, chosen));

    const auto inWeek = eventsWithUid(events, QStringLiteral("in-week"));
    ASSERT_EQ(inWeek.size(), 1) << "the Wednesday moved to May is not in the week";
    EXPECT_EQ(inWeek[0].startDate, utc(2030, 4, 1, 8));
    EXPECT_EQ(inWeek[0].occurrenceDate, utc(2030, 4, 1, 8));
    const auto ended = eventsWithUid(events, QStringLiteral("ended"));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].startDate, utc(2030, 4, 2, 15));
    EXPECT_EQ(ended[0].occurrenceDate, utc(2030, 3, 3, 7));
    EXPECT_EQ(events.size(), 2);
    runTask(calendar.remove());
}

// Callers that ask at once for a calendar that is not open yet, as the change watching and the
// first listing do at start-up, share one opening of it; later callers get the open client.
TEST(EdsCalendarStore, OpensACalendarOnceForCallersThatAskAtOnce)
{
    auto registry = runTask(testing::connectRegistry());
    auto calendar = runTask(EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Shared opening")),
                                                    QStringLiteral("#204a87")));
    const auto connection = std::make_shared<eds::CalendarConnection>();
    runTask(connection->ensureRegistry());
    const auto source = eds::GObjectRef<ESource>::adopt(
        e_source_registry_ref_source(connection->registry(), calendar.uid().toUtf8().constData()));
    ASSERT_TRUE(source);

    auto first = connection->connectClient(source);
    auto second = connection->connectClient(source);
    const auto firstClient = runTask(std::move(first));
    const auto secondClient = runTask(std::move(second));
    ASSERT_TRUE(firstClient);
    EXPECT_EQ(secondClient.get(), firstClient.get());
    EXPECT_EQ(runTask(connection->connectClient(source)).get(), firstClient.get());
    EXPECT_EQ(connection->clientOpenings(), 1u);
    connection->close();
    runTask(calendar.remove());
}

TEST(EdsCalendarStore, PostsAChangeWhenAnotherProgramAddsAnEvent)
{
    auto registry = runTask(testing::connectRegistry());
    auto calendar = runTask(
        EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Shared")), QStringLiteral("#00ff00")));
    EdsCalendarStore store;
    runTask(store.eventCalendars());
    int removedNotices = 0;
    int notices = 0;
    const auto removed = store.addChangeObserver([&] { ++removedNotices; });
    const auto kept = store.addChangeObserver([&] { ++notices; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return store.isWatchingCalendar(calendar.uid()); }));
    store.removeChangeObserver(removed);

    runTask(EdsTestCalendar::createEvent(calendar.client,
                                         event(QStringLiteral("UID:added-later\r\nDTSTART:20300402T090000Z\r\n"
                                                              "DTEND:20300402T100000Z\r\nSUMMARY:New\r\n"))));
    EXPECT_TRUE(testing::processEventsUntil([&] { return notices > 0; }, 15'000));
    EXPECT_EQ(removedNotices, 0);
    store.removeChangeObserver(kept);
    runTask(calendar.remove());
}

// Counts the calendar service's refusals to open a calendar as they reach this process over the
// session bus: the bus library shows each message to this filter on a thread of its own.
class CalendarOpeningRefusals {
public:
    CalendarOpeningRefusals()
        : m_connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
          m_filter(g_dbus_connection_add_filter(m_connection, &CalendarOpeningRefusals::look, this, nullptr))
    {
    }
    ~CalendarOpeningRefusals()
    {
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_object_unref(m_connection);
    }
    CalendarOpeningRefusals(const CalendarOpeningRefusals&) = delete;
    CalendarOpeningRefusals& operator=(const CalendarOpeningRefusals&) = delete;

    int count() const { return m_refusals.load(); }

private:
    static GDBusMessage* look(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* self = static_cast<CalendarOpeningRefusals*>(data);
        const char* interface = g_dbus_message_get_interface(message);
        const std::lock_guard lock(self->m_mutex);
        if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL
            && qstrcmp(interface, "org.gnome.evolution.dataserver.CalendarFactory") == 0)
            self->m_openings.insert(g_dbus_message_get_serial(message));
        else if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR
                 && self->m_openings.contains(g_dbus_message_get_reply_serial(message)))
            ++self->m_refusals;
        return message;
    }

    GDBusConnection* m_connection;
    guint m_filter;
    std::mutex m_mutex;
    QSet<quint32> m_openings;
    std::atomic<int> m_refusals{0};
};

// The calendar service hears of a new calendar from the registry service on its own time; until
// then it answers "not found". Opening a calendar the service does not know yet waits for it
// when asked to, and gives up at once otherwise. The calendar is made known only once the service
// has turned the waiting opening away, however long a slow machine takes to get there: made known
// sooner, the opening would pass at its first try and show nothing of its waiting.
TEST(EdsCalendarStore, OpeningWaitsForTheServiceToLearnOfANewCalendar)
{
    auto registry = runTask(testing::connectRegistry());
    const auto source =
        EdsTestCalendar::newSource(testing::uniqueTitle(QStringLiteral("Not yet")), QStringLiteral("#ff00ff"));
    {
        eds::GErrorHolder error;
        const auto client = runTask(eds::CalendarConnection::openClient(source, nullptr, {}, error.out()));
        EXPECT_FALSE(client);
        EXPECT_TRUE(error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
    }
    const CalendarOpeningRefusals refusals;
    eds::GErrorHolder error;
    auto opening = eds::CalendarConnection::openClient(source, nullptr, std::chrono::seconds(60), error.out());
    ASSERT_TRUE(testing::processEventsUntil([&] { return refusals.count() > 0; }, 30'000))
        << "the service never turned the opening away";
    const auto committed = runTask(testing::commitSource(registry, source));
    const auto client = runTask(std::move(opening), 65'000);
    EXPECT_TRUE(client);
    EXPECT_FALSE(error) << (error ? error.get()->message : "");
    runTask(EdsTestCalendar{registry, committed, client}.remove());
}

// The calendar service hears of a new calendar on its own time, often after the store has: a
// calendar added while the store watches is still watched, and its changes are seen.
TEST(EdsCalendarStore, WatchesACalendarAddedWhileItWatches)
{
    auto registry = runTask(testing::connectRegistry());
    EdsCalendarStore store;
    runTask(store.eventCalendars());
    int notices = 0;
    const auto observer = store.addChangeObserver([&] { ++notices; });

    auto calendar = runTask(
        EdsTestCalendar::create(registry, testing::uniqueTitle(QStringLiteral("Added")), QStringLiteral("#0000ff")));
    ASSERT_TRUE(testing::processEventsUntil([&] { return store.isWatchingCalendar(calendar.uid()); }, 15'000));
    notices = 0;
    runTask(calendar.add(event(QStringLiteral("UID:in-new-calendar\r\nDTSTART:20300403T090000Z\r\n"
                                              "DTEND:20300403T100000Z\r\nSUMMARY:New\r\n"))));
    EXPECT_TRUE(testing::processEventsUntil([&] { return notices > 0; }, 15'000));
    store.removeChangeObserver(observer);
    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
