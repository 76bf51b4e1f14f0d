/*
 * Exercises CalendarRepository against an InMemoryCalendarStore. Each test builds a fresh Harness,
 * fills in the store's status, calendars and events, and runs a repository task to completion with
 * runTask. It then checks both the result and the store's counters for queries, calendar reads,
 * source refreshes and observers. failureOf turns a thrown CalendarRepositoryError into a value,
 * so error cases can sit in tables. The static mapping functions (colour, source kind, participant
 * status, event fields) are called directly without a store, and the change-stream tests check
 * that each stream owns one observer registration that is removed exactly once.
 */
#include "calendar/CalendarRepository.h"
#include "calendar/CalendarRepositoryError.h"

#include "support/InMemoryCalendarStore.h"
#include "support/ReadNotices.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

using testing::InMemoryCalendarStore;
using testing::readNotices;
using testing::runTask;
using Status = CalendarStoreAuthorizationStatus;
using State = CalendarAuthorizationState;

// Seconds in an hour; every duration here is in seconds, so 24 * hour = 86,400 is one day.
constexpr double hour = 3600.0;
// Fixed instant that every event and interval is placed from, so expected values never depend on
// the clock.
const Date noon(800'000'000.0);

// The type defaults to local because most calendars here live in one local source.
CalendarStoreSource source(const QString& identifier, const QString& title,
                           CalendarStoreSourceType type = CalendarStoreSourceType::local)
{
    return CalendarStoreSource{identifier, title, type};
}

// Red, modifiable store calendar whose default source is the local "src-local" / "On This
// Computer" one that several assertions expect; passing std::nullopt as holder makes a sourceless
// calendar.
CalendarStoreCalendar storeCalendar(
    const QString& identifier, const QString& title,
    std::optional<CalendarStoreSource> holder = source(QStringLiteral("src-local"), QStringLiteral("On This Computer")))
{
    CalendarStoreCalendar calendar;
    calendar.identifier = identifier;
    calendar.title = title;
    calendar.source = std::move(holder);
    calendar.color = CalendarStoreColor{1.0, 0.0, 0.0, 1.0};
    calendar.allowsContentModifications = true;
    return calendar;
}

// The item identifier is "<calendar>/<uid>" and the external identifier is the bare uid. Mapped
// occurrences therefore get the series "external:<uid>", or "local:<calendar>/<uid>" when the
// external one is dropped.
CalendarStoreEvent storeEvent(const CalendarStoreCalendar& calendar, const QString& uid, Date start, double hours = 1)
{
    CalendarStoreEvent event;
    event.calendar = calendar;
    event.startDate = start;
    event.endDate = start.addingTimeInterval(hours * hour);
    event.calendarItemIdentifier = calendar.identifier + QLatin1Char('/') + uid;
    event.calendarItemExternalIdentifier = uid;
    event.title = QStringLiteral("Meeting ") + uid;
    return event;
}

// The repository holds the same shared store, so fields changed on h.store after construction are
// seen by the repository's next task.
struct Harness {
    std::shared_ptr<InMemoryCalendarStore> store = std::make_shared<InMemoryCalendarStore>();
    CalendarRepository repository{store};
};

// Returns the CalendarRepositoryError the task throws, or nullopt when it succeeds; other
// exception types are not caught here and propagate.
template<class Task>
std::optional<CalendarRepositoryError> failureOf(Task task)
{
    try {
        runTask(std::move(task));
    } catch (const CalendarRepositoryError& error) {
        return error;
    }
    return std::nullopt;
}

// A 24-hour interval, well under the 31-day limit, used wherever the interval itself is not under
// test.
const DateInterval day{noon, noon.addingTimeInterval(24 * hour)};

// --- Access ------------------------------------------------------------------------------------

TEST(CalendarRepository, MapsEveryStoreStatusByMeaning)
{
    // Each row gets its own harness; the last row casts a raw value with no named case and expects
    // unknown. Reading the state must never issue an access request.
    const std::pair<Status, State> rows[] = {
        {Status::notDetermined, State::notDetermined},
        {Status::restricted, State::restricted},
        {Status::denied, State::denied},
        {Status::fullAccess, State::fullAccess},
        {Status::writeOnly, State::writeOnly},
        {static_cast<Status>(9), State::unknown},
    };
    for (const auto& [status, state] : rows) {
        Harness h;
        h.store->status = status;
        EXPECT_EQ(runTask(h.repository.authorizationState()), state) << static_cast<int>(status);
        EXPECT_EQ(h.store->accessRequests, 0);
    }
}

