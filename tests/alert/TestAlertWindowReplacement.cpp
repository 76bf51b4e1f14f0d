#include "ControllerFixture.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::ControllerTest;
using Action = FullScreenAlertAction;

// A replacement (an alert that changes while it is shown) draws the new meetings in the window on
// the screen: no second window, nothing hidden between, and a window that has the keyboard keeps
// it without asking again.
TEST_F(ControllerTest, AReplacementRedrawsTheWindowOnTheScreenAndKeepsTheKeyboard)
{
    ASSERT_TRUE(present({first, second}));
    const auto panel = windows.lastPanel();
    timers.advance(FullScreenAlertController::focusSettleTime.count() / 1000.0);
    ASSERT_TRUE(controller.hasHeldKeyboard());
    const int requests = panel->focusRequests;

    ASSERT_TRUE(present({second}));
    EXPECT_EQ(windows.panels.size(), 1);
    EXPECT_EQ(panel->meetings, QList<MeetingOccurrence>{second});
    EXPECT_EQ(panel->redraws, 1);
    EXPECT_EQ(panel->hides, 0);
    EXPECT_TRUE(panel->key);
    EXPECT_TRUE(controller.hasHeldKeyboard());
    EXPECT_EQ(panel->focusRequests, requests);
    EXPECT_TRUE(windows.activated.isEmpty());
    EXPECT_TRUE(windows.announcements.isEmpty());
    // Its actions are the new presentation's.
    panel->onViewAction(Action::join(second));
    EXPECT_EQ(received, QList<Action>{Action::join(second)});
}

// An action that leaves meetings of the alert open (a Join or an Exclude on one of two, the end
// of one of them) keeps the window on the screen with the keyboard for the alert that shows the
// rest, which is drawn in it; the program that had the keyboard gets it only when the alert goes.
// An action that settles every meeting takes the window down at once, and so does the lack of an
// answer in time.
TEST_F(ControllerTest, AnActionLeavingMeetingsOpenKeepsTheWindowForTheAnswer)
{
    const QList<MeetingIdentity> both{first.identity, second.identity};
    struct Case {
        const char* name;
        std::function<void(const testing::FakeAlertWindowBackend::PanelState&)> act;
        bool leavesOpen;
    };
    const QList<Case> cases{
        {.name = "Join on the first card",
         .act = [&](const auto& panel) { panel.onViewAction(Action::join(first)); },
         .leavesOpen = true},
        {.name = "Exclude on the second card",
         .act = [&](const auto& panel) { panel.onViewAction(Action::exclude(second, ExclusionScope::occurrence)); },
         .leavesOpen = true},
        {.name = "5 minutes",
         .act = [&](const auto& panel) { panel.onViewAction(Action::snooze(both, FullScreenAlertSnooze::fiveMinutes)); },
         .leavesOpen = false},
        {.name = "Escape", .act = [&](const auto& panel) { panel.pressEscape(); }, .leavesOpen = false},
    };
    for (const Case& test : cases) {
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::string(test.name) + (answered ? ", answered" : ", not answered"));
            received.clear();
            windows.activated.clear();
            windows.frontmost = AlertRunningApplication{4242, 0x3e00007};
            ASSERT_TRUE(present({first, second}));
            const auto panel = windows.lastPanel();
            timers.advance(FullScreenAlertController::focusSettleTime.count() / 1000.0);
            test.act(*panel);
            ASSERT_EQ(received.size(), 1);
            EXPECT_FALSE(controller.isPresenting());
            EXPECT_EQ(panel->visible, test.leavesOpen);
            EXPECT_EQ(panel->key, test.leavesOpen);
            EXPECT_EQ(windows.activated.isEmpty(), test.leavesOpen);
            // Nothing in the waiting window acts.
            panel->pressEscape();
            EXPECT_EQ(received.size(), 1);
            if (!test.leavesOpen) {
                EXPECT_TRUE(panel->destroyed);
                break;
            }
            if (answered) {
                timers.advance(FullScreenAlertController::answerWait.count() - 0.001);
                ASSERT_TRUE(present({second}));
                EXPECT_EQ(windows.lastPanel(), panel);
                EXPECT_EQ(panel->hides, 0);
                EXPECT_TRUE(panel->key);
                EXPECT_TRUE(controller.hasHeldKeyboard());
                timers.advance(60);
                EXPECT_TRUE(panel->visible) << "the answer's window waits for nothing";
                controller.dismiss();
            } else {
                timers.advance(FullScreenAlertController::answerWait.count());
                EXPECT_TRUE(panel->destroyed);
            }
            EXPECT_EQ(windows.activated, (QList<AlertRunningApplication>{AlertRunningApplication{4242, 0x3e00007}}));
        }
    }
}

