// How the tray item tells a failure of one of its commands: by the command's own answer, away
// from the menu, which never opens by itself.

#include "app/StatusItemController.h"
#include "platform/DesktopOpenError.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/RunTask.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

using namespace quorvane;
using quorvane::testing::meeting;
using quorvane::testing::processEventsUntil;

namespace {

const QUrl meetingLink(QStringLiteral("https://zoom.us/j/123"));

QString notOpened(const QUrl& address)
{
    return DesktopOpenError::webAddressNotOpened(address).message();
}

QString tryAgain()
{
    return QStringLiteral("Another program is using the preferences file. Try again.");
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// A set-up menu listing a meeting with a link to join.
StatusMenuState oneMeeting(Date now)
{
    MeetingOccurrence linked = meeting(QStringLiteral("linked"), now.addingTimeInterval(600));
    linked.meetingURL = meetingLink;
    return StatusMenuState{.hasCompletedOnboarding = true,
                           .hasUsableCalendarSource = true,
                           .authorizationState = CalendarAuthorizationState::fullAccess,
                           .upcoming = {linked}};
}

struct FailedCommandCase {
    const char* name;
    // The item chosen, in the meeting's submenu when `inSubmenu`; empty: none.
    QString item;
    bool inSubmenu = false;
    // What the command answers, and how long after it was chosen.
    std::optional<StatusMenuFailure> outcome;
    int laterMs = 0;
    // A failure of something else (the alert's own Join, say) that the error line shows after
    // the command answered.
    std::optional<QString> elsewhere;
    // The other failure comes while the command runs, before its answer.
    bool elsewhereFirst = false;
    // Whether a notice could tell it (a notification service answered).
    bool told = true;
    // Whether the item asks for attention afterwards.
    bool asksForAttention = false;
};

std::vector<FailedCommandCase> failedCommandCases()
{
    const StatusMenuFailure joinFailed{notOpened(meetingLink), meetingLink};
    return {
        {.name = "Join, with no browser", .item = "Join", .inSubmenu = true, .outcome = joinFailed},
        {.name = "Check for Updates, the launcher failing a moment later",
         .item = "Check for Updates…",
         .outcome = joinFailed,
         .laterMs = 300},
        {.name = "Exclude, refused",
         .item = "Exclude this meeting",
         .inSubmenu = true,
         .outcome = StatusMenuFailure{tryAgain(), std::nullopt}},
        {.name = "Join, with no notification service",
         .item = "Join",
         .inSubmenu = true,
         .outcome = joinFailed,
         .told = false,
         .asksForAttention = true},
        {.name = "a refresh that went through, then the alert's Join failing",
         .item = "Refresh",
         .elsewhere = notOpened(meetingLink),
         .told = false},
        {.name = "Settings, whose window says it", .item = "Settings…", .elsewhere = tryAgain(), .told = false},
        {.name = "no command of the menu", .elsewhere = tryAgain(), .told = false},
        {.name = "a failed refresh whose line another failure has taken meanwhile",
         .item = "Refresh",
         .outcome = StatusMenuFailure{tryAgain(), std::nullopt},
         .laterMs = 100,
         .elsewhere = notOpened(meetingLink),
         .elsewhereFirst = true,
         .told = false},
    };
}

// The command as the model runs it: the error line says its failure as it answers.
StatusItemController::Outcome answer(const FailedCommandCase& c, StatusMenuState& state)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(c.laterMs));
    if (c.outcome) {
        state.errorLine = c.outcome->text;
        state.unopenedAddress = c.outcome->address;
    }
    if (c.elsewhereFirst) {
        state.errorLine = c.elsewhere;
        state.unopenedAddress.reset();
    }
    co_return c.outcome;
}

} // namespace

// A command of the menu that shows nothing of its own and fails is told at once, away from the
// closed menu: the announcement carries the failure the command answered and the address to
// copy, also when the launcher's answer comes a moment later. Where no notice can tell it, the
// item asks for attention and the menu stays closed. A failure of anything else, however soon
// after a command, is no command's failure: the menu's state section shows it, nothing more.
TEST(StatusItemFailures, AFailedMenuCommandIsToldByItsOwnAnswer)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    for (const FailedCommandCase& c : failedCommandCases()) {
        SCOPED_TRACE(c.name);
        StatusMenuState state = oneMeeting(now);
        std::vector<StatusMenuFailure> announced;
        bool answered = c.item.isEmpty();
        StatusItemController controller({.state = [&] { return state; },
                                         .perform = [&](StatusMenuCommand, const std::optional<MeetingOccurrence>&)
                                             -> StatusItemController::Outcome {
                                             const std::optional<StatusMenuFailure> outcome = co_await answer(c, state);
                                             answered = true;
                                             co_return outcome;
                                         },
                                         .now = [now] { return now; },
                                         .announceFailure =
                                             [&](const StatusMenuFailure& failure, std::function<void(bool)> told) {
                                                 announced.push_back(failure);
                                                 told(c.told);
                                             }},
                                        false);
        QMenu* menu = controller.menu();
        if (!c.item.isEmpty()) {
            QAction* chosen = actionTitled(c.inSubmenu ? menu->actions()[2]->menu() : menu, c.item);
            ASSERT_TRUE(chosen);
            chosen->trigger();
        }
        ASSERT_TRUE(processEventsUntil([&] { return answered; }, 30000));
        if (c.elsewhere && !c.elsewhereFirst) {
            state.errorLine = c.elsewhere;
            state.unopenedAddress.reset();
            controller.scheduleMenuRebuild();
        }
        quorvane::testing::drainEvents();
        ASSERT_EQ(announced.size(), c.outcome ? 1u : 0u);
        if (c.outcome)
            EXPECT_EQ(announced[0], *c.outcome);
        EXPECT_FALSE(menu->isVisible()) << "the menu never opens by itself";
        EXPECT_EQ(controller.attentionFailure().has_value(), c.asksForAttention);
        if (c.asksForAttention)
            EXPECT_EQ(controller.attentionFailure(), c.outcome);
    }
}