// The answer comes from the status read after the request, not from the grant alone. A grant
// followed by writeOnly gives unknown, and so does a refusal followed by an unmapped status.
TEST(CalendarRepository, AccessRequestAnswersFromTheGrantAndTheStatusAfterIt)
{
    struct Case {
        Status before;
        bool granted;
        Status after;
        State expected;
    };
    const Case cases[] = {
        {Status::notDetermined, true, Status::fullAccess, State::fullAccess},
        {Status::notDetermined, true, Status::writeOnly, State::unknown},
        {Status::notDetermined, false, Status::denied, State::denied},
        {Status::restricted, false, Status::restricted, State::restricted},
        {Status::fullAccess, true, Status::fullAccess, State::fullAccess},
        {Status::denied, false, static_cast<Status>(9), State::unknown},
    };
    for (const auto& c : cases) {
        Harness h;
        h.store->status = c.before;
        // The outcome is (granted, status after the request, error); a null error lets the request
        // complete normally.
        h.store->requestOutcome = {c.granted, c.after, nullptr};
        EXPECT_EQ(runTask(h.repository.requestAccess()), c.expected);
        EXPECT_EQ(h.store->accessRequests, 1) << "always asks, whatever the status";
    }
}

// The store's own error reaches the caller as the same CalendarStoreError, not wrapped in a
// CalendarRepositoryError.
TEST(CalendarRepository, AccessRequestPassesTheStoreFailureOnUnchanged)
{
    Harness h;
    const CalendarStoreError failure(QStringLiteral("g-dbus-error-quark"), 24, QStringLiteral("Timeout was reached"));
    h.store->requestOutcome.error = std::make_exception_ptr(failure);
    try {
        runTask(h.repository.requestAccess());
        FAIL() << "expected the store's failure";
    } catch (const CalendarStoreError& error) {
        EXPECT_EQ(error, failure);
    }
}

// --- Intervals and "without querying" ------------------------------------------------------------

TEST(CalendarRepository, IntervalFaultsComeBeforeTheAccessCheck)
{
    // With access denied, a zero, negative or NaN span gives invalidInterval, and a span above
    // 2,678,400 seconds (31 days) gives intervalTooLarge carrying that maximum rather than the
    // asked span. Only the exact maximum gets through to the access check, and no case reaches the
    // event query.
    struct Case {
        double duration;
        std::optional<CalendarRepositoryError> expected;
    };
    const Case cases[] = {
        {0.0, CalendarRepositoryError::invalidInterval()},
        {-1.0, CalendarRepositoryError::invalidInterval()},
        {std::numeric_limits<double>::quiet_NaN(), CalendarRepositoryError::invalidInterval()},
        {32 * 24 * hour, CalendarRepositoryError::intervalTooLarge(2'678'400.0)},
        {40 * 24 * hour, CalendarRepositoryError::intervalTooLarge(2'678'400.0)},
        {2'678'400.0, CalendarRepositoryError::accessNotGranted(State::denied)},
    };
    for (const auto& c : cases) {
        Harness h;
        h.store->status = Status::denied;
        EXPECT_EQ(failureOf(h.repository.occurrences({noon, noon.addingTimeInterval(c.duration)}, std::nullopt)),
                  c.expected)
            << c.duration;
        EXPECT_EQ(h.store->eventQueries, 0);
    }
}

// The exact 31-day maximum is accepted and queried once under the store's default status; with no
// calendars the result is empty.
TEST(CalendarRepository, FullMonthIntervalIsQueried)
{
    Harness h;
    EXPECT_TRUE(
        runTask(h.repository.occurrences({noon, noon.addingTimeInterval(2'678'400.0)}, std::nullopt)).isEmpty());
    EXPECT_EQ(h.store->eventQueries, 1);
}

// Access is checked before the calendar-set shortcut, so even an empty set fails while access is
// undetermined.
TEST(CalendarRepository, EmptyOrUnknownCalendarSetsAnswerWithoutQueryingEvents)
{
    {
        Harness h;
        h.store->status = Status::notDetermined;
        EXPECT_EQ(failureOf(h.repository.occurrences(day, QSet<QString>())),
                  CalendarRepositoryError::accessNotGranted(State::notDetermined));
    }
    // With access, an empty set, or a set naming only unknown calendars, returns nothing and never
    // queries events, even though a matching event is stored.
    const std::optional<QSet<QString>> sets[] = {QSet<QString>(), QSet<QString>{QStringLiteral("missing")}};
    for (const auto& set : sets) {
        Harness h;
        h.store->calendars = {storeCalendar(QStringLiteral("A"), QStringLiteral("Work"))};
        h.store->storedEvents = {storeEvent(h.store->calendars[0], QStringLiteral("1"), noon)};
        EXPECT_TRUE(runTask(h.repository.occurrences(day, set)).isEmpty());
        EXPECT_EQ(h.store->eventQueries, 0);
    }
}

