#include "calendar/CompositeTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Composite = CompositeCalendarRepository;
using Ids = std::optional<QSet<QString>>;

enum class Source { answers, fails, absent, deliversEventWithoutSeries };
enum class Twist { none, twoBackendsOfOneAccount };

// The desktop store answers with one meeting "Local" at 100-200; Google with "G" at 50-150 in its
// calendar "primary"; Microsoft with "M" at 300-400 in its calendar "board".
struct OccurrenceFixture : CompositeFixture {
    CalendarDescriptor desk = localCalendar(QStringLiteral("desk"), QStringLiteral("Desk"));
    RemoteCalendarDescriptor primary = remoteCalendar(QStringLiteral("primary"), QStringLiteral("Personal"));
    RemoteCalendarDescriptor board = remoteCalendar(QStringLiteral("board"), QStringLiteral("Board"));
    std::shared_ptr<FakeRemoteCalendarBackend> google = addAccount(googleAccount());
    std::shared_ptr<FakeRemoteCalendarBackend> microsoft = addAccount(microsoftAccount());

    OccurrenceFixture()
    {
        local->occurrenceList = {localMeeting(desk, QStringLiteral("local:a"), 100, 200)};
        google->meetingList = {remoteMeeting(primary, QStringLiteral("g1"), 50, 150, QStringLiteral("G"))};
        microsoft->meetingList = {remoteMeeting(board, QStringLiteral("m1"), 300, 400, QStringLiteral("M"))};
    }

    QString googleCalendar() const { return namespacedCalendar(googleAccount(), primary.identifier); }
};

QStringList titlesOf(const QList<MeetingOccurrence>& occurrences)
{
    QStringList titles;
    for (const auto& occurrence : occurrences)
        titles.append(occurrence.title);
    return titles;
}

