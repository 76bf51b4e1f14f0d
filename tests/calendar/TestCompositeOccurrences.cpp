/*
 * Tests how the composite repository answers occurrence queries from the desktop source and each
 * account backend. The cases cover interval and identifier checks, routing each requested calendar
 * to the source that owns it, merging and ordering, and turning per-source failures into health
 * issues. Most tests then cover kept answers: while one source fails, queries marked
 * `mayRecallRecentAnswers` ask the failing source and reuse the others' recent answers. A change
 * notice, an identity migration, an answer more than five minutes old, a clock going back or a new
 * calendar set sends the next query to everyone again. Each test builds an `OccurrenceFixture`,
 * sets fake lists or errors, then checks titles, `failedSources` or `recalledSources`, health, and
 * the fake log of calls.
 */
#include "calendar/CompositeTesting.h"
#include "support/ReadNotices.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Composite = CompositeCalendarRepository;
// The quick retries' queries, which may take the answers kept while a source fails.
constexpr OccurrenceFreshness recall = OccurrenceFreshness::mayRecallRecentAnswers;
using Ids = std::optional<QSet<QString>>;

// How a table case sets up a source: it answers, fails with its own error, is left out of the
// accounts' backend list, or (google only) adds a meeting with an empty series identifier.
enum class Source { answers, fails, absent, deliversEventWithoutSeries };
// `twoBackendsOfOneAccount` adds a second backend for the google account, which must make the
// query fail with `duplicateRemoteAccount`.
enum class Twist { none, twoBackendsOfOneAccount };

// The desktop store answers with one meeting "Local" at 100-200; Google with "G" at 50-150 in its
// calendar "primary"; Microsoft with "M" at 300-400 in its calendar "board".
struct OccurrenceFixture : CompositeFixture {
    CalendarDescriptor desk = localCalendar(QStringLiteral("desk"), QStringLiteral("Desk"));
    RemoteCalendarDescriptor primary = remoteCalendar(QStringLiteral("primary"), QStringLiteral("Personal"));
    RemoteCalendarDescriptor board = remoteCalendar(QStringLiteral("board"), QStringLiteral("Board"));
    // Both backends are added in the order google then microsoft; several tests depend on that
    // order, and some replace `accounts->backendList` to drop one.
    std::shared_ptr<FakeRemoteCalendarBackend> google = addAccount(googleAccount());
    std::shared_ptr<FakeRemoteCalendarBackend> microsoft = addAccount(microsoftAccount());

    OccurrenceFixture()
    {
        local->occurrenceList = {localMeeting(desk, QStringLiteral("local:a"), 100, 200)};
        google->meetingList = {remoteMeeting(primary, QStringLiteral("g1"), 50, 150, QStringLiteral("G"))};
        microsoft->meetingList = {remoteMeeting(board, QStringLiteral("m1"), 300, 400, QStringLiteral("M"))};
    }

    // The identifier a caller uses for calendar primary, namespaced by the google account; the
    // backend itself is queried with the bare `primary`.
    QString googleCalendar() const { return namespacedCalendar(googleAccount(), primary.identifier); }
};

// Keeps the order the composite returned, so the expectations check ordering as well as contents.
QStringList titlesOf(const QList<MeetingOccurrence>& occurrences)
{
    QStringList titles;
    for (const auto& occurrence : occurrences)
        titles.append(occurrence.title);
    return titles;
}

// One distinct error per source, so an expected error shows which source's failure was reported.
const auto localDown = SourceError(QStringLiteral("local down"));
const auto googleDown = SourceError(QStringLiteral("google down"));
const auto microsoftDown = SourceError(QStringLiteral("microsoft down"));

// `titles` and `error` are the expected result, where an empty `error` means success and `titles`
// is then checked; `healthAfter` lists the short health names left afterwards.
struct OccurrenceCase {
    const char* situation;
    DateInterval interval;
    Ids calendarIdentifiers;
    bool fullAccess;
    Source local;
    Source google;
    Source microsoft;
    Twist twist;
    QStringList titles;
    QString error;
    QStringList healthAfter;
};

