// What a command of the tray menu answers about itself: the failure it met, and only that. A
// failure of something else (the alert's own Join, a pass nobody asked for) that comes while the
// command runs or after it is no failure of the command's, however close in time.

#include "app/AppLink.h"
#include "app/AppModelHarness.h"

#include "calendar/CalendarRepositoryError.h"
#include "platform/DesktopOpenError.h"
#include "records/PersistenceStoreError.h"

#include <functional>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const QUrl meetingLink(QStringLiteral("https://meet.example.com/abc-defg-hij?pwd=1&x=2"));
const QUrl otherLink(QStringLiteral("https://zoom.us/j/987654321"));

QUrl updatePage()
{
    return QUrl(QStringLiteral("https://%1/update").arg(productWebHost()));
}

QVariantMap information()
{
    return QVariantMap{{infoDictionaryKey(AppLink::update), updatePage().toString()}};
}

MeetingOccurrence meetingWith(const QUrl& link, const QString& series = QStringLiteral("m"))
{
    MeetingOccurrence made = meetingAt(series, Date(700'000'000.0).addingTimeInterval(300));
    made.meetingURL = link;
    return made;
}

// The alert's Join of a meeting whose link does not open: its failure goes to the alert and the
// error line, never to a command of the menu.
void joinOnTheAlertFails(AppModelHarness& harness)
{
    const MeetingOccurrence meeting = meetingWith(otherLink, QStringLiteral("alerted"));
    const AlertBatch batch = batchOf({meeting}, harness.now);
    harness.scheduler->batches = {batch};
    harness.send(AlertSchedulerEvent::alertsDue(batch));
    const bool opens = std::exchange(harness.workspace->opensAnything, false);
    harness.alert->choose(FullScreenAlertAction::join(meeting));
    processEventsUntil([&] { return harness.alert->failure.has_value(); }, 30000);
    harness.workspace->opensAnything = opens;
}

QString notOpened(const QUrl& address)
{
    return DesktopOpenError::webAddressNotOpened(address).message();
}

using Command = std::function<QCoro::Task<std::optional<OperationFailure>>(AppModel&)>;

struct OutcomeCase {
    const char* name;
    // Sets the services up before the command.
    std::function<void(AppModelHarness&)> arrange = [](AppModelHarness&) {};
    Command command;
    // Runs while the command waits for the calendar list (when it holds it), else after it.
    std::function<void(AppModelHarness&)> meanwhile = [](AppModelHarness&) {};
    bool holdsCalendarList = false;
    std::optional<OperationFailure> expected;
};

Command refresh()
{
    return [](AppModel& model) { return model.refresh(); };
}

Command joinFromMenu()
{
    return [](AppModel& model) { return model.join(meetingWith(meetingLink)); };
}

void noBrowser(AppModelHarness& harness)
{
    harness.workspace->opensAnything = false;
}

// The scheduler's passes fail from now on.
void failingPass(AppModelHarness& harness)
{
    harness.scheduler->beforePass = [&harness] {
        harness.send(AlertSchedulerEvent::failed(
            AlertSchedulerFailure(AlertSchedulerFailure::Operation::fetchingMeetings,
                                  std::make_exception_ptr(CalendarRepositoryError::invalidInterval()))));
    };
}

std::vector<OutcomeCase> refreshCases()
{
    const QString fetchFailed =
        QStringLiteral("Unable to %1: %2")
            .arg(AlertSchedulerFailure::operationDescription(AlertSchedulerFailure::Operation::fetchingMeetings),
                 localizedDescription(std::make_exception_ptr(CalendarRepositoryError::invalidInterval())));
    return {
        {.name = "a refresh that went through, then the alert's Join failing",
         .command = refresh(),
         .meanwhile = joinOnTheAlertFails},
        {.name = "the alert's Join failing while a refresh waits for the calendars",
         .command = refresh(),
         .meanwhile = joinOnTheAlertFails,
         .holdsCalendarList = true},
        {.name = "a refresh whose calendar list fails",
         .arrange =
             [](AppModelHarness& harness) {
                 harness.source->inner->groupsError =
                     std::make_exception_ptr(CalendarRepositoryError::invalidInterval());
             },
         .command = refresh(),
         .meanwhile = joinOnTheAlertFails,
         .expected =
             OperationFailure{localizedDescription(std::make_exception_ptr(CalendarRepositoryError::invalidInterval())),
                              std::nullopt}},
        {.name = "a refresh whose pass fails",
         .arrange = failingPass,
         .command = refresh(),
         .expected = OperationFailure{fetchFailed, std::nullopt}},
    };
}