const auto localDown = SourceError(QStringLiteral("local down"));
const auto googleDown = SourceError(QStringLiteral("google down"));
const auto microsoftDown = SourceError(QStringLiteral("microsoft down"));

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
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QStringList all{QStringLiteral("local"), QStringLiteral("google"), QStringLiteral("microsoft")};
    const QString remoteOfUnloadedAccount = namespacedCalendar(
        account(RemoteCalendarProviderKind::google, "11111111-2222-4333-8444-555555555555", QStringLiteral("old")),
        QStringLiteral("primary"));
    const OccurrenceCase cases[] = {
        {.situation = "duration 0", .interval = window(0, 0), .calendarIdentifiers = std::nullopt, .fullAccess = true,
         .local = Source::answers, .google = Source::answers, .microsoft = Source::answers, .twist = Twist::none,
         .titles = {}, .error = CalendarRepositoryError::invalidInterval().debugDescription(), .healthAfter = all},
        {.situation = "duration not a number", .interval = DateInterval{at(0), Date(nan)},
         .calendarIdentifiers = std::nullopt, .fullAccess = true, .local = Source::answers, .google = Source::answers,
         .microsoft = Source::answers, .twist = Twist::none, .titles = {},
         .error = CalendarRepositoryError::invalidInterval().debugDescription(), .healthAfter = all},
        {.situation = "duration above 2,678,400 s", .interval = window(0, 2'678'401),
         .calendarIdentifiers = std::nullopt, .fullAccess = true, .local = Source::answers, .google = Source::answers,
         .microsoft = Source::answers, .twist = Twist::none, .titles = {},
         .error = CalendarRepositoryError::intervalTooLarge(2'678'400).debugDescription(), .healthAfter = all},
        {.situation = "identifiers present and empty", .interval = day, .calendarIdentifiers = QSet<QString>(),
         .fullAccess = false, .local = Source::fails, .google = Source::fails, .microsoft = Source::fails,
         .twist = Twist::none, .titles = {}, .error = {}, .healthAfter = all},
        {.situation = "two backends with one account", .interval = day, .calendarIdentifiers = std::nullopt,
         .fullAccess = true, .local = Source::answers, .google = Source::answers, .microsoft = Source::answers,
         .twist = Twist::twoBackendsOfOneAccount, .titles = {},
         .error = CompositeCalendarRepositoryError::duplicateRemoteAccount(googleAccount().id).debugDescription(),
         .healthAfter = all},
        {.situation = "every asked source answers", .interval = day, .calendarIdentifiers = std::nullopt,
         .fullAccess = true, .local = Source::answers, .google = Source::answers, .microsoft = Source::answers,
         .twist = Twist::none, .titles = {"G", "Local", "M"}, .error = {}, .healthAfter = {}},
        {.situation = "every asked source answers; no full access, so local is not asked", .interval = day,
         .calendarIdentifiers = std::nullopt, .fullAccess = false, .local = Source::answers,
         .google = Source::answers, .microsoft = Source::answers, .twist = Twist::none, .titles = {"G", "M"},
         .error = {}, .healthAfter = {}},
        {.situation = "some asked sources fail, one answers", .interval = day, .calendarIdentifiers = std::nullopt,
         .fullAccess = true, .local = Source::fails, .google = Source::answers, .microsoft = Source::fails,
         .twist = Twist::none, .titles = {"G"}, .error = {}, .healthAfter = {"local", "microsoft"}},
        {.situation = "every asked source fails", .interval = day, .calendarIdentifiers = std::nullopt,
         .fullAccess = true, .local = Source::fails, .google = Source::fails, .microsoft = Source::fails,
         .twist = Twist::none, .titles = {}, .error = localDown.debugDescription(), .healthAfter = all},
        {.situation = "every asked source fails; no full access", .interval = day,
         .calendarIdentifiers = std::nullopt, .fullAccess = false, .local = Source::fails, .google = Source::fails,
         .microsoft = Source::fails, .twist = Twist::none, .titles = {}, .error = googleDown.debugDescription(),
         .healthAfter = {"google", "microsoft"}},
        {.situation = "nothing asked, no full access, identifiers absent", .interval = day,
         .calendarIdentifiers = std::nullopt, .fullAccess = false, .local = Source::answers, .google = Source::absent,
         .microsoft = Source::absent, .twist = Twist::none, .titles = {},
         .error = CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied).debugDescription(),
         .healthAfter = {}},
        {.situation = "nothing asked otherwise: no full access, a desktop calendar requested", .interval = day,
         .calendarIdentifiers = QSet<QString>{"desk"}, .fullAccess = false, .local = Source::answers,
         .google = Source::absent, .microsoft = Source::absent, .twist = Twist::none, .titles = {}, .error = {},
         .healthAfter = {}},
        {.situation = "nothing asked otherwise: only an unloaded account's calendar requested", .interval = day,
         .calendarIdentifiers = QSet<QString>{remoteOfUnloadedAccount}, .fullAccess = true, .local = Source::answers,
         .google = Source::absent, .microsoft = Source::absent, .twist = Twist::none, .titles = {}, .error = {},
         .healthAfter = {"local"}},
        {.situation = "an account's event has an empty series identifier", .interval = day,
         .calendarIdentifiers = std::nullopt, .fullAccess = true, .local = Source::answers,
         .google = Source::deliversEventWithoutSeries, .microsoft = Source::fails, .twist = Twist::none, .titles = {},
         .error = CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(googleAccount().id).debugDescription(),
         .healthAfter = all},
    };

    for (const OccurrenceCase& c : cases) {
        SCOPED_TRACE(c.situation);
        OccurrenceFixture f;
        f.recordFailureOfEverySource();

        f.local->state = c.fullAccess ? CalendarAuthorizationState::fullAccess : CalendarAuthorizationState::denied;
        if (c.local == Source::fails)
            f.local->occurrencesError = errorPointer(localDown);
        if (c.google == Source::fails)
            f.google->meetingsError = errorPointer(googleDown);
        if (c.google == Source::deliversEventWithoutSeries)
            f.google->meetingList.append(remoteMeeting(f.primary, QString(), 10, 20));
        if (c.microsoft == Source::fails)
            f.microsoft->meetingsError = errorPointer(microsoftDown);
        f.accounts->backendList.clear();
        if (c.google != Source::absent)
            f.accounts->backendList.append(f.google);
        if (c.microsoft != Source::absent)
            f.accounts->backendList.append(f.microsoft);
        if (c.twist == Twist::twoBackendsOfOneAccount)
            f.accounts->backendList.append(std::make_shared<FakeRemoteCalendarBackend>(googleAccount(), f.log));

        const auto settled = settle(f.composite.occurrences(c.interval, c.calendarIdentifiers));
        EXPECT_EQ(settled.error, c.error);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(settled.value.has_value());
            EXPECT_EQ(titlesOf(*settled.value), c.titles);
        }
        EXPECT_EQ(healthInShort(f), c.healthAfter);
        EXPECT_EQ(f.log->mostRunningAtOnce, 1);
    }
}