// Every source starts with an issue from an earlier call, so that removals show.
TEST(CompositeOccurrences, EachSituationGivesItsResultAndHealth)
{
    const DateInterval day = window(0, 1000);
    // A NaN end makes the duration not a number, which is rejected like a zero duration.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QStringList all{QStringLiteral("local"), QStringLiteral("google"), QStringLiteral("microsoft")};
    // Namespaced under an account that has no backend loaded, so no source owns this calendar.
    const QString remoteOfUnloadedAccount = namespacedCalendar(
        account(RemoteCalendarProviderKind::google, "11111111-2222-4333-8444-555555555555", QStringLiteral("old")),
        QStringLiteral("primary"));
    // The three interval cases and the duplicate-account case fail before any source answers, so
    // all issues stay; 2,678,400 s is the limit named in `intervalTooLarge`. When every asked
    // source fails, the first asked source's error is returned: `localDown` with full access,
    // `googleDown` without, since local is then not asked. Without full access and without
    // identifiers nothing can be asked, so the result is `accessNotGranted`. Identifiers naming
    // only desk, or only the unloaded account's calendar, give an empty success instead. The empty
    // series identifier fails the query even though microsoft fails after it.
    const OccurrenceCase cases[] = {
        {.situation = "duration 0",
         .interval = window(0, 0),
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::none,
         .titles = {},
         .error = CalendarRepositoryError::invalidInterval().debugDescription(),
         .healthAfter = all},
        {.situation = "duration not a number",
         .interval = DateInterval{at(0), Date(nan)},
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::none,
         .titles = {},
         .error = CalendarRepositoryError::invalidInterval().debugDescription(),
         .healthAfter = all},
        {.situation = "duration above 2,678,400 s",
         .interval = window(0, 2'678'401),
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::none,
         .titles = {},
         .error = CalendarRepositoryError::intervalTooLarge(2'678'400).debugDescription(),
         .healthAfter = all},
        {.situation = "identifiers present and empty",
         .interval = day,
         .calendarIdentifiers = QSet<QString>(),
         .fullAccess = false,
         .local = Source::fails,
         .google = Source::fails,
         .microsoft = Source::fails,
         .twist = Twist::none,
         .titles = {},
         .error = {},
         .healthAfter = all},
        {.situation = "two backends with one account",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::twoBackendsOfOneAccount,
         .titles = {},
         .error = CompositeCalendarRepositoryError::duplicateRemoteAccount(googleAccount().id).debugDescription(),
         .healthAfter = all},
        {.situation = "every asked source answers",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::none,
         .titles = {"G", "Local", "M"},
         .error = {},
         .healthAfter = {}},
        {.situation = "every asked source answers; no full access, so local is not asked",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = false,
         .local = Source::answers,
         .google = Source::answers,
         .microsoft = Source::answers,
         .twist = Twist::none,
         .titles = {"G", "M"},
         .error = {},
         .healthAfter = {}},
        {.situation = "some asked sources fail, one answers",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::fails,
         .google = Source::answers,
         .microsoft = Source::fails,
         .twist = Twist::none,
         .titles = {"G"},
         .error = {},
         .healthAfter = {"local", "microsoft"}},
        {.situation = "every asked source fails",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::fails,
         .google = Source::fails,
         .microsoft = Source::fails,
         .twist = Twist::none,
         .titles = {},
         .error = localDown.debugDescription(),
         .healthAfter = all},
        {.situation = "every asked source fails; no full access",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = false,
         .local = Source::fails,
         .google = Source::fails,
         .microsoft = Source::fails,
         .twist = Twist::none,
         .titles = {},
         .error = googleDown.debugDescription(),
         .healthAfter = {"google", "microsoft"}},
        {.situation = "nothing asked, no full access, identifiers absent",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = false,
         .local = Source::answers,
         .google = Source::absent,
         .microsoft = Source::absent,
         .twist = Twist::none,
         .titles = {},
         .error = CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied).debugDescription(),
         .healthAfter = {}},
        {.situation = "nothing asked otherwise: no full access, a desktop calendar requested",
         .interval = day,
         .calendarIdentifiers = QSet<QString>{"desk"},
         .fullAccess = false,
         .local = Source::answers,
         .google = Source::absent,
         .microsoft = Source::absent,
         .twist = Twist::none,
         .titles = {},
         .error = {},
         .healthAfter = {}},
        {.situation = "nothing asked otherwise: only an unloaded account's calendar requested",
         .interval = day,
         .calendarIdentifiers = QSet<QString>{remoteOfUnloadedAccount},
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::absent,
         .microsoft = Source::absent,
         .twist = Twist::none,
         .titles = {},
         .error = {},
         .healthAfter = {"local"}},
        {.situation = "an account's event has an empty series identifier",
         .interval = day,
         .calendarIdentifiers = std::nullopt,
         .fullAccess = true,
         .local = Source::answers,
         .google = Source::deliversEventWithoutSeries,
         .microsoft = Source::fails,
         .twist = Twist::none,
         .titles = {},
         .error = CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(googleAccount().id).debugDescription(),
         .healthAfter = all},
    };

    for (const OccurrenceCase& c : cases) {
        SCOPED_TRACE(c.situation);
        // A fresh fixture for each case, so no kept answer or health issue carries over between
        // rows.
        OccurrenceFixture f;
        f.recordFailureOfEverySource();

        // Only full access lets the desktop source be asked; with `denied`, local's issue is left
        // as it was.
        f.local->state = c.fullAccess ? CalendarAuthorizationState::fullAccess : CalendarAuthorizationState::denied;
        if (c.local == Source::fails)
            f.local->occurrencesError = errorPointer(localDown);
        if (c.google == Source::fails)
            f.google->meetingsError = errorPointer(googleDown);
        if (c.google == Source::deliversEventWithoutSeries)
            f.google->meetingList.append(remoteMeeting(f.primary, QString(), 10, 20));
        if (c.microsoft == Source::fails)
            f.microsoft->meetingsError = errorPointer(microsoftDown);
        // Rebuilt per case so absent accounts have no backend at all; google stays ahead of
        // microsoft, which decides whose error comes first.
        f.accounts->backendList.clear();
        if (c.google != Source::absent)
            f.accounts->backendList.append(f.google);
        if (c.microsoft != Source::absent)
            f.accounts->backendList.append(f.microsoft);
        if (c.twist == Twist::twoBackendsOfOneAccount)
            f.accounts->backendList.append(std::make_shared<FakeRemoteCalendarBackend>(googleAccount(), f.log));

        // `settle` gives the error's debug description, empty on success, and the value when there
        // is one.
        const auto settled = settle(f.composite.occurrences(c.interval, c.calendarIdentifiers));
        EXPECT_EQ(settled.error, c.error);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(settled.value.has_value());
            EXPECT_EQ(titlesOf(*settled.value), c.titles);
        }
        EXPECT_EQ(healthInShort(f), c.healthAfter);
        // `mostRunningAtOnce` of 1 means, by the log's count, that the sources were asked one
        // after another and never two at once.
        EXPECT_EQ(f.log->mostRunningAtOnce, 1);
    }
}