// After the user turned to another window, a click on the alert gives it the keyboard again at
// once, through the same request; dismissed, it gives the keyboard to the window the user came
// from. A click on an alert that has the keyboard asks nothing.
TEST_F(ControllerTest, AClickOnTheAlertGivesItTheKeyboardAgain)
{
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(FullScreenAlertController::focusSettleTime.count() / 1000.0);
    ASSERT_TRUE(controller.hasHeldKeyboard());
    panel->press();
    EXPECT_EQ(panel->focusRequests, 1);

    const AlertRunningApplication turnedTo{5151, 0x4400001};
    panel->key = false;
    windows.frontmost = turnedTo;
    windows.applicationActive = false;
    controller.applicationDidResignActive();
    timers.advance(30);
    ASSERT_FALSE(panel->key);
    ASSERT_EQ(panel->focusRequests, 1);

    panel->press();
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(panel->focusRequests, 2);
    timers.advance(FullScreenAlertController::focusSettleTime.count() / 1000.0);
    EXPECT_TRUE(controller.hasHeldKeyboard());
    panel->pressEscape();
    EXPECT_EQ(windows.activated, QList<AlertRunningApplication>{turnedTo});
}

// Another program holds the keyboard or pointer grab (an open menu, a drag) as the alert falls
// due: the alert is shown and stays, without counting the keyboard as its own and without asking
// for it again, and has it once the grab ends.
TEST_F(ControllerTest, AnAlertDueUnderAnotherProgramsGrabIsShownAndHasTheKeyboardOnceItEnds)
{
    windows.grabbedElsewhere = true;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(30);
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(controller.hasHeldKeyboard());
    EXPECT_EQ(panel->focusRequests, 1);
    EXPECT_TRUE(controller.isPresenting());

    windows.grabbedElsewhere = false;
    timers.advance(0.5 + FullScreenAlertController::focusSettleTime.count() / 1000.0);
    EXPECT_TRUE(controller.hasHeldKeyboard());
    // The keys typed on as the grabbing program lets go are held from that moment.
    EXPECT_EQ(panel->keyHolds, (QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard,
                                                                 FullScreenAlertController::keyGuard}));
    EXPECT_EQ(handlerCalls, 0);
}

// An alert counts as delivered only once drawn: the call waits for the drawing, is kept across
// a replacement (drawn in the same window), comes at once for an alert already drawn, and is
// dropped for an alert taken down undrawn.
TEST_F(ControllerTest, WhenDrawnWaitsForTheScreen)
{
    int drawn = 0;
    const auto count = [&] { ++drawn; };
    ASSERT_TRUE(present({first}));
    controller.whenDrawn(count);
    ASSERT_TRUE(present({first, second}));
    controller.whenDrawn(count);
    EXPECT_EQ(drawn, 0);
    windows.lastPanel()->draw();
    EXPECT_EQ(drawn, 2);
    controller.whenDrawn(count);
    EXPECT_EQ(drawn, 3);

    controller.dismiss();
    ASSERT_TRUE(present({second}));
    controller.whenDrawn(count);
    controller.dismiss();
    ASSERT_TRUE(present({second}));
    windows.lastPanel()->draw();
    EXPECT_EQ(drawn, 3);
}

} // namespace
} // namespace quorvane