std::vector<OutcomeCase> outcomeCases()
{
    std::vector<OutcomeCase> cases = refreshCases();
    const std::vector<OutcomeCase> others{
        {.name = "Join in the menu without a browser",
         .arrange = noBrowser,
         .command = joinFromMenu(),
         .expected = OperationFailure{notOpened(meetingLink), meetingLink}},
        {.name = "Join in the menu that opened, then the alert's Join failing",
         .command = joinFromMenu(),
         .meanwhile = joinOnTheAlertFails},
        {.name = "Join in the menu whose acknowledgement the file refuses",
         .arrange =
             [](AppModelHarness& harness) {
                 harness.scheduler->acknowledgeError = std::make_exception_ptr(PersistenceStoreError::writeFailed());
             },
         .command = joinFromMenu(),
         .expected =
             OperationFailure{localizedDescription(std::make_exception_ptr(PersistenceStoreError::writeFailed())),
                              std::nullopt}},
        {.name = "Exclude refused by the file",
         .arrange =
             [](AppModelHarness& harness) {
                 harness.scheduler->excludeError = std::make_exception_ptr(PersistenceStoreError::writeFailed());
             },
         .command = [](AppModel& model) { return model.exclude(meetingWith(meetingLink), ExclusionScope::series); },
         .expected =
             OperationFailure{localizedDescription(std::make_exception_ptr(PersistenceStoreError::writeFailed())),
                              std::nullopt}},
        {.name = "Exclude that went through, then a pass failing",
         .command = [](AppModel& model) { return model.exclude(meetingWith(meetingLink), ExclusionScope::series); },
         .meanwhile =
             [](AppModelHarness& harness) {
                 failingPass(harness);
                 runTask(harness.scheduler->refresh());
             }},
        {.name = "Check for Updates without a browser",
         .arrange = noBrowser,
         .command = [](AppModel& model) { return model.openUpdatePage(information()); },
         .expected = OperationFailure{notOpened(updatePage()), updatePage()}},
        {.name = "Check for Updates that opened, then the alert's Join failing",
         .command = [](AppModel& model) { return model.openUpdatePage(information()); },
         .meanwhile = joinOnTheAlertFails},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

} // namespace

TEST(AppModelCommandOutcomes, ACommandAnswersOnlyTheFailureItMet)
{
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        AppModelHarness harness;
        harness.setOnboarded();
        harness.source->inner->groups = {groupOf({calendarNamed(QStringLiteral("a"))})};
        AppModel& model = harness.model();
        runTask(model.start());
        c.arrange(harness);
        const CallGate gate;
        if (c.holdsCalendarList)
            harness.source->inner->gate = gate;
        auto outcome = std::make_shared<TaskOutcome<std::optional<OperationFailure>>>();
        captureOutcome(c.command(model), outcome);
        if (c.holdsCalendarList) {
            ASSERT_TRUE(processEventsUntil([&] { return gate.isWaiting(); }));
            c.meanwhile(harness);
            gate.release();
        }
        ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error);
        if (!c.holdsCalendarList)
            c.meanwhile(harness);
        drainEvents();
        EXPECT_EQ(*outcome->value, c.expected) << (*outcome->value ? (*outcome->value)->text.toStdString() : "");
        // The error line shows the last failure, whichever it was; the command's answer is its own.
        if (c.expected && !c.holdsCalendarList)
            EXPECT_TRUE(model.lastError().has_value());
    }
}