TEST(CompositeOccurrences, ThirtyOneDaysExactlyAreAccepted)
{
    OccurrenceFixture f;
    // Exactly 2,678,400 s passes, while one second more fails in the table above.
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 2'678'400), std::nullopt))),
              (QStringList{QStringLiteral("G"), QStringLiteral("Local"), QStringLiteral("M")}));
}

TEST(CompositeOccurrences, EachSourceIsAskedForItsOwnCalendarsOnly)
{
    OccurrenceFixture f;
    f.recordFailureOfEverySource();
    // The same google calendar with the account's UUID in upper case. It still routes to
    // `primary`, and the backend gets one query for it.
    const QString upperCase = QString(f.googleCalendar())
                                  .replace(googleAccount().id.toString(QUuid::WithoutBraces).toLower(),
                                           googleAccount().id.toString(QUuid::WithoutBraces).toUpper());
    // The last identifier carries the remote prefix but no valid account; it is skipped and does
    // not fail the query.
    const QSet<QString> requested{QStringLiteral("desk"), f.googleCalendar(), upperCase,
                                  QStringLiteral("quorvane.remote.v1:google:broken")};

    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), requested))),
              (QStringList{QStringLiteral("G"), QStringLiteral("Local")}));
    ASSERT_EQ(f.local->occurrenceQueries.size(), 1);
    // The desktop source receives only the bare desk identifier, with every remote identifier
    // filtered out.
    EXPECT_EQ(f.local->occurrenceQueries[0].second, QSet<QString>{QStringLiteral("desk")});
    ASSERT_EQ(f.google->meetingQueries.size(), 1);
    // The two spellings collapse into one bare `primary` for the google backend.
    EXPECT_EQ(f.google->meetingQueries[0].second, QSet<QString>{QStringLiteral("primary")});
    // No calendar of the Microsoft account was requested: it is not asked and its issue stays.
    EXPECT_TRUE(f.microsoft->meetingQueries.isEmpty());
    EXPECT_EQ(healthInShort(f), QStringList{QStringLiteral("microsoft")});
}

TEST(CompositeOccurrences, OnlyRemoteCalendarsRequestedLeaveTheLocalSourceAndItsIssueAlone)
{
    OccurrenceFixture f;
    f.recordFailureOfEverySource();
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), QSet<QString>{f.googleCalendar()}))),
              QStringList{QStringLiteral("G")});
    // Local is not asked at all, so its issue from `recordFailureOfEverySource` remains alongside
    // microsoft's.
    EXPECT_TRUE(f.local->occurrenceQueries.isEmpty());
    EXPECT_EQ(healthInShort(f), (QStringList{QStringLiteral("local"), QStringLiteral("microsoft")}));
}