// The call for attention lasts while the failure is there and unseen: opening the menu, which
// shows it on top, ends it, and so does an error line that no longer says it (the failure
// passed, or another took its place). Anything else leaves it.
TEST(StatusItemFailures, TheItemAsksForAttentionUntilTheFailureIsSeenOrOver)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const StatusMenuFailure failure{notOpened(meetingLink), meetingLink};
    struct Row {
        const char* name;
        std::function<void(StatusItemController&, StatusMenuState&)> then;
        bool stillAsks;
    };
    const Row rows[] = {
        {"the menu opened", [](StatusItemController& tray, StatusMenuState&) { tray.menu()->popup(QPoint(50, 50)); },
         false},
        {"the line cleared",
         [](StatusItemController& tray, StatusMenuState& state) {
             state.errorLine.reset();
             state.unopenedAddress.reset();
             tray.scheduleMenuRebuild();
         },
         false},
        {"another failure in its place",
         [](StatusItemController& tray, StatusMenuState& state) {
             state.errorLine = tryAgain();
             state.unopenedAddress.reset();
             tray.scheduleMenuRebuild();
         },
         false},
        {"the menu rebuilt for another change",
         [](StatusItemController& tray, StatusMenuState& state) {
             state.upcoming.clear();
             tray.scheduleMenuRebuild();
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StatusMenuState state = oneMeeting(now);
        StatusItemController controller(
            {.state = [&] { return state; },
             .perform = [&](StatusMenuCommand,
                            const std::optional<MeetingOccurrence>&) -> StatusItemController::Outcome {
                 state.errorLine = failure.text;
                 state.unopenedAddress = failure.address;
                 co_return failure;
             },
             .now = [now] { return now; },
             .announceFailure = [](const StatusMenuFailure&, std::function<void(bool)> told) { told(false); }},
            false);
        actionTitled(controller.menu()->actions()[2]->menu(), QStringLiteral("Join"))->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return controller.attentionFailure().has_value(); }, 30000));
        row.then(controller, state);
        quorvane::testing::drainEvents();
        EXPECT_EQ(controller.attentionFailure().has_value(), row.stillAsks);
        controller.menu()->hide();
    }
}

// A failure that comes while the menu is open grows the menu with it on top: the user has seen it
// there, so the item asks for no attention, neither while the menu is open nor once it is closed.
TEST(StatusItemFailures, AFailureSeenInTheOpenMenuAsksForNoAttention)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    const StatusMenuFailure failure{notOpened(meetingLink), meetingLink};
    StatusMenuState state = oneMeeting(now);
    bool answered = false;
    StatusItemController controller(
        {.state = [&] { return state; },
         .perform = [&](StatusMenuCommand, const std::optional<MeetingOccurrence>&) -> StatusItemController::Outcome {
             state.errorLine = failure.text;
             state.unopenedAddress = failure.address;
             answered = true;
             co_return failure;
         },
         .now = [now] { return now; },
         .announceFailure = [](const StatusMenuFailure&, std::function<void(bool)> told) { told(false); }},
        false);
    QMenu* menu = controller.menu();
    QAction* join = actionTitled(menu->actions()[2]->menu(), QStringLiteral("Join"));
    ASSERT_TRUE(join);
    menu->popup(QPoint(50, 50));
    ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }, 30000));
    const int heightBefore = menu->sizeHint().height();
    join->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return answered; }, 30000));
    quorvane::testing::drainEvents();
    EXPECT_GT(menu->sizeHint().height(), heightBefore) << "the open menu grew with the failure";
    EXPECT_TRUE(menu->actions()[1]->text().startsWith(QStringLiteral("Could not open"))) << "shown on top";
    EXPECT_FALSE(controller.attentionFailure().has_value());
    menu->hide();
    quorvane::testing::drainEvents();
    EXPECT_FALSE(controller.attentionFailure().has_value());
}
