#include "ControllerFixture.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::ControllerTest;
using Action = FullScreenAlertAction;

TEST_F(ControllerTest, PresentsOnTheMainScreenAndTakesTheKeyboardAtOnce)
{
    windows.mainScreen = QStringLiteral("HDMI-1");
    ASSERT_TRUE(present({first, second}));
    const auto panel = windows.lastPanel();
    EXPECT_TRUE(controller.isPresenting());
    EXPECT_EQ(controller.presentedMeetings(), (QList<MeetingOccurrence>{first, second}));
    EXPECT_EQ(panel->screen.displayID, QStringLiteral("HDMI-1"));
    EXPECT_EQ(panel->frame, QRect(1920, 0, 2560, 1440));
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(panel->focusedWindowPosts, 1);
    EXPECT_TRUE(windows.announcements.isEmpty());
}

TEST_F(ControllerTest, WithoutAKnownMainScreenTheFirstScreenIsUsed)
{
    windows.mainScreen = QStringLiteral("gone");
    ASSERT_TRUE(present({first}));
    EXPECT_EQ(windows.lastPanel()->screen.displayID, QStringLiteral("DP-1"));
}

TEST_F(ControllerTest, RefusalsReturnFalseAndLeaveTheCurrentAlert)
{
    ASSERT_TRUE(present({first}));
    const auto shown = windows.lastPanel();
    EXPECT_FALSE(present({}));
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(controller.presentedMeetings(), QList<MeetingOccurrence>{first});

    monitor.screensDidSleep();
    EXPECT_FALSE(shown->visible);
    EXPECT_FALSE(present({second}));
    EXPECT_EQ(windows.panels.size(), 1);
    EXPECT_TRUE(controller.isPresenting()); // the withheld alert stays withheld
    EXPECT_EQ(handlerCalls, 0);
}

TEST_F(ControllerTest, NoScreensRefusesThePresentation)
{
    windows.screenList.clear();
    EXPECT_FALSE(present({first}));
    EXPECT_FALSE(controller.isPresenting());
}

TEST_F(ControllerTest, APanelThatDoesNotShowEndsThePresentationWithoutAnAction)
{
    windows.panelsBecomeVisible = false;
    EXPECT_FALSE(present({first}));
    EXPECT_FALSE(controller.isPresenting());
    EXPECT_TRUE(windows.lastPanel()->destroyed);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(timers.armedCount(), 0);
}

TEST_F(ControllerTest, OneActionPerPresentationHandedBackAfterThePanelIsGone)
{
    ASSERT_TRUE(present({first, second}));
    const auto panel = windows.lastPanel();
    bool panelGoneWhenCalled = false;
    // The replacement's one meeting: its Join leaves nothing open for the window to wait for.
    controller.present({first}, std::nullopt, [&](const Action& action) {
        panelGoneWhenCalled = !controller.isPresenting() && windows.lastPanel()->destroyed;
        received.append(action);
    });
    const auto current = windows.lastPanel();
    current->onViewAction(Action::join(first));
    current->onViewAction(Action::snooze({first.identity}, FullScreenAlertSnooze::oneMinute));
    current->pressEscape();
    EXPECT_EQ(received, QList<Action>{Action::join(first)});
    EXPECT_TRUE(panelGoneWhenCalled);
    EXPECT_EQ(handlerCalls, 0); // the replaced presentation's handler is never called
    EXPECT_TRUE(panel->destroyed);
    EXPECT_EQ(timers.armedCount(), 0);
}

TEST_F(ControllerTest, EscapeDismissesEveryPresentedMeetingInOrder)
{
    ASSERT_TRUE(present({second, first}));
    windows.lastPanel()->pressEscape();
    EXPECT_EQ(received, QList<Action>{Action::dismiss({second.identity, first.identity})});
    EXPECT_FALSE(controller.isPresenting());
}

TEST_F(ControllerTest, TheHandlerMayPresentAgainAtOnce)
{
    ASSERT_TRUE(controller.present({first}, std::nullopt, [&](const Action&) { EXPECT_TRUE(present({second})); }));
    windows.lastPanel()->pressEscape();
    EXPECT_TRUE(controller.isPresenting());
    EXPECT_EQ(controller.presentedMeetings(), QList<MeetingOccurrence>{second});
}