// nullopt selects every calendar in store order. A set is filtered through the store list, so {C,
// A, x} queries a then c and drops the unknown x.
TEST(CalendarRepository, QueriesAllCalendarsOrTheChosenOnesInStoreOrder)
{
    Harness h;
    const auto a = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    const auto b = storeCalendar(QStringLiteral("B"), QStringLiteral("Home"));
    const auto c = storeCalendar(QStringLiteral("C"), QStringLiteral("Gym"));
    h.store->calendars = {a, b, c};
    runTask(h.repository.occurrences(day, std::nullopt));
    // All calendars are named to the store, as listed: it has no need to list them again.
    EXPECT_EQ(h.store->lastQueriedCalendars, (QList<CalendarStoreCalendar>{a, b, c}));
    runTask(
        h.repository.occurrences(day, QSet<QString>{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("x")}));
    EXPECT_EQ(h.store->lastQueriedCalendars, (QList<CalendarStoreCalendar>{a, c}));
    EXPECT_EQ(h.store->lastQueriedInterval, day);
    EXPECT_EQ(h.store->calendarReads, 2) << "one calendar reading per query";
}

// Empty inputs resolve to empty results before any access check and read no calendars, even with
// access denied. The same calls given one record fail with accessNotGranted(denied).
TEST(CalendarRepository, EmptyRecordsAndSelectionsResolveWithoutAccess)
{
    Harness h;
    h.store->status = Status::denied;
    EXPECT_EQ(runTask(h.repository.reconcile({})), CalendarPersistentIdentityResolution());
    EXPECT_TRUE(runTask(h.repository.resolvePersistentIdentities({})).isEmpty());
    EXPECT_EQ(runTask(h.repository.resolveCalendarSelections(std::nullopt)).issues.size(), 0);
    EXPECT_EQ(
        runTask(h.repository.resolveCalendarSelections(QList<CalendarSelectionRecord>())).selectedCalendarIdentifiers,
        QSet<QString>());
    EXPECT_EQ(h.store->calendarReads, 0);

    const MeetingIdentity identity(QString(), QStringLiteral("A"), QStringLiteral("external:x"), noon);
    EXPECT_EQ(failureOf(h.repository.reconcile({CalendarReconciliationRecord::delivery(identity)})),
              CalendarRepositoryError::accessNotGranted(State::denied));
    EXPECT_EQ(failureOf(h.repository.calendarGroups()), CalendarRepositoryError::accessNotGranted(State::denied));
    EXPECT_EQ(failureOf(h.repository.resolveCalendarSelections(
                  QList<CalendarSelectionRecord>{CalendarSelectionRecord(QStringLiteral("A"), std::nullopt)})),
              CalendarRepositoryError::accessNotGranted(State::denied));
}

// The stored identity has an empty source identifier, but its calendar A still exists. It
// therefore migrates to a current identity under "src-local", marked unique because A is the only
// calendar with its fingerprint. The lost one names a calendar that does not exist and has a
// local: series, so it is reported as localIdentityLost instead of migrating.
TEST(CalendarRepository, ReconcilesStoredIdentitiesAgainstTheStoreCalendars)
{
    Harness h;
    h.store->calendars = {storeCalendar(QStringLiteral("A"), QStringLiteral("Work"))};
    const MeetingIdentity stored(QString(), QStringLiteral("A"), QStringLiteral("external:x"), noon);
    const MeetingIdentity lost(QString(), QStringLiteral("gone"), QStringLiteral("local:A/y"), noon);
    const auto resolution = runTask(h.repository.reconcile(
        {CalendarReconciliationRecord::delivery(stored), CalendarReconciliationRecord::snooze(lost)}));
    ASSERT_EQ(resolution.migrations.size(), 1);
    EXPECT_EQ(resolution.migrations[0].currentIdentity.sourceIdentifier, QStringLiteral("src-local"));
    EXPECT_TRUE(resolution.migrations[0].currentIdentity.calendarFingerprintIsUnique);
    ASSERT_EQ(resolution.issues.size(), 1);
    EXPECT_EQ(resolution.issues[0].reason, CalendarReconciliationReason::localIdentityLost);
    EXPECT_GE(h.store->sourceRefreshes, 1);

    // Only the lost identity is reported, wrapped as a persistentIdentity record; the one that
    // still resolves yields no issue.
    const auto issues = runTask(h.repository.resolvePersistentIdentities({stored, lost}));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].record, CalendarReconciliationRecord::persistentIdentity(lost));
}

// --- Calendars -----------------------------------------------------------------------------------