TEST(CompositeOccurrences, AFailingSourceBecomesItsIssueWhileTheOthersAnswer)
{
    OccurrenceFixture f;
    // Each failure has a message that the health check below compares against.
    f.local->occurrencesError = errorPointer(SourceError(QStringLiteral("The calendar service stopped.")));
    f.google->meetingsError =
        errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google));
    f.microsoft->meetingList.append(remoteMeeting(f.board, QStringLiteral("m2"), 500, 600, QStringLiteral("M2")));

    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("M"), QStringLiteral("M2")}));
    const auto health = f.health();
    ASSERT_EQ(health.size(), 2);
    // Issues come local first, then accounts; local's carries the source's own message and no
    // reauthentication flag.
    EXPECT_EQ(health[0],
              CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(), QStringLiteral("Desktop Calendar"),
                                        QStringLiteral("The calendar service stopped."), false));
    // A `reauthenticationRequired` error sets `requiresReauthentication`, and the display name
    // joins the provider's name with the account.
    EXPECT_EQ(health[1].displayName, QStringLiteral("Google Calendar \u2014 ada@example.com"));
    EXPECT_TRUE(health[1].requiresReauthentication);
}

TEST(CompositeOccurrences, TheAnswerNamesTheSourcesThatFailedInThatVeryCall)
{
    OccurrenceFixture f;
    f.google->meetingsError = errorPointer(googleDown);
    // `fetchOccurrences` returns the occurrences together with the health keys of sources that
    // failed in this very call.
    const OccurrenceFetch partial = runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall));
    EXPECT_EQ(titlesOf(partial.occurrences), (QStringList{QStringLiteral("Local"), QStringLiteral("M")}));
    // Accounts are keyed by `healthIdentifier`; the desktop source is keyed by the plain "local".
    const QString google = CompositeCalendarRepository::healthIdentifier(googleAccount());
    EXPECT_EQ(partial.failedSources, QSet<QString>{google});
    // Each occurrence names its source by the same key.
    const OccurrenceFetch whole = [&] {
        f.google->meetingsError = nullptr;
        // Once every source has answered again, the next call asks every source.
        EXPECT_TRUE(
            runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall)).failedSources.isEmpty());
        f.local->occurrencesError = errorPointer(localDown);
        return runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall));
    }();
    EXPECT_EQ(whole.failedSources, QSet<QString>{QStringLiteral("local")});
    QStringList sources;
    for (const MeetingOccurrence& occurrence : whole.occurrences)
        sources.append(occurrenceSourceIdentifier(occurrence));
    EXPECT_EQ(sources, (QStringList{google, CompositeCalendarRepository::healthIdentifier(microsoftAccount())}));
    // The fake's own local occurrence already names "local", so the composite keeps the local
    // source's key as delivered.
    EXPECT_EQ(occurrenceSourceIdentifier(f.local->occurrenceList.first()), QStringLiteral("local"));
    // Every source answering names none.
    f.local->occurrencesError = nullptr;
    EXPECT_TRUE(runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall)).failedSources.isEmpty());
}