TEST_F(ControllerTest, AReplacementStaysOnTheOldScreenAndStillGivesTheKeyboardBack)
{
    windows.mainScreen = QStringLiteral("HDMI-1");
    ASSERT_TRUE(present({first}));
    windows.mainScreen = QStringLiteral("DP-1");
    windows.frontmost = AlertRunningApplication{windows.ownProcess, 1}; // the alert is in front now
    ASSERT_TRUE(present({first, second}));
    EXPECT_EQ(windows.lastPanel()->screen.displayID, QStringLiteral("HDMI-1"));
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_TRUE(windows.activated.isEmpty());

    windows.lastPanel()->onViewAction(Action::dismiss({first.identity, second.identity}));
    EXPECT_EQ(windows.activated, (QList<AlertRunningApplication>{AlertRunningApplication{4242, 0x3e00007}}));
}

// An alert that comes back for the same meetings after the user acted on it (the action failed
// or was refused) has the keyboard on the control the user acted with, and so has an alert that
// replaces it; an alert that comes later, after the alert was removed, starts afresh.
TEST_F(ControllerTest, TheAlertAnsweringAnActionHasTheKeyboardOnTheControlActedWith)
{
    using Kind = AlertControl::Kind;
    const QList<MeetingIdentity> both{first.identity, second.identity};
    struct Case {
        const char* name;
        std::function<void(const testing::FakeAlertWindowBackend::PanelState&)> act;
        std::optional<AlertControl> keyboardOn;
    };
    const QList<Case> cases{
        {"Join on the second card", [&](const auto& panel) { panel.onViewAction(Action::join(second)); },
         AlertControl{.kind = Kind::join, .meeting = second.identity, .snooze = std::nullopt}},
        {"Exclude on the second card",
         [&](const auto& panel) { panel.onViewAction(Action::exclude(second, ExclusionScope::series)); },
         AlertControl{.kind = Kind::exclude, .meeting = second.identity, .snooze = std::nullopt}},
        {"5 minutes",
         [&](const auto& panel) { panel.onViewAction(Action::snooze(both, FullScreenAlertSnooze::fiveMinutes)); },
         AlertControl{.kind = Kind::snooze, .meeting = std::nullopt, .snooze = FullScreenAlertSnooze::fiveMinutes}},
        {"Dismiss", [&](const auto& panel) { panel.onViewAction(Action::dismiss(both)); }, AlertControl{}},
        {"Escape", [&](const auto& panel) { panel.pressEscape(); }, AlertControl{}},
        {"the safety time", [&](const auto&) { timers.advance(3600); }, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(present({first, second}));
        EXPECT_EQ(windows.lastPanel()->focusedControl, std::nullopt);
        test.act(*windows.lastPanel());
        ASSERT_FALSE(controller.isPresenting());

        // The application answers later, with the same meetings; keys typed on as it comes back
        // do nothing.
        ASSERT_TRUE(present({first, second}, timers.now().addingTimeInterval(600)));
        EXPECT_EQ(windows.lastPanel()->focusedControl, test.keyboardOn);
        EXPECT_EQ(windows.lastPanel()->keyHolds.value(0), FullScreenAlertController::keyGuard);
        ASSERT_TRUE(present({first, second}, timers.now().addingTimeInterval(600)));
        EXPECT_EQ(windows.lastPanel()->focusedControl, test.keyboardOn) << "a replacement";

        controller.dismiss();
        ASSERT_TRUE(present({first, second}, timers.now().addingTimeInterval(600)));
        EXPECT_EQ(windows.lastPanel()->focusedControl, std::nullopt) << "an alert after the alert was removed";
        controller.dismiss();
    }
}

TEST_F(ControllerTest, DismissEndsWithoutAnActionAndGivesTheKeyboardBack)
{
    ASSERT_TRUE(present({first}));
    controller.dismiss();
    EXPECT_FALSE(controller.isPresenting());
    EXPECT_TRUE(controller.presentedMeetings().isEmpty());
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(windows.activated.size(), 1);
    EXPECT_EQ(timers.armedCount(), 0);
}

TEST_F(ControllerTest, TheProgramItselfInFrontIsNeverActivatedAgain)
{
    windows.frontmost = AlertRunningApplication{windows.ownProcess, 1};
    ASSERT_TRUE(present({first}));
    windows.lastPanel()->pressEscape();
    EXPECT_TRUE(windows.activated.isEmpty());
}

TEST_F(ControllerTest, ASafetyEndInThePastExpiresEveryMeetingBeforeReturning)
{
    EXPECT_FALSE(present({first, second}, start));
    EXPECT_EQ(received, QList<Action>{Action::expired({first.identity, second.identity})});
    EXPECT_TRUE(windows.panels.isEmpty());
    EXPECT_FALSE(controller.isPresenting());
}

TEST_F(ControllerTest, ExpiryHandsBackTheEndedMeetingsOrAllWhenNoneHasEnded)
{
    // Without a safety end the alert expires when the first meeting ends (the shorter one).
    ASSERT_TRUE(present({first, second}));
    timers.advance(300 + 1800 - 0.001);
    EXPECT_TRUE(received.isEmpty());
    timers.advance(0.001);
    EXPECT_EQ(received, QList<Action>{Action::expired({second.identity})});
    // The first meeting is still open: the window waits for the alert that shows it, and
    // without one goes.
    EXPECT_TRUE(windows.lastPanel()->visible);
    timers.advance(FullScreenAlertController::answerWait.count());
    EXPECT_TRUE(windows.lastPanel()->destroyed);

    received.clear();
    const MeetingOccurrence later = alertMeeting(QStringLiteral("later"), timers.now().addingTimeInterval(300));
    ASSERT_TRUE(present({first, later}, timers.now().addingTimeInterval(60)));
    timers.advance(60);
    EXPECT_EQ(received, QList<Action>{Action::expired({first.identity, later.identity})});
}

TEST_F(ControllerTest, WithheldWhileUnavailableAndShownAgainWithFocusAfterOneSecond)
{
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    windows.applicationActive = false;
    monitor.systemWillSleep();
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(panel->allowsKeyboardFocus);
    EXPECT_TRUE(controller.isPresenting());

    timers.advance(20);
    monitor.systemDidWake();
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(panel->key);
    // Shown again, the alert holds the keys typed as it appears, as it did when first shown.
    EXPECT_EQ(panel->keyHolds, (QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard,
                                                                 FullScreenAlertController::keyGuard}));
    EXPECT_EQ(windows.announcements, QStringList{FullScreenAlertController::keyboardControlsUnavailableAnnouncement()});
    timers.advance(0.999);
    EXPECT_FALSE(panel->key);
    timers.advance(0.001);
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(handlerCalls, 0);
}

