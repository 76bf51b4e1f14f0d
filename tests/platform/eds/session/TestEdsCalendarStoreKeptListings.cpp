// A watched calendar's last listing is kept and answers later listings inside it; these tests
// look for the faults that would make it answer with stale events.

#include "EdsWeekFixture.h"

#include "platform/eds/EdsCalendarStore.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace quorvane {
namespace {

using testing::EdsTestCalendar;
using testing::event;
using testing::runTask;
using testing::utc;
using testing::week;

constexpr int noticePatienceMs = 15'000;

QList<CalendarStoreCalendar> onlyCalendar(EdsCalendarStore& store, const QString& uid)
{
    QList<CalendarStoreCalendar> chosen;
    for (const auto& calendar : runTask(store.eventCalendars())) {
        if (calendar.identifier == uid)
            chosen.append(calendar);
    }
    return chosen;
}

// Listings compared as sets: the service's own order is no promise.
QList<CalendarStoreEvent> sorted(QList<CalendarStoreEvent> events)
{
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        return a.calendarItemIdentifier < b.calendarItemIdentifier;
    });
    return events;
}

QStringList titles(const QList<CalendarStoreEvent>& events)
{
    QStringList result;
    for (const auto& event : sorted(events))
        result.append(event.title.value_or(QString()));
    return result;
}

// A store that watches the calendar, as the scheduler's store does, and counts its notices.
struct WatchingStore {
    EdsCalendarStore store;
    int notices = 0;
    CalendarStoring::ObserverToken observer = store.addChangeObserver([this] { ++notices; });
    QList<CalendarStoreCalendar> calendars;

    explicit WatchingStore(const QString& uid)
    {
        EXPECT_TRUE(testing::processEventsUntil([&] { return store.isWatchingCalendar(uid); }, noticePatienceMs));
        calendars = onlyCalendar(store, uid);
        EXPECT_EQ(calendars.size(), 1);
    }
    ~WatchingStore() { store.removeChangeObserver(observer); }

    QList<CalendarStoreEvent> list(DateInterval interval) { return runTask(store.events(interval, calendars)); }
    bool awaitNotice(int before)
    {
        return testing::processEventsUntil([&] { return notices > before; }, noticePatienceMs);
    }
};

// A new calendar in the session's store holding the events given as iCalendar bodies.
EdsTestCalendar calendarWith(const QString& titlePrefix, const QString& colour, const QStringList& bodies)
{
    auto calendar = runTask(
        EdsTestCalendar::create(runTask(testing::connectRegistry()), testing::uniqueTitle(titlePrefix), colour));
    for (const QString& body : bodies)
        runTask(calendar.add(event(body)));
    return calendar;
}

// What a fresh listing gives: a store that watches nothing lists every time.
QList<CalendarStoreEvent> freshListing(const QString& uid, DateInterval interval)
{
    EdsCalendarStore store;
    const auto calendars = onlyCalendar(store, uid);
    return runTask(store.events(interval, calendars));
}

TEST(EdsCalendarStoreKeptListings, ListingsInsideTheKeptOneAreAnsweredAsFreshListingsWould)
{
    const auto fixture = runTask(testing::makeFixture());
    const QString uid = fixture.calendar.uid();
    WatchingStore watching(uid);
    watching.list(week);
    const quint64 asked = watching.store.serviceListingCount();

    // Intervals that cut through the fixture's events (a series in a named zone with moved
    // occurrences, an all-day event), up to a day past the week.
    const DateInterval inside[] = {
        week,
        {week.start, utc(2030, 4, 2, 13, 30)},
        {utc(2030, 4, 2, 9, 30), utc(2030, 4, 4, 12)},
        {utc(2030, 4, 3, 0), utc(2030, 4, 3, 0)},
        {utc(2030, 4, 4, 12), week.end},
        {utc(2030, 4, 5, 0), week.end + std::chrono::days(1)},
    };
    for (const DateInterval& interval : inside) {
        SCOPED_TRACE((interval.start.toDateTime().toString(Qt::ISODate) + QLatin1Char(' ')
                      + interval.end.toDateTime().toString(Qt::ISODate))
                         .toStdString());
        EXPECT_EQ(sorted(watching.list(interval)), sorted(freshListing(uid, interval)));
    }
    EXPECT_EQ(watching.store.serviceListingCount(), asked) << "every listing above was answered from the kept one";

    // Past the kept interval the service is asked again.
    const DateInterval beyond{utc(2030, 4, 2, 0), week.end + std::chrono::days(1) + std::chrono::seconds(1)};
    EXPECT_EQ(sorted(watching.list(beyond)), sorted(freshListing(uid, beyond)));
    EXPECT_EQ(watching.store.serviceListingCount(), asked + 1);
    runTask(testing::Fixture(fixture).calendar.remove());
}