// While one source fails, its callers come back soon for its sake; those calls ask the failing
// source only, and the others answer from what they last said until they announce a change or
// their answer is five minutes old.
TEST(CompositeOccurrences, WhileOneSourceFailsTheOthersAnswerFromWhatTheyLastSaid)
{
    OccurrenceFixture f;
    ChangeStream notices = runTask(f.composite.changes());
    // Clears the log first so `asked()` sees only this call. The interval starts at `seconds`, and
    // that start is how these tests move the clock.
    const auto fetchAt = [&](double seconds) {
        f.log->calls.clear();
        return runTask(f.composite.fetchOccurrences(window(seconds, seconds + 1000), std::nullopt, recall));
    };
    // Keeps the prefix before the first dot of each occurrences or meetings call, giving the asked
    // sources in query order.
    const auto asked = [&] {
        QStringList sources;
        for (const QString& call : f.log->calls) {
            if (call.endsWith(QStringLiteral(".occurrences")) || call.endsWith(QStringLiteral(".meetings")))
                sources.append(call.section(QLatin1Char('.'), 0, 0));
        }
        return sources;
    };
    // Log prefixes of the desktop source and the two accounts, in source order.
    const QStringList everyone{QStringLiteral("local"), QStringLiteral("g-user"), QStringLiteral("m-user")};
    const QString google = Composite::healthIdentifier(googleAccount());

    f.google->meetingsError = errorPointer(googleDown);
    // With nobody failing before, the first call asks everyone; google's failure is then
    // remembered.
    EXPECT_EQ(fetchAt(0).failedSources, QSet<QString>{google});
    EXPECT_EQ(asked(), everyone);
    // Retries 5, 10 and 150 s later ask only google; local's and microsoft's answers kept from 0
    // fill in the rest.
    for (const double later : {5.0, 10.0, 150.0}) {
        const OccurrenceFetch fetch = fetchAt(later);
        EXPECT_EQ(asked(), QStringList{QStringLiteral("g-user")}) << later;
        EXPECT_EQ(titlesOf(fetch.occurrences), (QStringList{QStringLiteral("Local"), QStringLiteral("M")})) << later;
        EXPECT_EQ(fetch.failedSources, QSet<QString>{google}) << later;
    }
    EXPECT_EQ(healthInShort(f), QStringList{QStringLiteral("google")});
    // What lies outside the interval now is left out of a kept answer too.
    EXPECT_EQ(titlesOf(fetchAt(250).occurrences), QStringList{QStringLiteral("M")});

    // A change announced by the accounts: they are asked again, the desktop calendar is not.
    f.microsoft->meetingList = {remoteMeeting(f.board, QStringLiteral("m2"), 400, 500, QStringLiteral("M2"))};
    // The read below returns only after the notice has passed through the composite, so the fetch
    // after it sees the change.
    f.accounts->changeStreams.notify();
    ASSERT_EQ(runTask(readNotices(notices, 1)), 1);
    EXPECT_EQ(titlesOf(fetchAt(255).occurrences), QStringList{QStringLiteral("M2")});
    // An accounts notice refreshes both accounts, but the desktop source is still lent.
    EXPECT_EQ(asked(), (QStringList{QStringLiteral("g-user"), QStringLiteral("m-user")}));
    // One by the desktop calendar: it is asked again.
    f.local->changeStreams.notify();
    ASSERT_EQ(runTask(readNotices(notices, 1)), 1);
    fetchAt(260);
    // A local notice makes local be asked once; the following retry lends its new answer again.
    EXPECT_EQ(asked(), (QStringList{QStringLiteral("local"), QStringLiteral("g-user")}));
    fetchAt(265);
    EXPECT_EQ(asked(), QStringList{QStringLiteral("g-user")});
    // Five minutes on, everyone is asked again; so they are when the clock went back.
    fetchAt(570);
    EXPECT_EQ(asked(), everyone);
    // An interval starting before the kept answers counts as the clock going back, so everyone is
    // asked.
    fetchAt(100);
    EXPECT_EQ(asked(), everyone);

    // The failing source answers: the call after that asks everyone again.
    fetchAt(105);
    EXPECT_EQ(asked(), QStringList{QStringLiteral("g-user")});
    f.google->meetingsError = nullptr;
    // The call in which google answers again still lends the others; only the call after it asks
    // everyone and clears health.
    EXPECT_TRUE(fetchAt(110).failedSources.isEmpty());
    EXPECT_EQ(asked(), QStringList{QStringLiteral("g-user")});
    fetchAt(115);
    EXPECT_EQ(asked(), everyone);
    EXPECT_TRUE(f.health().isEmpty());

    // Another calendar set is another question.
    f.google->meetingsError = errorPointer(googleDown);
    fetchAt(120);
    EXPECT_EQ(asked(), everyone);
    f.log->calls.clear();
    // Only google owns this set, so google's failure is the whole query's error rather than an
    // issue beside other answers.
    EXPECT_EQ(failureOf<SourceError>(
                  f.composite.fetchOccurrences(window(125, 1125), QSet<QString>{f.googleCalendar()}, recall)),
              googleDown);
    EXPECT_EQ(asked(), QStringList{QStringLiteral("g-user")});
    f.log->calls.clear();
    // Local's answer kept for the full set is not lent to a desk-only query, so local is asked.
    runTask(f.composite.fetchOccurrences(window(125, 1125), QSet<QString>{f.desk.identifier}, recall));
    EXPECT_EQ(asked(), QStringList{QStringLiteral("local")});
}