TEST_F(ControllerTest, WokenPastTheSafetyEndTheAlertExpiresInsteadOfShowing)
{
    ASSERT_TRUE(present({first}, start.addingTimeInterval(60)));
    monitor.screensDidSleep();
    // The machine sleeps through the safety end: the timer fires late, on waking, after the
    // screens report themselves awake.
    timers.jumpClock(120);
    monitor.screensDidWake();
    EXPECT_EQ(received, QList<Action>{Action::expired({first.identity})});
    EXPECT_FALSE(controller.isPresenting());
}

TEST_F(ControllerTest, PresentingSoonAfterAvailabilityReturnsWaitsForTheFocusDelay)
{
    monitor.screensDidSleep();
    monitor.screensDidWake();
    timers.advance(0.4);
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(windows.announcements.size(), 1);
    EXPECT_FALSE(panel->key);
    timers.advanceTo(start.addingTimeInterval(0.999));
    EXPECT_FALSE(panel->key);
    timers.advanceTo(start.addingTimeInterval(1.0)); // one second after availability returned
    EXPECT_TRUE(panel->key);
}

// A window manager that keeps the keyboard with the focused window while the toolkit calls the
// program active: the alert knows it has no keyboard, says so, and asks again as a pager would.
TEST_F(ControllerTest, ARefusedKeyboardIsAskedForAgainAndKeysWaitASecondAfterARetryTakesIt)
{
    windows.grantsFocus = false;
    windows.activeDespiteRefusal = true;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(panel->key);
    EXPECT_TRUE(windows.applicationActive);
    // The window manager usually answers within the first check; only a refusal is announced.
    EXPECT_TRUE(windows.announcements.isEmpty());
    timers.advance(1.0); // checks at 0.25 and 0.75 s find no keyboard and ask again
    EXPECT_EQ(windows.announcements, QStringList{FullScreenAlertController::keyboardControlsUnavailableAnnouncement()});
    EXPECT_EQ(panel->focusRequests, 3);
    EXPECT_EQ(panel->keyHolds, (QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard,
                                                                 std::chrono::seconds(1), std::chrono::seconds(1)}));
    EXPECT_EQ(panel->focusedWindowPosts, 0);

    windows.grantsFocus = true;
    timers.advance(0.75); // the request at 1.75 s is granted
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(panel->focusRequests, 4);
    EXPECT_EQ(panel->keyHolds.size(), 4);
    timers.advance(0.5); // the check that finds it
    EXPECT_EQ(panel->focusedWindowPosts, 1);
    timers.advance(60);
    EXPECT_EQ(panel->focusRequests, 4);
    EXPECT_EQ(windows.announcements.size(), 1);
    EXPECT_EQ(handlerCalls, 0);
}