TEST(CalendarRepository, GroupsCalendarsBySourceInNaturalOrder)
{
    // Calendars 1, 3 and 4 share the source identifier s-work and form one group, even though
    // calendar 3's copy of the source has another title and type. The group's title and kind come
    // from calendar 1, the first in store order. Calendar 5 has no source and lands in no group.
    Harness h;
    const auto work = source(QStringLiteral("s-work"), QStringLiteral("work account"), CalendarStoreSourceType::calDAV);
    const auto local = source(QStringLiteral("s-local"), QStringLiteral("On This Computer"));
    auto renamedWork = work;
    renamedWork.title = QStringLiteral("Renamed later");
    renamedWork.type = CalendarStoreSourceType::exchange;
    h.store->calendars = {
        storeCalendar(QStringLiteral("1"), QStringLiteral("Work 10"), work),
        storeCalendar(QStringLiteral("2"), QStringLiteral("Home"), local),
        storeCalendar(QStringLiteral("3"), QStringLiteral("work 2"), renamedWork),
        storeCalendar(QStringLiteral("4"), QStringLiteral("Work"), work),
        storeCalendar(QStringLiteral("5"), QStringLiteral("Birthdays"), std::nullopt),
    };
    const auto groups = runTask(h.repository.calendarGroups());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].sourceIdentifier, QStringLiteral("s-local"));
    EXPECT_EQ(groups[1].sourceIdentifier, QStringLiteral("s-work"));
    EXPECT_EQ(groups[1].sourceTitle, QStringLiteral("work account")) << "from the source's first calendar";
    EXPECT_EQ(groups[1].sourceKind, CalendarSourceKind::calDAV);
    QStringList titles;
    for (const auto& calendar : groups[1].calendars)
        titles.append(calendar.title);
    // Titles sort case-insensitively, with numbers compared by value: "Work" < "work 2" < "Work
    // 10", although the store listed 10, 2, then the plain one.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Work"), QStringLiteral("work 2"), QStringLiteral("Work 10")}));
    EXPECT_EQ(h.store->sourceRefreshes, 1);
}

// "work" and "Work" compare equal in this ordering, and the sort keeps their input order (b before
// a) rather than breaking the tie by identifier.
TEST(CalendarRepository, EqualTitlesKeepTheStoreOrder)
{
    const QList<CalendarDescriptor> calendars = {
        CalendarDescriptor(QStringLiteral("b"), QStringLiteral("work"), QStringLiteral("s"), QStringLiteral("S"),
                           CalendarSourceKind::local, std::nullopt, false, true),
        CalendarDescriptor(QStringLiteral("a"), QStringLiteral("Work"), QStringLiteral("s"), QStringLiteral("S"),
                           CalendarSourceKind::local, std::nullopt, false, true),
    };
    const auto groups = CalendarRepository::groupCalendarsBySource(calendars);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].calendars, calendars);
}

TEST(CalendarRepository, DescribesCalendarsWithTheirColourAndKinds)
{
    struct Case {
        std::optional<CalendarStoreColor> color;
        std::optional<QString> hex;
    };
    // Each component in 0...1 is scaled by 255 and rounded: 0.5 → 127.5 → 0x80, 0.998 → 254.49 →
    // 0xFE, 0.002 → 0.51 → 0x01. Alpha never shows in the result, and a component above 1 or a NaN
    // gives no colour at all.
    const Case colors[] = {
        {CalendarStoreColor{1.0, 0.0, 0.0, 1.0}, QStringLiteral("#FF0000")},
        {CalendarStoreColor{0.5, 0.5, 0.5, 0.2}, QStringLiteral("#808080")},
        {CalendarStoreColor{0x34 / 255.0, 0x65 / 255.0, 0xa4 / 255.0, 1.0}, QStringLiteral("#3465A4")},
        {CalendarStoreColor{0.0, 0.998, 0.002, 1.0}, QStringLiteral("#00FE01")},
        {std::nullopt, std::nullopt},
        {CalendarStoreColor{1.2, 0.0, 0.0, 1.0}, std::nullopt},
        {CalendarStoreColor{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 1.0}, std::nullopt},
    };
    for (const auto& c : colors)
        EXPECT_EQ(CalendarRepository::colorHex(c.color), c.hex);

    // Subscription comes from the calendar's type, the kind from its source: they are independent.
    auto subscribedInLocal = storeCalendar(QStringLiteral("x"), QStringLiteral("Holidays"));
    // The expected descriptor's last two arguments mirror this subscription type (true) and the
    // cleared modification flag (false); the reset colour becomes nullopt.
    subscribedInLocal.type = CalendarStoreCalendarType::subscription;
    subscribedInLocal.color.reset();
    subscribedInLocal.allowsContentModifications = false;
    const auto described = CalendarRepository::calendarDescriptor(subscribedInLocal);
    EXPECT_EQ(described, CalendarDescriptor(QStringLiteral("x"), QStringLiteral("Holidays"),
                                            QStringLiteral("src-local"), QStringLiteral("On This Computer"),
                                            CalendarSourceKind::local, std::nullopt, true, false));
    // A plain calendar in a subscribed source takes the subscribed source kind, but isSubscribed
    // stays false.
    auto plainInSubscribed =
        storeCalendar(QStringLiteral("y"), QStringLiteral("Feed"),
                      source(QStringLiteral("web"), QStringLiteral("On The Web"), CalendarStoreSourceType::subscribed));
    const auto feed = CalendarRepository::calendarDescriptor(plainInSubscribed);
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->isSubscribed);
    EXPECT_EQ(feed->sourceKind, CalendarSourceKind::subscribed);

    // Each named store source type maps to the kind of the same name, and the cast value 42 falls
    // back to unknown.
    const std::pair<CalendarStoreSourceType, CalendarSourceKind> kinds[] = {
        {CalendarStoreSourceType::local, CalendarSourceKind::local},
        {CalendarStoreSourceType::exchange, CalendarSourceKind::exchange},
        {CalendarStoreSourceType::calDAV, CalendarSourceKind::calDAV},
        {CalendarStoreSourceType::mobileMe, CalendarSourceKind::mobileMe},
        {CalendarStoreSourceType::subscribed, CalendarSourceKind::subscribed},
        {CalendarStoreSourceType::birthdays, CalendarSourceKind::birthdays},
        {CalendarStoreSourceType::unknown, CalendarSourceKind::unknown},
        {static_cast<CalendarStoreSourceType>(42), CalendarSourceKind::unknown},
    };
    for (const auto& [type, kind] : kinds)
        EXPECT_EQ(CalendarRepository::sourceKind(type), kind);
}