// While a source fails, a query that may take the others' recent answers names them; one that
// asks every source asks them all, whenever it comes, and names none.
TEST(CompositeOccurrences, AQueryThatAsksEverySourceTakesNoKeptAnswer)
{
    OccurrenceFixture f;
    f.google->meetingsError = errorPointer(googleDown);
    runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall));
    const QSet<QString> answering{QStringLiteral("local"), Composite::healthIdentifier(microsoftAccount())};
    // Right after the failure, local and microsoft are named as lent for the retry at 5.
    EXPECT_EQ(runTask(f.composite.fetchOccurrences(window(5, 1005), std::nullopt, recall)).recalledSources, answering);

    f.microsoft->meetingList = {remoteMeeting(f.board, QStringLiteral("m2"), 400, 500, QStringLiteral("M2"))};
    // `askEverySource` makes all three sources be asked at 10 and again at 15, lends nothing, and
    // so shows microsoft's new M2.
    for (const double seconds : {10.0, 15.0}) {
        f.log->calls.clear();
        const OccurrenceFetch fetch = runTask(f.composite.fetchOccurrences(
            window(seconds, seconds + 1000), std::nullopt, OccurrenceFreshness::askEverySource));
        EXPECT_EQ(f.log->calls.filter(QRegularExpression(QStringLiteral("\\.(occurrences|meetings)$"))).size(), 3);
        EXPECT_TRUE(fetch.recalledSources.isEmpty());
        EXPECT_EQ(titlesOf(fetch.occurrences), (QStringList{QStringLiteral("Local"), QStringLiteral("M2")}));
    }
    // A plain `occurrences` call shows the same fresh data.
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(20, 1020), std::nullopt))),
              (QStringList{QStringLiteral("Local"), QStringLiteral("M2")}));
    EXPECT_EQ(titlesOf(runTask(f.composite.fetchOccurrences(window(25, 1025), std::nullopt, recall)).occurrences),
              (QStringList{QStringLiteral("Local"), QStringLiteral("M2")}))
        << "the answers given to a query that asked everyone are kept in turn";
}

// While an account fails, the desktop calendar answers the quick retries from what it last said.
// Once a reconciliation has moved the identity of a calendar (renamed, its backend changed) the
// answers kept from before are not lent on, change notice or not: the next retry asks the
// desktop calendar and gives its meeting under the identity the stored records moved to.
TEST(CompositeOccurrences, NoAnswerKeptFromBeforeAnIdentityChangeIsLentOn)
{
    // Two ways a reconciliation can move the desk calendar: a new title, or a new source kind
    // under the same title.
    const struct {
        const char* name;
        CalendarFingerprint now;
    } changes[] = {
        {.name = "renamed",
         .now = CalendarFingerprint(CalendarSourceKind::local, QStringLiteral("On This Computer"),
                                    QStringLiteral("Desk (old)"))},
        {.name = "backend changed",
         .now = CalendarFingerprint(CalendarSourceKind::calDAV, QStringLiteral("On This Computer"),
                                    QStringLiteral("Desk"))},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        OccurrenceFixture f;
        f.google->meetingsError = errorPointer(googleDown);
        // Google fails, so local's answer at 0 would normally be lent to the next retry.
        runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall));
        const MeetingOccurrence before = f.local->occurrenceList.first();
        MeetingOccurrence after = before;
        after.identity.calendarFingerprint = change.now;
        f.local->occurrenceList = {after};
        // A migration from the old identity to the new one, which the fake desktop source hands
        // back when reconciling.
        const CalendarIdentityMigration migration(before.identity, after.identity);
        ASSERT_TRUE(migration.isValid());
        f.local->reconciliation = CalendarPersistentIdentityResolution({migration}, {});
        // The composite must report the migration, which makes the answer kept under the old
        // identity unusable.
        ASSERT_EQ(runTask(f.composite.reconcile({CalendarReconciliationRecord::delivery(before.identity)})).migrations,
                  QList<CalendarIdentityMigration>{migration});

        // At 5 s this is a quick retry, yet local is asked and its meeting carries the migrated
        // identity.
        const OccurrenceFetch fetch = runTask(f.composite.fetchOccurrences(window(5, 1005), std::nullopt, recall));
        ASSERT_EQ(titlesOf(fetch.occurrences), (QStringList{QStringLiteral("Local"), QStringLiteral("M")}));
        EXPECT_EQ(fetch.occurrences.first().identity, after.identity);
        EXPECT_FALSE(fetch.recalledSources.contains(QStringLiteral("local")));
    }
}