// A window manager that takes a second to map the panel (GNOME through XWayland under load) and
// then grants the first request has refused nothing: no announcement, no second request.
TEST_F(ControllerTest, APanelStillBeingMappedIsNoRefusal)
{
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    panel->exposed = false;
    timers.advance(1.0);
    panel->exposed = true;
    panel->key = true; // mapped, and given the keyboard the first request asked for
    timers.advance(60);
    EXPECT_EQ(panel->focusRequests, 1);
    EXPECT_EQ(panel->keyHolds, QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard});
    EXPECT_TRUE(windows.announcements.isEmpty());
    EXPECT_EQ(panel->focusedWindowPosts, 1);
}

// Window managers drop a request for a window they have not mapped yet: asking again once it is
// on screen is the first real request, with neither an announcement nor a key hold.
TEST_F(ControllerTest, ARequestMadeBeforeThePanelWasOnScreenIsMadeAgainAsTheFirst)
{
    windows.panelsExposeAtOnce = false;
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(0.1);
    panel->exposed = true;
    windows.grantsFocus = true;
    timers.advance(0.15); // the check at 0.25 s asks again
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(panel->focusRequests, 2);
    EXPECT_EQ(panel->keyHolds, QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard});
    EXPECT_TRUE(windows.announcements.isEmpty());
}

TEST_F(ControllerTest, TheKeyboardIsNotAskedForAgainOnceTheUserTurnedToAnotherWindow)
{
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(0.5); // asked again at 0.25 s
    EXPECT_EQ(panel->focusRequests, 2);
    windows.frontmost = AlertRunningApplication{5151, 0x4400001}; // the user clicks another window
    timers.advance(60);
    EXPECT_EQ(panel->focusRequests, 2);
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(panel->key);
    // The hold armed by the repeated request waits for no keyboard any more.
    EXPECT_EQ(panel->keyHolds,
              (QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard, std::chrono::seconds(1),
                                                std::chrono::milliseconds(0)}));
    EXPECT_EQ(timers.armedCount(), 1); // the safety end only
    EXPECT_EQ(handlerCalls, 0);
}

// A window manager that refuses the keyboard without the toolkit ever calling the program
// active: the user turning to another window is seen only by the alert's own check, and from
// then on the keyboard stays where the user put it, also when the alert goes.
TEST_F(ControllerTest, AfterTheUserTurnedToAnotherWindowDismissingLeavesTheKeyboardThere)
{
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(0.5); // asked again at 0.25 s
    EXPECT_FALSE(windows.applicationActive);
    windows.frontmost = AlertRunningApplication{5151, 0x4400001}; // the user clicks another window
    timers.advance(30);
    EXPECT_EQ(panel->focusRequests, 2);

    panel->pressEscape();
    EXPECT_TRUE(windows.activated.isEmpty());
    EXPECT_EQ(received, QList<Action>{Action::dismiss({first.identity})});
}

TEST_F(ControllerTest, TheKeyboardIsNotAskedForAgainOnceTheAlertHadIt)
{
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    EXPECT_TRUE(panel->key);
    timers.advance(0.25); // the keyboard stayed: the alert has had it
    EXPECT_TRUE(controller.hasHeldKeyboard());
    // The window manager moves the keyboard away without the toolkit saying so: the alert stays
    // on screen and asks no more.
    panel->key = false;
    windows.frontmost = AlertRunningApplication{4242, 0x3e00007};
    timers.advance(60);
    EXPECT_EQ(panel->focusRequests, 1);
    EXPECT_EQ(panel->keyHolds, QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard});
}