// --- Event mapping ---------------------------------------------------------------------------------

TEST(CalendarRepository, MapsEventFieldsIntoTheOccurrenceAndItsIdentity)
{
    // The occurrence date lies a day before the start, as for a moved occurrence: it becomes the
    // identity's occurrenceStart, while startDate becomes scheduledStart. The expected identity
    // ends with true, the same value passed to meetingOccurrence.
    const auto calendar = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    auto event = storeEvent(calendar, QStringLiteral("uid-1"), noon);
    event.occurrenceDate = noon.addingTimeInterval(-24 * hour);
    // Leading spaces and the trailing newline are trimmed from the mapped location.
    event.location = QStringLiteral("  Room 4\n");
    // With no event URL set, the meeting link is taken from the URL found inside the notes.
    event.notes = QStringLiteral("Join at https://example.zoom.us/j/123 please");
    event.isAllDay = false;

    const auto occurrence = CalendarRepository::meetingOccurrence(event, true);
    ASSERT_TRUE(occurrence);
    const MeetingIdentity expectedIdentity(
        QStringLiteral("src-local"), QStringLiteral("A"), QStringLiteral("external:uid-1"),
        noon.addingTimeInterval(-24 * hour), noon,
        CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("On This Computer"), QStringLiteral("Work")),
        true);
    EXPECT_EQ(occurrence->identity, expectedIdentity);
    EXPECT_NE(occurrence->identity.occurrenceStart, occurrence->startDate) << "a moved occurrence keeps its place";
    EXPECT_EQ(occurrence->identity.scheduledStart, occurrence->startDate);
    EXPECT_EQ(occurrence->title, QStringLiteral("Meeting uid-1"));
    EXPECT_EQ(occurrence->endDate, noon.addingTimeInterval(hour));
    EXPECT_EQ(occurrence->location, QStringLiteral("Room 4"));
    EXPECT_TRUE(occurrence->isRecurring);
    EXPECT_FALSE(occurrence->isCanceled);
    EXPECT_EQ(occurrence->calendar, *CalendarRepository::calendarDescriptor(calendar));
    EXPECT_EQ(occurrence->meetingURL, QUrl(QStringLiteral("https://example.zoom.us/j/123")));
}