// A source whose answer was on its way while it announced a change is asked again next time;
// so is every source once somebody starts following the changes anew.
TEST(CompositeOccurrences, AChangeAnnouncedWhileASourceAnswersIsNotMissed)
{
    OccurrenceFixture f;
    ChangeStream notices = runTask(f.composite.changes());
    f.google->meetingsError = errorPointer(googleDown);
    // The microsoft gate holds its meetings call open, so the notice below arrives while its
    // answer is still on its way.
    f.microsoft->gate.emplace();
    const CallGate gate = *f.microsoft->gate;
    auto first = std::make_shared<TaskOutcome<OccurrenceFetch>>();
    // Starts the fetch without waiting for it; its result lands in `first`.
    captureOutcome(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall), first);
    ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }));
    f.microsoft->meetingList = {remoteMeeting(f.board, QStringLiteral("m2"), 400, 500, QStringLiteral("M2"))};
    f.accounts->changeStreams.notify();
    ASSERT_EQ(runTask(readNotices(notices, 1)), 1);
    gate.release();
    ASSERT_TRUE(processEventsUntil([&] { return first->done; }));

    f.log->calls.clear();
    EXPECT_EQ(titlesOf(runTask(f.composite.fetchOccurrences(window(5, 1005), std::nullopt, recall)).occurrences),
              (QStringList{QStringLiteral("Local"), QStringLiteral("M2")}));
    // Microsoft's answer was taken before the notice, so it is asked again and gives M2.
    EXPECT_EQ(f.log->callsOf(QStringLiteral("m-user.meetings")).size(), 1);

    f.log->calls.clear();
    runTask(f.composite.fetchOccurrences(window(10, 1010), std::nullopt, recall));
    // That fresh answer is lent to the retry at 10, so microsoft is not asked.
    EXPECT_TRUE(f.log->callsOf(QStringLiteral("m-user.meetings")).isEmpty());
    // A new `changes()` subscriber makes the next fetch ask every source, including microsoft and
    // local.
    ChangeStream again = runTask(f.composite.changes());
    f.log->calls.clear();
    runTask(f.composite.fetchOccurrences(window(15, 1015), std::nullopt, recall));
    EXPECT_EQ(f.log->callsOf(QStringLiteral("m-user.meetings")).size(), 1);
    EXPECT_EQ(f.log->callsOf(QStringLiteral("local.occurrences")).size(), 1);
}

// The accounts' calendar lists (read by every selection resolution and reconciliation) are
// lent the same way while a source fails; the failing account is asked every time.
TEST(CompositeOccurrences, WhileOneSourceFailsTheOtherAccountsLendTheirCalendarLists)
{
    OccurrenceFixture f;
    // Each account lists one group holding its calendar.
    f.google->groups = {RemoteCalendarGroup(QStringLiteral("g-user"), QStringLiteral("Work"), {f.primary})};
    f.microsoft->groups = {RemoteCalendarGroup(QStringLiteral("m-user"), QStringLiteral("Board"), {f.board})};
    ChangeStream notices = runTask(f.composite.changes());
    // Clears the log, lists the groups, and returns the prefix of each `calendarGroups` call in
    // query order.
    const auto listedBy = [&] {
        f.log->calls.clear();
        runTask(f.composite.calendarGroups());
        QStringList sources;
        for (const QString& call : f.log->calls) {
            if (call.endsWith(QStringLiteral(".calendarGroups")))
                sources.append(call.section(QLatin1Char('.'), 0, 0));
        }
        return sources;
    };
    const QStringList everyone{QStringLiteral("local"), QStringLiteral("g-user"), QStringLiteral("m-user")};
    EXPECT_EQ(listedBy(), everyone);
    // With no failing source, no calendar list is lent.
    EXPECT_EQ(listedBy(), everyone) << "nobody fails: everyone is asked";

    f.microsoft->meetingsError = errorPointer(SourceError(QStringLiteral("Outlook is down")));
    // Microsoft fails in this fetch at 0, which starts lending for the calendar lists too.
    runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt, recall));
    EXPECT_EQ(listedBy(), everyone);
    // The first listing after the failure asks everyone, and the next one lends google's list;
    // local and microsoft are still asked.
    EXPECT_EQ(listedBy(), (QStringList{QStringLiteral("local"), QStringLiteral("m-user")}));
    f.accounts->changeStreams.notify();
    ASSERT_EQ(runTask(readNotices(notices, 1)), 1);
    // An accounts notice makes the next listing ask everyone once more.
    EXPECT_EQ(listedBy(), everyone);
    EXPECT_EQ(listedBy(), (QStringList{QStringLiteral("local"), QStringLiteral("m-user")}));
    runTask(f.composite.fetchOccurrences(window(400, 1400), std::nullopt, recall));
    // The occurrence query at 400 moves the composite's clock more than five minutes past the list
    // kept at 0.
    EXPECT_EQ(listedBy(), everyone) << "the list kept at 0 is 400 s old";
    EXPECT_EQ(listedBy(), (QStringList{QStringLiteral("local"), QStringLiteral("m-user")}));

    // Without occurrence queries (the scheduler paused), the lists are lent a few times only.
    int lent = 0;
    // Listings alone, with no occurrence queries between them, may lend only a few times before
    // someone asks everyone.
    while (lent < 10 && listedBy() != everyone)
        ++lent;
    EXPECT_LT(lent, 10);

    f.microsoft->meetingsError = nullptr;
    runTask(f.composite.fetchOccurrences(window(405, 1405), std::nullopt, recall));
    // Once microsoft answers again at 405, nobody is failing and every listing asks everyone.
    EXPECT_EQ(listedBy(), everyone);
}