// A window manager under load hands the panel the keyboard for a moment and gives it back to the
// window that had it when the alert appeared, with no user input in between (another program's
// older request, or the mapping of the panel): the alert never had the keyboard, so it asks
// again, and holds the keys the user may have gone on typing there. Once the keyboard stays with
// the panel, a later turn of the focus to that window is the user's and is respected.
TEST_F(ControllerTest, AKeyboardTheWindowManagerTakesBackAtOnceIsAskedForAgain)
{
    const AlertRunningApplication editor{4242, 0x3e00007};
    struct Case {
        const char* name;
        // How the moment of focus comes: with the first request, with the toolkit hearing of it
        // after a refused one, or by the toolkit's own focus change that the window manager never
        // confirms.
        enum { withTheRequest, toolkitHearsOfIt, unconfirmedByTheWindowManager } arrival;
    };
    for (const Case& c :
         {Case{"with the request", Case::withTheRequest}, Case{"toolkit hears of it", Case::toolkitHearsOfIt},
          Case{"unconfirmed", Case::unconfirmedByTheWindowManager}}) {
        SCOPED_TRACE(c.name);
        testing::FakeAlertWindowBackend backend;
        testing::ManualAlertTimerScheduler clock{Date(700'000'000.0)};
        WorkspaceAlertPresentationSessionMonitor sessions;
        FullScreenAlertController alert{sessions, clock, backend};
        backend.frontmost = editor;
        backend.grantsFocus = c.arrival == Case::withTheRequest;
        ASSERT_TRUE(alert.present({first}, std::nullopt, recorder()));
        const auto panel = backend.lastPanel();
        if (c.arrival != Case::withTheRequest) {
            clock.advance(0.1);
            panel->key = true;
            backend.applicationActive = true;
            if (c.arrival == Case::toolkitHearsOfIt)
                backend.frontmost = AlertRunningApplication{backend.ownProcess, 1};
            alert.applicationDidBecomeActive();
        }
        EXPECT_TRUE(panel->key);
        const int requests = panel->focusRequests;

        // The window manager gives the keyboard back to the editor.
        panel->key = false;
        backend.frontmost = editor;
        backend.applicationActive = false;
        alert.applicationDidResignActive();
        EXPECT_FALSE(alert.hasHeldKeyboard());
        backend.grantsFocus = true;
        clock.advance(0.5);
        EXPECT_EQ(panel->focusRequests, requests + 1);
        EXPECT_TRUE(panel->key);
        EXPECT_EQ(panel->keyHolds, (QList<std::chrono::milliseconds>{FullScreenAlertController::keyGuard,
                                                                     FullScreenAlertController::keyHoldAfterRetry}));
        clock.advance(0.5);
        EXPECT_TRUE(alert.hasHeldKeyboard());

        // The user clicks the editor: the alert stays without the keyboard.
        panel->key = false;
        backend.frontmost = editor;
        backend.applicationActive = false;
        alert.applicationDidResignActive();
        clock.advance(60);
        EXPECT_EQ(panel->focusRequests, requests + 1);
        EXPECT_TRUE(panel->visible);
        EXPECT_FALSE(panel->key);
        EXPECT_EQ(handlerCalls, 0);
    }
}

// The keyboard counts as the alert's only while the window manager agrees: focus that the
// window manager has not (yet) named the panel's does not end the checks, and no request is
// made while the panel has the keyboard.
TEST_F(ControllerTest, FocusTheWindowManagerDoesNotNameActiveIsWatchedWithoutAskingAgain)
{
    const AlertRunningApplication editor{4242, 0x3e00007};
    windows.frontmost = editor;
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    panel->key = true; // the focus is set, the window manager still names the editor
    timers.advance(10);
    EXPECT_EQ(panel->focusRequests, 1);
    EXPECT_FALSE(controller.hasHeldKeyboard());
    EXPECT_TRUE(windows.announcements.isEmpty());

    windows.frontmost = AlertRunningApplication{windows.ownProcess, 1};
    timers.advance(5);
    EXPECT_TRUE(controller.hasHeldKeyboard());
    EXPECT_EQ(panel->focusRequests, 1);
    EXPECT_EQ(timers.armedCount(), 1); // the safety end only
}