TEST(CompositeOccurrences, ThirtyOneDaysExactlyAreAccepted)
{
    OccurrenceFixture f;
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 2'678'400), std::nullopt))),
              (QStringList{QStringLiteral("G"), QStringLiteral("Local"), QStringLiteral("M")}));
}

TEST(CompositeOccurrences, EachSourceIsAskedForItsOwnCalendarsOnly)
{
    OccurrenceFixture f;
    f.recordFailureOfEverySource();
    const QString upperCase = QString(f.googleCalendar())
                                  .replace(googleAccount().id.toString(QUuid::WithoutBraces).toLower(),
                                           googleAccount().id.toString(QUuid::WithoutBraces).toUpper());
    const QSet<QString> requested{QStringLiteral("desk"), f.googleCalendar(), upperCase,
                                  QStringLiteral("quorvane.remote.v1:google:broken")};

    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), requested))),
              (QStringList{QStringLiteral("G"), QStringLiteral("Local")}));
    ASSERT_EQ(f.local->occurrenceQueries.size(), 1);
    EXPECT_EQ(f.local->occurrenceQueries[0].second, QSet<QString>{QStringLiteral("desk")});
    ASSERT_EQ(f.google->meetingQueries.size(), 1);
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
    EXPECT_TRUE(f.local->occurrenceQueries.isEmpty());
    EXPECT_EQ(healthInShort(f), (QStringList{QStringLiteral("local"), QStringLiteral("microsoft")}));
}

TEST(CompositeOccurrences, AFailingSourceBecomesItsIssueWhileTheOthersAnswer)
{
    OccurrenceFixture f;
    f.local->occurrencesError = errorPointer(SourceError(QStringLiteral("The calendar service stopped.")));
    f.google->meetingsError =
        errorPointer(RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google));
    f.microsoft->meetingList.append(remoteMeeting(f.board, QStringLiteral("m2"), 500, 600, QStringLiteral("M2")));

    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("M"), QStringLiteral("M2")}));
    const auto health = f.health();
    ASSERT_EQ(health.size(), 2);
    EXPECT_EQ(health[0], CalendarSourceHealthIssue(CalendarSourceHealthIssue::Source::local(),
                                                   QStringLiteral("Desktop Calendar"),
                                                   QStringLiteral("The calendar service stopped."), false));
    EXPECT_EQ(health[1].displayName, QStringLiteral("Google Calendar \u2014 ada@example.com"));
    EXPECT_TRUE(health[1].requiresReauthentication);
}

TEST(CompositeOccurrences, TheAnswerNamesTheSourcesThatFailedInThatVeryCall)
{
    OccurrenceFixture f;
    f.google->meetingsError = errorPointer(googleDown);
    const OccurrenceFetch partial = runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt));
    EXPECT_EQ(titlesOf(partial.occurrences), (QStringList{QStringLiteral("Local"), QStringLiteral("M")}));
    const QString google = CompositeCalendarRepository::healthIdentifier(googleAccount());
    EXPECT_EQ(partial.failedSources, QSet<QString>{google});
    // Each occurrence names its source by the same key.
    const OccurrenceFetch whole = [&] {
        f.google->meetingsError = nullptr;
        f.local->occurrencesError = errorPointer(localDown);
        return runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt));
    }();
    EXPECT_EQ(whole.failedSources, QSet<QString>{QStringLiteral("local")});
    QStringList sources;
    for (const MeetingOccurrence& occurrence : whole.occurrences)
        sources.append(occurrenceSourceIdentifier(occurrence));
    EXPECT_EQ(sources, (QStringList{google, CompositeCalendarRepository::healthIdentifier(microsoftAccount())}));
    EXPECT_EQ(occurrenceSourceIdentifier(f.local->occurrenceList.first()), QStringLiteral("local"));
    // Every source answering names none.
    f.local->occurrencesError = nullptr;
    EXPECT_TRUE(runTask(f.composite.fetchOccurrences(window(0, 1000), std::nullopt)).failedSources.isEmpty());
}

TEST(CompositeOccurrences, ASourceThatAnswersWithNothingHasStillAnswered)
{
    OccurrenceFixture f;
    f.accounts->backendList = {f.google};
    f.local->occurrenceList.clear();
    f.google->meetingsError = errorPointer(googleDown);
    EXPECT_TRUE(runTask(f.composite.occurrences(window(0, 1000), std::nullopt)).isEmpty());
    EXPECT_EQ(healthInShort(f), QStringList{QStringLiteral("google")});
}

