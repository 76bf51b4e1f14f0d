// A line that tells of a failed reading of the calendars or their meetings goes with its cause:
// the next pass that reads the meetings takes it away, wherever it is shown (the tray's rows and
// tooltip, the pages read the same line). A line told since of something else stays.

#include "app/AppModelHarness.h"
#include "platform/CalendarStoreUnavailableError.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

std::exception_ptr unreachableService()
{
    return std::make_exception_ptr(CalendarStoreUnavailableError::serviceUnreachable());
}

AlertSchedulerEvent readFailure(AlertSchedulerFailure::Operation operation)
{
    return AlertSchedulerEvent::failed(AlertSchedulerFailure(operation, unreachableService()));
}

struct LineCase {
    const char* name;
    std::function<void(AppModelHarness&)> fail;
    // What comes after it and before the pass that reads the meetings, if anything.
    std::function<void(AppModelHarness&)> meanwhile = [](AppModelHarness&) {};
    bool goesWithThePass;
};

void PrintTo(const LineCase& row, std::ostream* out)
{
    *out << row.name;
}

class AppModelReadFailureLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(AppModelReadFailureLines, GoWithTheirCause)
{
    const LineCase& row = GetParam();
    AppModelHarness harness;
    harness.setOnboarded();
    harness.listCalendars({calendarNamed(QStringLiteral("a"))});
    runTask(harness.model().start());
    row.fail(harness);
    ASSERT_TRUE(harness.model().lastError().has_value());
    row.meanwhile(harness);
    const std::optional<QString> before = harness.model().lastError();

    harness.send(AlertSchedulerEvent::refreshSucceeded());
    drainEvents();
    EXPECT_EQ(harness.model().lastError(), row.goesWithThePass ? std::nullopt : before);
    // A list that could not be read is read again: the pages show the calendars unopened.
    EXPECT_TRUE(processEventsUntil([&] { return !harness.model().calendarGroups().isEmpty(); }, 30000));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AppModelReadFailureLines,
    ::testing::Values(LineCase{.name = "MeetingsNotRead",
                               .fail =
                                   [](AppModelHarness& harness) {
                                       harness.send(readFailure(AlertSchedulerFailure::Operation::fetchingMeetings));
                                   },
                               .goesWithThePass = true},
                      LineCase{.name = "CalendarListNotRead",
                               .fail =
                                   [](AppModelHarness& harness) {
                                       harness.source->inner->groupsError = unreachableService();
                                       runTask(harness.model().refresh());
                                       harness.source->inner->groupsError = nullptr;
                                   },
                               .goesWithThePass = true},
                      LineCase{.name = "HistoryNotCleared",
                               .fail =
                                   [](AppModelHarness& harness) {
                                       harness.send(readFailure(AlertSchedulerFailure::Operation::pruningHistory));
                                   },
                               .goesWithThePass = false},
                      LineCase{.name = "AnotherLineToldSince",
                               .fail =
                                   [](AppModelHarness& harness) {
                                       harness.send(readFailure(AlertSchedulerFailure::Operation::fetchingMeetings));
                                   },
                               .meanwhile =
                                   [](AppModelHarness& harness) {
                                       harness.send(readFailure(AlertSchedulerFailure::Operation::pruningHistory));
                                   },
                               .goesWithThePass = false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