// After sleep or a lock the alert asks for the keyboard as when it first appeared: having held
// it before the sleep, or another window having had it then, ends no request.
TEST_F(ControllerTest, AfterAWakeARefusedKeyboardIsAskedForAgain)
{
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    EXPECT_TRUE(panel->key);
    monitor.systemWillSleep();
    windows.applicationActive = false;
    windows.frontmost = AlertRunningApplication{5151, 0x4400001}; // in front after unlocking
    windows.grantsFocus = false;
    monitor.systemDidWake();
    timers.advance(1.0); // the first request after waking, refused
    EXPECT_EQ(panel->focusRequests, 2);
    EXPECT_EQ(windows.announcements.size(), 1);

    timers.advance(0.25); // asked again
    EXPECT_EQ(panel->focusRequests, 3);
    windows.grantsFocus = true;
    timers.advance(0.5);
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(panel->focusRequests, 4);

    // Dismissed, the alert gives the keyboard back to the window that had it after the wake.
    panel->pressEscape();
    EXPECT_EQ(windows.activated, (QList<AlertRunningApplication>{AlertRunningApplication{5151, 0x4400001}}));
}

TEST_F(ControllerTest, TheToolkitCallingTheProgramInactiveDoesNotEndTheRequestsTheWindowManagerRefused)
{
    windows.grantsFocus = false;
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    windows.applicationActive = false;
    controller.applicationDidResignActive(); // the editor still has the keyboard: no user switch
    timers.advance(0.25);
    EXPECT_EQ(panel->focusRequests, 2);
    EXPECT_TRUE(panel->allowsKeyboardFocus);

    // Once the window manager gives it and the toolkit reports it, the alert knows at once.
    panel->key = true;
    windows.applicationActive = true;
    controller.applicationDidBecomeActive();
    EXPECT_EQ(panel->focusedWindowPosts, 1);
    timers.advance(60);
    EXPECT_EQ(panel->focusRequests, 2);
}

TEST_F(ControllerTest, SwitchingAwayKeepsThePanelButForgetsTheProgramToReturnTo)
{
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    timers.advance(0.25); // the keyboard stayed: the alert has had it
    windows.applicationActive = false;
    controller.applicationDidResignActive();
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(panel->allowsKeyboardFocus);

    // Coming back asks for the keyboard again a second later, without activating anything.
    windows.applicationActive = true;
    const int activations = windows.applicationActivations;
    controller.applicationDidBecomeActive();
    EXPECT_FALSE(panel->key);
    timers.advance(1.0);
    EXPECT_TRUE(panel->key);
    EXPECT_EQ(windows.applicationActivations, activations);

    panel->pressEscape();
    EXPECT_TRUE(windows.activated.isEmpty());
}

TEST_F(ControllerTest, AnUnpluggedScreenMovesThePanelToTheMainScreen)
{
    windows.mainScreen = QStringLiteral("HDMI-1");
    ASSERT_TRUE(present({first}));
    const auto panel = windows.lastPanel();
    windows.screenList.removeLast();
    windows.mainScreen = std::nullopt;
    windows.onScreensChanged();
    EXPECT_EQ(controller.targetDisplayID(), QStringLiteral("DP-1"));
    EXPECT_EQ(panel->frame, QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(panel->visible);

    // It stays there when the other screen comes back.
    windows.screenList.append({QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440)});
    windows.mainScreen = QStringLiteral("HDMI-1");
    windows.onScreensChanged();
    EXPECT_EQ(panel->frame, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(handlerCalls, 0);
}

TEST(AlertScreenDescriptor, SelectsPreferredThenFallbackThenFirst)
{
    const QList<AlertScreenDescriptor> screens{{QStringLiteral("a"), QRect(0, 0, 10, 10)},
                                               {QStringLiteral("b"), QRect(10, 0, 10, 10)}};
    using S = AlertScreenDescriptor;
    EXPECT_EQ(S::select(QStringLiteral("b"), QStringLiteral("a"), screens)->displayID, QStringLiteral("b"));
    EXPECT_EQ(S::select(QStringLiteral("x"), QStringLiteral("b"), screens)->displayID, QStringLiteral("b"));
    EXPECT_EQ(S::select(std::nullopt, QStringLiteral("x"), screens)->displayID, QStringLiteral("a"));
    EXPECT_EQ(S::select(QStringLiteral("a"), std::nullopt, {}), std::nullopt);
}

} // namespace
} // namespace quorvane