TEST(CompositeOccurrences, RemoteEventsAreFilteredByIntervalAndRequestedCalendar)
{
    OccurrenceFixture f;
    f.accounts->backendList = {f.google};
    f.local->state = CalendarAuthorizationState::denied;
    const auto other = remoteCalendar(QStringLiteral("other"), QStringLiteral("Other"));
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
    f.google->meetingList.append(remoteMeeting(f.primary, QString(), 5000, 6000));
    EXPECT_EQ(failureOf<CompositeCalendarRepositoryError>(f.composite.occurrences(window(0, 1000), std::nullopt)),
              CompositeCalendarRepositoryError::invalidRemoteMeetingIdentity(googleAccount().id));
    EXPECT_TRUE(f.microsoft->meetingQueries.isEmpty());
    EXPECT_TRUE(f.health().isEmpty());

    // White space is a series identifier.
    f.google->meetingList.last().seriesIdentifier = QStringLiteral(" ");
    EXPECT_NO_THROW(runTask(f.composite.occurrences(window(0, 1000), std::nullopt)));
}

TEST(CompositeOccurrences, ARemoteEventBecomesAMeetingInTheAccountsNamespace)
{
    auto owner = account(RemoteCalendarProviderKind::microsoft, "0B7C2D4E-1F3A-4B5C-8D9E-AF0123456789",
                         QStringLiteral("m-user"), QStringLiteral(" grace@example.org "));
    const RemoteCalendarDescriptor calendar(QStringLiteral("cal/1"), QStringLiteral(" Board "),
                                            QStringLiteral("#FF0000"), true, false);
    const RemoteMeetingOccurrence remote(QStringLiteral("src"), QStringLiteral("  "), calendar, QStringLiteral("series-1"),
                                         at(100), QStringLiteral(" Review "), at(160), at(220), false, true,
                                         MeetingParticipationStatus::tentative, true, QStringLiteral("Room 4"), true,
                                         QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/x")));

    const auto sourceIdentifier = RemoteCalendarIdentityNamespace::sourceIdentifier(owner, QStringLiteral("src"));
    const auto calendarIdentifier = namespacedCalendar(owner, QStringLiteral("cal/1"));
    const auto seriesIdentifier = RemoteCalendarIdentityNamespace::seriesIdentifier(owner, QStringLiteral("series-1"));
    const CalendarDescriptor expectedCalendar(calendarIdentifier, QStringLiteral(" Board "), sourceIdentifier,
                                              QStringLiteral("grace@example.org"), CalendarSourceKind::microsoft,
                                              QStringLiteral("#FF0000"), true, false);
    const MeetingIdentity expectedIdentity(sourceIdentifier, calendarIdentifier, seriesIdentifier, at(100), at(160),
                                           expectedCalendar.fingerprint(), false);
    EXPECT_EQ(Composite::makeMeetingOccurrence(remote, owner),
              MeetingOccurrence(expectedIdentity, QStringLiteral(" Review "), at(160), at(220), false, true,
                                MeetingParticipationStatus::tentative, true, QStringLiteral("Room 4"), true,
                                expectedCalendar, QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/x"))));
    EXPECT_TRUE(seriesIdentifier.startsWith(QStringLiteral("external:quorvane.remote.v1:microsoft:")));
}

TEST(CompositeOccurrences, RepeatedIdentitiesKeepTheFirstAndTiesKeepSourceOrder)
{
    OccurrenceFixture f;
    f.local->occurrenceList = {localMeeting(f.desk, QStringLiteral("z-series"), 100, 200),
                               localMeeting(f.desk, QStringLiteral("same"), 100, 200)};
    f.local->occurrenceList[1].title = QStringLiteral("local same");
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
    auto localTwin = localMeeting(f.desk, Composite::makeMeetingOccurrence(remoteTwin, googleAccount()).identity.seriesIdentifier,
                                  100, 200);
    localTwin.title = QStringLiteral("local twin");
    f.local->occurrenceList = {localTwin};
    f.google->meetingList = {remoteTwin};
    f.accounts->backendList = {f.google};
    EXPECT_EQ(titlesOf(runTask(f.composite.occurrences(window(0, 1000), std::nullopt))),
              (QStringList{QStringLiteral("local twin"), QStringLiteral("remote twin")}));
}

} // namespace