TEST(CompositeOccurrences, ASourceThatAnswersWithNothingHasStillAnswered)
{
    OccurrenceFixture f;
    f.accounts->backendList = {f.google};
    f.local->occurrenceList.clear();
    f.google->meetingsError = errorPointer(googleDown);
    // An empty local answer still counts as answered, so the query succeeds empty instead of
    // failing like "every asked source fails".
    EXPECT_TRUE(runTask(f.composite.occurrences(window(0, 1000), std::nullopt)).isEmpty());
    EXPECT_EQ(healthInShort(f), QStringList{QStringLiteral("google")});
}

TEST(CompositeOccurrences, RemoteEventsAreFilteredByIntervalAndRequestedCalendar)
{
    OccurrenceFixture f;
    f.accounts->backendList = {f.google};
    f.local->state = CalendarAuthorizationState::denied;
    const auto other = remoteCalendar(QStringLiteral("other"), QStringLiteral("Other"));
    // Intervals are half open: a meeting ending at the start or starting at the end is left out,
    // one reaching in is kept, and `other` passes only when no identifiers are given.
    f.google->meetingList = {
        remoteMeeting(f.primary, QStringLiteral("ends-at-start"), -50, 0, QStringLiteral("ends at start")),
        remoteMeeting(f.primary, QStringLiteral("starts-at-end"), 1000, 1100, QStringLiteral("starts at end")),
        remoteMeeting(f.primary, QStringLiteral("reaches-in"), -50, 10, QStringLiteral("reaches in")),
        remoteMeeting(other, QStringLiteral("not-requested"), 10, 20, QStringLiteral("not requested")),
    };
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), QSet<QString>{f.googleCalendar()}))),
              QStringList{QStringLiteral("reaches in")});
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("reaches in"), QStringLiteral("not requested")}));
}

TEST(CompositeOccurrences, AnEventWithoutSeriesFailsTheQueryEvenOutsideTheIntervalAndStopsTheAccountsAfterIt)
{
    OccurrenceFixture f;
    // The empty series lies at 5000-6000, outside the queried interval.
    f.google->meetingList.append(remoteMeeting(f.primary, QString(), 5000, 6000));
    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.occurrences(window(0, 1000), std::nullopt)),
              CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(googleAccount().id));
    // Google comes before microsoft, so microsoft is never asked, and health stays empty since no
    // failure was recorded beforehand.
    EXPECT_TRUE(f.microsoft->meetingQueries.isEmpty());
    EXPECT_TRUE(f.health().isEmpty());

    // White space is a series identifier.
    f.google->meetingList.last().seriesIdentifier = QStringLiteral(" ");
    // A single space passes the series check, so the query succeeds.
    EXPECT_NO_THROW(runTask(f.composite.occurrences(window(0, 1000), std::nullopt)));
}

TEST(CompositeOccurrences, RepeatedIdentitiesKeepTheFirstAndTiesKeepSourceOrder)
{
    OccurrenceFixture f;
    f.local->occurrenceList = {localMeeting(f.desk, QStringLiteral("z-series"), 100, 200),
                               localMeeting(f.desk, QStringLiteral("same"), 100, 200)};
    f.local->occurrenceList[1].title = QStringLiteral("local same");
    // Two google meetings with the same identity: only the first, "first G", is kept.
    auto repeated = remoteMeeting(f.primary, QStringLiteral("g"), 100, 200, QStringLiteral("first G"));
    auto again = repeated;
    again.title = QStringLiteral("second G");
    f.google->meetingList = {repeated, again};
    f.microsoft->meetingList = {remoteMeeting(f.board, QStringLiteral("m"), 100, 200, QStringLiteral("M"))};

    // Remote series identifiers begin with "external:", which sorts before "same" and "z-series";
    // the Google series sorts before the Microsoft one by its namespace.
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("first G"), QStringLiteral("M"), QStringLiteral("local same"),
                           QStringLiteral("Local")}));

    // Equal in start, end and series: the local source's before the account's.
    const auto remoteTwin = remoteMeeting(f.primary, QStringLiteral("g"), 100, 200, QStringLiteral("remote twin"));
    // The local twin takes the series identifier that the mapping gives the remote twin, so start,
    // end and series are all equal and only source order decides.
    auto localTwin = localMeeting(
        f.desk, RemoteCalendarMapping::occurrence(remoteTwin, googleAccount()).identity.seriesIdentifier, 100, 200);
    localTwin.title = QStringLiteral("local twin");
    f.local->occurrenceList = {localTwin};
    f.google->meetingList = {remoteTwin};
    f.accounts->backendList = {f.google};
    // Both twins are kept, and the local one comes first.
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("local twin"), QStringLiteral("remote twin")}));
}

} // namespace