// Another program adds, changes or removes an event inside the kept interval: once the store
// has noticed, the next listing shows the change.
TEST(EdsCalendarStoreKeptListings, AChangeByAnotherProgramIsListedOnceNoticed)
{
    const QString review = QStringLiteral("UID:review\r\nDTSTART:20300402T090000Z\r\nDTEND:20300402T100000Z\r\n");
    const QString retro = QStringLiteral("UID:retro\r\nDTSTART:20300403T150000Z\r\nDTEND:20300403T160000Z\r\n");
    struct Case {
        const char* name;
        QStringList expected;
    };
    const Case cases[] = {
        {"added", {QStringLiteral("Review"), QStringLiteral("Retro"), QStringLiteral("Demo")}},
        {"changed", {QStringLiteral("Review (moved)"), QStringLiteral("Retro")}},
        {"removed", {QStringLiteral("Review")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto calendar =
            calendarWith(QStringLiteral("Kept"), QStringLiteral("#204a87"),
                         {review + QStringLiteral("SUMMARY:Review\r\n"), retro + QStringLiteral("SUMMARY:Retro\r\n")});
        WatchingStore watching(calendar.uid());
        EXPECT_EQ(titles(watching.list(week)), (QStringList{QStringLiteral("Review"), QStringLiteral("Retro")}));
        const quint64 asked = watching.store.serviceListingCount();
        watching.list(week);
        ASSERT_EQ(watching.store.serviceListingCount(), asked) << "the second listing is answered from the kept one";

        const int notices = watching.notices;
        if (c.name == std::string_view("added")) {
            runTask(calendar.add(event(QStringLiteral("UID:demo\r\nDTSTART:20300405T100000Z\r\n"
                                                      "DTEND:20300405T110000Z\r\nSUMMARY:Demo\r\n"))));
        } else if (c.name == std::string_view("changed")) {
            runTask(EdsTestCalendar::modifyEvent(
                calendar.client,
                event(QStringLiteral("UID:review\r\nDTSTART:20300402T070000Z\r\nDTEND:20300402T080000Z\r\n"
                                     "SUMMARY:Review (moved)\r\n"))));
        } else {
            runTask(EdsTestCalendar::removeEvent(calendar.client, QStringLiteral("retro")));
        }
        ASSERT_TRUE(watching.awaitNotice(notices));
        EXPECT_EQ(titles(watching.list(week)), c.expected);
        runTask(calendar.remove());
    }
}

// Without watching, the store learns of no change: every listing asks the service, and a
// change shows at once, notice or not. Watching that stops ends what was kept.
TEST(EdsCalendarStoreKeptListings, ACalendarNotWatchedIsListedAfreshEveryTime)
{
    auto calendar = calendarWith(QStringLiteral("Unwatched"), QStringLiteral("#4e9a06"),
                                 {QStringLiteral("UID:first\r\nDTSTART:20300402T090000Z\r\n"
                                                 "DTEND:20300402T100000Z\r\nSUMMARY:First\r\n")});
    {
        EdsCalendarStore store;
        const auto calendars = onlyCalendar(store, calendar.uid());
        EXPECT_EQ(titles(runTask(store.events(week, calendars))), QStringList{QStringLiteral("First")});
        runTask(calendar.add(event(QStringLiteral("UID:second\r\nDTSTART:20300403T090000Z\r\n"
                                                  "DTEND:20300403T100000Z\r\nSUMMARY:Second\r\n"))));
        EXPECT_EQ(titles(runTask(store.events(week, calendars))),
                  (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        EXPECT_EQ(store.serviceListingCount(), 2U);
    }
    {
        WatchingStore watching(calendar.uid());
        watching.list(week);
        const quint64 asked = watching.store.serviceListingCount();
        watching.list(week);
        EXPECT_EQ(watching.store.serviceListingCount(), asked);
        watching.store.removeChangeObserver(watching.observer);
        EXPECT_EQ(titles(watching.list(week)), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        EXPECT_EQ(watching.store.serviceListingCount(), asked + 1);
    }
    runTask(calendar.remove());
}

// The first pass comes as watching starts: its listing waits until the calendar is watched, and
// is kept.
TEST(EdsCalendarStoreKeptListings, AListingMadeAsWatchingStartsWaitsForItAndIsKept)
{
    auto calendar = calendarWith(QStringLiteral("Starting"), QStringLiteral("#75507b"),
                                 {QStringLiteral("UID:kickoff\r\nDTSTART:20300402T090000Z\r\n"
                                                 "DTEND:20300402T100000Z\r\nSUMMARY:Kick-off\r\n")});
    EdsCalendarStore store;
    const auto calendars = onlyCalendar(store, calendar.uid());
    const auto observer = store.addChangeObserver([] {});
    ASSERT_FALSE(store.isWatchingCalendar(calendar.uid())) << "watching is still being set up";

    EXPECT_EQ(titles(runTask(store.events(week, calendars))), QStringList{QStringLiteral("Kick-off")});
    EXPECT_TRUE(store.isWatchingCalendar(calendar.uid()));
    const quint64 asked = store.serviceListingCount();
    EXPECT_EQ(titles(runTask(store.events(week, calendars))), QStringList{QStringLiteral("Kick-off")});
    EXPECT_EQ(store.serviceListingCount(), asked) << "the first listing was kept";
    store.removeChangeObserver(observer);
    runTask(calendar.remove());
}

// Tells when a calendar view's notice of a change has reached this process over the session bus,
// without the event loop turning: the bus library reads messages on a thread of its own and shows
// each to this filter there, before the loop hands it on.
class ViewNoticeArrival {
public:
    ViewNoticeArrival()
        : m_connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
          m_filter(g_dbus_connection_add_filter(m_connection, &ViewNoticeArrival::look, this, nullptr))
    {
    }
    ~ViewNoticeArrival()
    {
        g_dbus_connection_remove_filter(m_connection, m_filter);
        g_object_unref(m_connection);
    }
    ViewNoticeArrival(const ViewNoticeArrival&) = delete;
    ViewNoticeArrival& operator=(const ViewNoticeArrival&) = delete;

    // Waits, the event loop held, until a notice has come or the patience given has run out.
    bool waitHoldingTheLoop(std::chrono::milliseconds patience) const
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!m_arrived.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_arrived.load();
    }

private:
    static GDBusMessage* look(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        const char* member = g_dbus_message_get_member(message);
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL && member
            && (qstrcmp(member, "ObjectsAdded") == 0 || qstrcmp(member, "ObjectsModified") == 0))
            static_cast<ViewNoticeArrival*>(self)->m_arrived.store(true);
        return message;
    }

    GDBusConnection* m_connection;
    guint m_filter;
    std::atomic<bool> m_arrived{false};
};

// One listing with an event added by another program while the listing's first questions are
// out: whether the store had noticed the addition before the listing ended.
class ListingMeetingAChange {
public:
    ListingMeetingAChange(const EdsTestCalendar& calendar, QString addedUid)
        : m_calendar(calendar), m_watching(calendar.uid()), m_addedUid(std::move(addedUid))
    {
    }

    bool noticedWhileListing()
    {
        startListing();
        if (::testing::Test::HasFatalFailure())
            return false;
        addEventHoldingTheLoop();
        if (::testing::Test::HasFatalFailure())
            return false;
        EXPECT_TRUE(testing::processEventsUntil([&] { return m_outcome->done; }));
        m_watching.store.removeChangeObserver(m_whileListing);
        EXPECT_LE(m_noticesWhileListing, 1);
        return m_noticesWhileListing == 1;
    }

    // Whatever the order, once the store has noticed the addition the next listing shows it, and
    // asks the service for it. A notice that came after the listing may still be on its way to
    // this thread's loop: a listing before it arrives is answered from the kept one.
    void expectTheNextListingAsksTheService()
    {
        ASSERT_TRUE(m_watching.awaitNotice(m_noticesBefore)) << "the store never noticed the addition";
        const quint64 asked = m_watching.store.serviceListingCount();
        EXPECT_TRUE(titles(m_watching.list(week)).contains(m_addedUid));
        EXPECT_EQ(m_watching.store.serviceListingCount(), asked + 1);
    }

private:
    void startListing()
    {
        const quint64 before = m_watching.store.serviceListingCount();
        testing::captureOutcome(m_watching.store.events(week, m_watching.calendars), m_outcome);
        // The listing first makes sure the service runs; its questions are out once it is counted.
        ASSERT_TRUE(testing::processEventsUntil([&] { return m_watching.store.serviceListingCount() > before; }));
        m_whileListing = m_watching.store.addChangeObserver([this] {
            if (!m_outcome->done)
                ++m_noticesWhileListing;
        });
    }

    // Written while the listing's first questions are out, and the event loop held until the
    // service has sent the change notice too, so that the notice is likely to be handled before
    // the listing's second round of answers. Only likely: the client library hands the notice to
    // this thread's loop from a thread of its own, which a busy machine may hold back.
    void addEventHoldingTheLoop()
    {
        const QByteArray added = event(QStringLiteral("UID:%1\r\nDTSTART:20300402T090000Z\r\n"
                                                      "DTEND:20300402T100000Z\r\nSUMMARY:%1\r\n")
                                           .arg(m_addedUid))
                                     .toUtf8();
        const ViewNoticeArrival notice;
        m_noticesBefore = m_watching.notices;
        ICalComponent* component = i_cal_component_new_from_string(added.constData());
        eds::GErrorHolder error;
        gchar* createdUid = nullptr;
        e_cal_client_create_object_sync(m_calendar.client.get(), component, E_CAL_OPERATION_FLAG_NONE, &createdUid,
                                        nullptr, error.out());
        g_free(createdUid);
        g_object_unref(component);
        testing::throwIfFailed(error, "creating an event");
        ASSERT_TRUE(notice.waitHoldingTheLoop(std::chrono::milliseconds(noticePatienceMs)))
            << "the service sent no notice of the change";
    }

    const EdsTestCalendar& m_calendar;
    WatchingStore m_watching;
    QString m_addedUid;
    std::shared_ptr<testing::TaskOutcome<QList<CalendarStoreEvent>>> m_outcome =
        std::make_shared<testing::TaskOutcome<QList<CalendarStoreEvent>>>();
    CalendarStoring::ObserverToken m_whileListing{};
    int m_noticesWhileListing = 0;
    int m_noticesBefore = 0;
};

// A change noticed while a listing is under way: the listing may have been answered before the
// change, so it is not kept, and the next listing asks the service again. When the notice comes
// only after the listing, the listing is tried afresh with a new store and a new change, a
// bounded number of times.
TEST(EdsCalendarStoreKeptListings, AListingUnderWayWhenAChangeIsNoticedIsNotKept)
{
    // The listing takes two rounds of questions to the service: the week's single events, then
    // the calendar's series.
    auto calendar = calendarWith(QStringLiteral("In flight"), QStringLiteral("#c4a000"),
                                 {QStringLiteral("UID:weekly\r\nDTSTART:20300401T090000Z\r\nDTEND:20300401T093000Z\r\n"
                                                 "RRULE:FREQ=WEEKLY\r\nSUMMARY:Weekly\r\n")});
    constexpr int tries = 12;
    bool noticedWhileListing = false;
    for (int attempt = 1; attempt <= tries && !noticedWhileListing && !::testing::Test::HasFailure(); ++attempt) {
        SCOPED_TRACE(attempt);
        ListingMeetingAChange listing(calendar, QStringLiteral("added-meanwhile-%1").arg(attempt));
        noticedWhileListing = listing.noticedWhileListing();
        if (::testing::Test::HasFatalFailure())
            break;
        listing.expectTheNextListingAsksTheService();
    }
    EXPECT_TRUE(noticedWhileListing) << "in " << tries
                                     << " tries the notice never came while the listing was under way";
    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