// Each case copies the base event, applies one change and maps it with false as the second
// argument. ASSERT_TRUE requires every change to still produce an occurrence, and SCOPED_TRACE
// names the case that fails.
TEST(CalendarRepository, MappingTable)
{
    const auto calendar = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    const auto base = storeEvent(calendar, QStringLiteral("uid"), noon);
    struct Case {
        const char* name;
        std::function<void(CalendarStoreEvent&)> change;
        std::function<void(const MeetingOccurrence&)> check;
    };
    const Case cases[] = {
        {"blank title", [](auto& e) { e.title = QStringLiteral(" \t "); },
         [](const auto& o) { EXPECT_EQ(o.title, QStringLiteral("Untitled event")); }},
        {"empty title", [](auto& e) { e.title = QString(); },
         [](const auto& o) { EXPECT_EQ(o.title, QStringLiteral("Untitled event")); }},
        {"no title", [](auto& e) { e.title.reset(); },
         [](const auto& o) { EXPECT_EQ(o.title, QStringLiteral("Untitled event")); }},
        {"padded title", [](auto& e) { e.title = QStringLiteral("  Team  sync \n"); },
         [](const auto& o) { EXPECT_EQ(o.title, QStringLiteral("Team  sync")); }},
        {"padded external identifier", [](auto& e) { e.calendarItemExternalIdentifier = QStringLiteral(" ABC-123\n"); },
         [](const auto& o) { EXPECT_EQ(o.identity.seriesIdentifier, QStringLiteral("external:ABC-123")); }},
        {"blank external identifier",
         [](auto& e) {
             // A blank external identifier counts as absent. The series falls back to "local:"
             // plus the item identifier exactly as given, spaces kept, unlike the trimmed external
             // form.
             e.calendarItemExternalIdentifier = QStringLiteral(" \n");
             e.calendarItemIdentifier = QStringLiteral(" A/item ");
         },
         [](const auto& o) { EXPECT_EQ(o.identity.seriesIdentifier, QStringLiteral("local: A/item ")); }},
        {"no external identifier", [](auto& e) { e.calendarItemExternalIdentifier.reset(); },
         [](const auto& o) { EXPECT_EQ(o.identity.seriesIdentifier, QStringLiteral("local:A/uid")); }},
        {"blank location", [](auto& e) { e.location = QStringLiteral("  "); },
         [](const auto& o) { EXPECT_FALSE(o.location.has_value()); }},
        {"single event", [](auto&) {},
         [](const auto& o) {
             // With neither an occurrence date nor recurrence rules the event is not recurring,
             // and its occurrenceStart is its own start.
             EXPECT_FALSE(o.isRecurring);
             EXPECT_EQ(o.identity.occurrenceStart, noon);
         }},
        {"series master instance", [](auto& e) { e.hasRecurrenceRules = true; },
         [](const auto& o) { EXPECT_TRUE(o.isRecurring); }},
        {"detached occurrence", [](auto& e) { e.occurrenceDate = noon; },
         [](const auto& o) { EXPECT_TRUE(o.isRecurring); }},
        {"cancelled", [](auto& e) { e.status = CalendarStoreEventStatus::canceled; },
         [](const auto& o) { EXPECT_TRUE(o.isCanceled); }},
        {"tentative is not cancelled", [](auto& e) { e.status = CalendarStoreEventStatus::tentative; },
         [](const auto& o) { EXPECT_FALSE(o.isCanceled); }},
        {"all day", [](auto& e) { e.isAllDay = true; }, [](const auto& o) { EXPECT_TRUE(o.isAllDay); }},
        {"only the user attends",
         [](auto& e) {
             // The current user as the only attendee does not count as having attendees, but their
             // status still becomes the participation status.
             e.attendees = QList<CalendarStoreAttendee>{
                 {QStringLiteral("me@x"), true, CalendarStoreParticipantStatus::tentative}};
         },
         [](const auto& o) {
             EXPECT_FALSE(o.hasAttendees);
             EXPECT_EQ(o.participationStatus, MeetingParticipationStatus::tentative);
         }},
        {"others only",
         [](auto& e) {
             // Any other attendee makes hasAttendees true; with no current user among them,
             // participation is unknown.
             e.attendees =
                 QList<CalendarStoreAttendee>{{QStringLiteral("a@x"), false, CalendarStoreParticipantStatus::declined}};
         },
         [](const auto& o) {
             EXPECT_TRUE(o.hasAttendees);
             EXPECT_EQ(o.participationStatus, MeetingParticipationStatus::unknown);
         }},
        {"first current user decides",
         [](auto& e) {
             // The first attendee flagged as the current user decides, so declined wins over the
             // later accepted entry.
             e.attendees = QList<CalendarStoreAttendee>{
                 {QStringLiteral("a@x"), false, CalendarStoreParticipantStatus::accepted},
                 {QStringLiteral("me@x"), true, CalendarStoreParticipantStatus::declined},
                 {QStringLiteral("me2@x"), true, CalendarStoreParticipantStatus::accepted}};
         },
         [](const auto& o) {
             EXPECT_TRUE(o.hasAttendees);
             EXPECT_TRUE(o.isDeclined());
         }},
        {"empty attendee list", [](auto& e) { e.attendees = QList<CalendarStoreAttendee>(); },
         [](const auto& o) {
             EXPECT_FALSE(o.hasAttendees);
             EXPECT_EQ(o.participationStatus, MeetingParticipationStatus::unknown);
         }},
        {"event URL is the link", [](auto& e) { e.url = QUrl(QStringLiteral("https://example.com/doc")); },
         [](const auto& o) { EXPECT_EQ(o.meetingURL, QUrl(QStringLiteral("https://example.com/doc"))); }},
        {"no link", [](auto& e) { e.location = QStringLiteral("Room 4"); },
         [](const auto& o) { EXPECT_FALSE(o.meetingURL.has_value()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = base;
        c.change(event);
        const auto occurrence = CalendarRepository::meetingOccurrence(event, false);
        ASSERT_TRUE(occurrence);
        c.check(*occurrence);
    }
}

// Each named participant status maps to the status of the same name; the cast value 8 maps to
// unknown.
TEST(CalendarRepository, MapsEveryParticipantStatus)
{
    using P = CalendarStoreParticipantStatus;
    using M = MeetingParticipationStatus;
    const std::pair<P, M> rows[] = {
        {P::unknown, M::unknown},     {P::pending, M::pending},     {P::accepted, M::accepted},
        {P::declined, M::declined},   {P::tentative, M::tentative}, {P::delegated, M::delegated},
        {P::completed, M::completed}, {P::inProcess, M::inProcess}, {static_cast<P>(8), M::unknown},
    };
    for (const auto& [store, meeting] : rows)
        EXPECT_EQ(CalendarRepository::participationStatus(store), meeting);
}

// Events with no calendar, start or end are skipped. So is event 5, whose calendar has no source
// even though the store lists it. Only event 4 survives.
TEST(CalendarRepository, SkipsEventsWithoutCalendarStartOrEnd)
{
    Harness h;
    const auto calendar = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    const auto sourceless = storeCalendar(QStringLiteral("B"), QStringLiteral("Loose"), std::nullopt);
    h.store->calendars = {calendar, sourceless};
    auto noCalendar = storeEvent(calendar, QStringLiteral("1"), noon);
    noCalendar.calendar.reset();
    auto noStart = storeEvent(calendar, QStringLiteral("2"), noon);
    noStart.startDate.reset();
    auto noEnd = storeEvent(calendar, QStringLiteral("3"), noon);
    noEnd.endDate.reset();
    h.store->storedEvents = {noCalendar, noStart, noEnd, storeEvent(calendar, QStringLiteral("4"), noon),
                             storeEvent(sourceless, QStringLiteral("5"), noon)};
    const auto occurrences = runTask(h.repository.occurrences(day, std::nullopt));
    ASSERT_EQ(occurrences.size(), 1);
    EXPECT_EQ(occurrences[0].identity.seriesIdentifier, QStringLiteral("external:4"));
}

// A and B share source and title, so their fingerprint is not unique even though only A is
// queried: uniqueness is counted over every store calendar. Event 3's calendar carries C's
// identifier but a title absent from the store list, so it is not marked unique either.
TEST(CalendarRepository, FingerprintUniquenessCoversEveryCalendarOfTheStore)
{
    Harness h;
    const auto first = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    const auto twin = storeCalendar(QStringLiteral("B"), QStringLiteral("Work"));
    const auto other = storeCalendar(QStringLiteral("C"), QStringLiteral("Home"));
    h.store->calendars = {first, twin, other};
    auto renamed = other;
    renamed.title = QStringLiteral("Renamed since the list was read");
    // Each event is described from its own calendar, also when an earlier one comes back.
    h.store->storedEvents = {storeEvent(first, QStringLiteral("1"), noon), storeEvent(other, QStringLiteral("2"), noon),
                             storeEvent(renamed, QStringLiteral("3"), noon),
                             storeEvent(first, QStringLiteral("5"), noon)};
    // Only the first twin is queried; its twin still counts.
    const auto chosen = runTask(h.repository.occurrences(day, QSet<QString>{QStringLiteral("A"), QStringLiteral("C")}));
    ASSERT_EQ(chosen.size(), 4);
    for (const auto& occurrence : chosen) {
        // Only event 2, in Home, has a fingerprint that matches exactly one store calendar.
        const bool expectUnique = occurrence.identity.seriesIdentifier == QStringLiteral("external:2");
        EXPECT_EQ(occurrence.identity.calendarFingerprintIsUnique, expectUnique)
            << occurrence.identity.seriesIdentifier.toStdString();
        const QString& series = occurrence.identity.seriesIdentifier;
        const QString& calendarTitle = series == QStringLiteral("external:3")   ? renamed.title
                                       : series == QStringLiteral("external:2") ? other.title
                                                                                : first.title;
        EXPECT_EQ(occurrence.calendar.title, calendarTitle);
    }
    // With an empty calendar collection no calendar matches the fingerprint, so even Home's event
    // is not marked unique.
    EXPECT_FALSE(CalendarRepository::makeOccurrence(storeEvent(other, QStringLiteral("4"), noon), {})
                     ->identity.calendarFingerprintIsUnique);
}

TEST(CalendarRepository, SortsByStartEndThenSeriesAndKeepsTiesInStoreOrder)
{
    Harness h;
    const auto calendar = storeCalendar(QStringLiteral("A"), QStringLiteral("Work"));
    const auto other = storeCalendar(QStringLiteral("B"), QStringLiteral("Home"));
    h.store->calendars = {calendar, other};
    auto tieFirst = storeEvent(other, QStringLiteral("same"), noon.addingTimeInterval(hour));
    auto tieSecond = storeEvent(calendar, QStringLiteral("same"), noon.addingTimeInterval(hour));
    // Order is by start, then end, then series compared by code point: "z" (U+007A) < U+FFFF <
    // U+1F600, although the emoji's UTF-16 lead unit 0xD83D is below 0xFFFF. b-long shares the
    // noon start but ends an hour later, so it follows the one-hour events. The two "same" events
    // tie on every key and keep store order, B before A.
    h.store->storedEvents = {
        storeEvent(calendar, QStringLiteral("late"), noon.addingTimeInterval(3 * hour)),
        storeEvent(calendar, QStringLiteral("b-long"), noon, 2),
        storeEvent(calendar, QStringLiteral("z"), noon),
        storeEvent(calendar, QStringLiteral("\U0001F600"), noon),
        storeEvent(calendar, QStringLiteral("\uFFFF"), noon),
        tieFirst,
        tieSecond,
    };
    const auto occurrences = runTask(h.repository.occurrences(day, std::nullopt));
    QStringList order;
    for (const auto& occurrence : occurrences)
        order.append(occurrence.identity.seriesIdentifier + QLatin1Char('@') + occurrence.calendar.identifier);
    EXPECT_EQ(order, (QStringList{QStringLiteral("external:z@A"), QStringLiteral("external:\uFFFF@A"),
                                  QStringLiteral("external:\U0001F600@A"), QStringLiteral("external:b-long@A"),
                                  QStringLiteral("external:same@B"), QStringLiteral("external:same@A"),
                                  QStringLiteral("external:late@A")}));
}

// --- Change stream ---------------------------------------------------------------------------------

TEST(CalendarRepository, ChangeStreamYieldsOneNoticePerStoreChange)
{
    // Reading the stream needs no access grant, and two posted changes yield exactly two notices
    // without touching the registration.
    Harness h;
    h.store->status = Status::notDetermined;
    auto stream = runTask(h.repository.changes());
    EXPECT_EQ(h.store->observersAdded, 1) << "registered whatever the access";
    h.store->postChange();
    h.store->postChange();
    EXPECT_EQ(runTask(readNotices(stream, 2)), 2);
    EXPECT_EQ(h.store->observersRemoved, 0);
}

// Cancelling a stream and replacing it with an empty ChangeStream both remove only that stream's
// observer. Cancelling again and draining events must not remove it a second time, and leaving the
// scope removes the second stream's observer.
TEST(CalendarRepository, EndingTheStreamRemovesTheObserverExactlyOnce)
{
    enum class Ending { cancel, drop };
    for (const auto ending : {Ending::cancel, Ending::drop}) {
        Harness h;
        {
            auto stream = runTask(h.repository.changes());
            auto second = runTask(h.repository.changes());
            EXPECT_EQ(h.store->registeredObservers(), 2);
            if (ending == Ending::cancel)
                stream.cancel();
            else
                stream = ChangeStream();
            EXPECT_EQ(h.store->observersRemoved, 1);
            EXPECT_EQ(h.store->registeredObservers(), 1) << "each stream has its own registration";

            h.store->postChange();
            EXPECT_EQ(runTask(readNotices(second, 1)), 1);
            stream.cancel();
            // Runs any queued work, so a duplicate removal would show in the count below.
            testing::drainEvents();
            EXPECT_EQ(h.store->observersRemoved, 1);
        }
        EXPECT_EQ(h.store->observersRemoved, 2);
        EXPECT_EQ(h.store->registeredObservers(), 0);
    }
}

// After the stream is destroyed, calling its old observer by hand and posting another change must
// deliver nothing and must not remove the registration again.
TEST(CalendarRepository, NoticeAfterTheStreamEndedIsDropped)
{
    Harness h;
    {
        auto stream = runTask(h.repository.changes());
        h.store->postChange();
        EXPECT_EQ(runTask(readNotices(stream, 1)), 1);
    }
    EXPECT_EQ(h.store->observersRemoved, 1);
    // A change that was already on its way reaches the old observer: nothing happens.
    ASSERT_EQ(h.store->addedObservers.size(), 1);
    h.store->addedObservers.first()();
    h.store->postChange();
    testing::drainEvents();
    EXPECT_EQ(h.store->observersRemoved, 1);
    EXPECT_EQ(h.store->registeredObservers(), 0);
}

} // namespace
} // namespace quorvane
