// No calendar selection is written from a partial list: while the desktop calendar fails as a
// whole, the calendars the model shows and chooses from hold its calendars as it last listed
// them, so that the program's write when an account is connected and the user's first tick keep
// them chosen; while they were never listed, "every calendar" stands.

#include "app/AppModelHarness.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor desktopA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor desktopB = calendarNamed(QStringLiteral("b"));
const RemoteCalendarAccountMetadata outageAccount = accountNamed(QStringLiteral("ann"));
const CalendarDescriptor accountsCalendar = remoteCalendar(outageAccount, QStringLiteral("work"));

const CalendarSourceHealthIssue desktopAway(CalendarSourceHealthIssue::Source::local(),
                                            QStringLiteral("Desktop Calendar"),
                                            QStringLiteral("The desktop calendar service is not responding."), false);

QCoro::Task<void> connectAccount(AppModelHarness& harness)
{
    harness.coordinator->accountToConnect = outageAccount;
    // Once connected, the sources list the account's calendars, and the desktop's not.
    harness.source->inner->groups = {groupOf({accountsCalendar})};
    co_await harness.model().connectRemoteProvider(RemoteCalendarProviderKind::google, QStringLiteral("client"),
                                                   CancellationToken());
}

QCoro::Task<void> untickB(AppModelHarness& harness)
{
    co_await harness.model().setCalendar(desktopB.identifier, false);
}

QCoro::Task<void> connectThenUntickB(AppModelHarness& harness)
{
    co_await connectAccount(harness);
    co_await untickB(harness);
}

struct WriteDuringOutage {
    const char* name;
    // The desktop calendars were listed before the service went away.
    bool listedBefore;
    std::function<QCoro::Task<void>(AppModelHarness&)> write;
    std::optional<QList<CalendarSelectionRecord>> stored;
    // The desktop calendars chosen once the service is back.
    bool aChosen;
    bool bChosen;
};

void PrintTo(const WriteDuringOutage& row, std::ostream* out)
{
    *out << row.name;
}

class AppModelFailingSourceSelection : public ::testing::TestWithParam<WriteDuringOutage> {};

TEST_P(AppModelFailingSourceSelection, KeepsTheFailingSourcesCalendarsChosen)
{
    const WriteDuringOutage& row = GetParam();
    AppModelHarness harness;
    harness.setOnboarded();
    harness.storeSelection(std::nullopt);
    harness.listCalendars(row.listedBefore ? QList<CalendarDescriptor>{desktopA, desktopB}
                                           : QList<CalendarDescriptor>{});
    if (!row.listedBefore)
        harness.source->healthIssues = {desktopAway};
    runTask(harness.model().start());

    // The service goes away; the model reads the list again (a pass, the settings opened).
    harness.source->healthIssues = {desktopAway};
    harness.listCalendars({});
    runTask(harness.model().refresh());
    const auto shown = harness.model().calendarGroups();
    EXPECT_EQ(!shown.isEmpty(), row.listedBefore) << "the calendars as last listed, not none";

    runTask(row.write(harness));
    EXPECT_EQ(harness.storedSelection(), row.stored);

    // Back: every desktop calendar the user had chosen is chosen still.
    harness.source->healthIssues = {};
    harness.source->inner->groups = {groupOf({desktopA, desktopB}), groupOf({accountsCalendar})};
    runTask(harness.model().refresh());
    EXPECT_EQ(harness.model().isCalendarEnabled(desktopA.identifier), row.aChosen);
    EXPECT_EQ(harness.model().isCalendarEnabled(desktopB.identifier), row.bChosen);
}

INSTANTIATE_TEST_SUITE_P(Writes, AppModelFailingSourceSelection,
                         ::testing::Values(WriteDuringOutage{.name = "AccountConnected",
                                                             .listedBefore = true,
                                                             .write = connectAccount,
                                                             .stored = selectionOf({desktopA, desktopB}),
                                                             .aChosen = true,
                                                             .bChosen = true},
                                           WriteDuringOutage{.name = "FirstTick",
                                                             .listedBefore = true,
                                                             .write = untickB,
                                                             .stored = selectionOf({desktopA}),
                                                             .aChosen = true,
                                                             .bChosen = false},
                                           WriteDuringOutage{.name = "AccountConnectedThenFirstTick",
                                                             .listedBefore = true,
                                                             .write = connectThenUntickB,
                                                             .stored = selectionOf({desktopA}),
                                                             .aChosen = true,
                                                             .bChosen = false},
                                           WriteDuringOutage{.name = "AccountConnectedNeverListed",
                                                             .listedBefore = false,
                                                             .write = connectAccount,
                                                             .stored = std::nullopt,
                                                             .aChosen = true,
                                                             .bChosen = true},
                                           WriteDuringOutage{.name = "FirstTickNeverListed",
                                                             .listedBefore = false,
                                                             .write = untickB,
                                                             .stored = std::nullopt,
                                                             .aChosen = true,
                                                             .bChosen = true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
