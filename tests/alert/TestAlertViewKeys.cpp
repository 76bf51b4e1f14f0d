/*
 * Checks FullScreenMeetingAlertView's keyboard handling through ViewHarness. A test focuses a
 * control with focusControl, sends a key to the focused widget, and compares the actions the view
 * handed back with the expected ones. A table of cases pairs each control with the action that
 * Return and Space must send. A second test checks which focused controls the view records as the
 * user's own choice.
 */
#include "AlertFixtures.h"
#include "AlertViewHarness.h"

#include "alert/AlertButton.h"
#include "alert/FullScreenMeetingAlertView.h"
#include "alert/MeetingAlertCard.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace quorvane {
namespace {

using testing::alertMeeting;
using testing::ViewHarness;
using Action = FullScreenAlertAction;

// One table row: the meetings shown, the control given the keyboard, and the single action
// expected for Return (empty would mean none) and for Space.
struct KeyOnControlCase {
    const char* name;
    QList<MeetingOccurrence> meetings;
    AlertControl control;
    std::optional<Action> onReturn;
    Action onSpace;
};

std::vector<KeyOnControlCase> keyOnControlCases()
{
    using Kind = AlertControl::Kind;
    // All three start 300 seconds after the harness clock; plain has no link, so its card offers
    // no Join.
    const MeetingOccurrence primary = alertMeeting(QStringLiteral("a"), Date(700'000'300.0)).withLink();
    const MeetingOccurrence other = alertMeeting(QStringLiteral("b"), Date(700'000'300.0)).withLink();
    const MeetingOccurrence plain = alertMeeting(QStringLiteral("c"), Date(700'000'300.0));
    // Snooze and Dismiss act on every meeting shown, in card order, so their expected actions
    // carry both identities.
    const QList<MeetingIdentity> both{primary.identity, other.identity};
    // A snooze control names no meeting, so it is found by its snooze choice alone.
    const AlertControl fiveMinutes{
        .kind = Kind::snooze, .meeting = std::nullopt, .snooze = FullScreenAlertSnooze::fiveMinutes};
    const auto join = [](const MeetingOccurrence& meeting) {
        return AlertControl{.kind = Kind::join, .meeting = meeting.identity, .snooze = std::nullopt};
    };
    return {
        {"Join on the second card", {primary, other}, join(other), Action::join(other), Action::join(other)},
        {"Exclude on the second card",
         {primary, other},
         {.kind = Kind::exclude, .meeting = other.identity, .snooze = std::nullopt},
         Action::exclude(other, ExclusionScope::series),
         Action::exclude(other, ExclusionScope::series)},
        {"5 minutes",
         {primary, other},
         fiveMinutes,
         Action::snooze(both, FullScreenAlertSnooze::fiveMinutes),
         Action::snooze(both, FullScreenAlertSnooze::fiveMinutes)},
        {"Dismiss", {primary, other}, AlertControl{}, Action::dismiss(both), Action::dismiss(both)},
        {"Join on the primary card", {primary, other}, join(primary), Action::join(primary), Action::join(primary)},
        {"5 minutes without a link",
         {plain},
         fiveMinutes,
         Action::snooze({plain.identity}, FullScreenAlertSnooze::fiveMinutes),
         Action::snooze({plain.identity}, FullScreenAlertSnooze::fiveMinutes)},
        {"Dismiss without a link",
         {plain},
         AlertControl{},
         Action::dismiss({plain.identity}),
         Action::dismiss({plain.identity})},
    };
}

// Return and Space act on the control the user moved the keyboard to, as the desktop's buttons
// do; Return with Shift, Ctrl or Alt acts as Return, never on another meeting. A control is
// found again by its name, and one the page does not show takes nothing.
TEST(FullScreenMeetingAlertView, ReturnAndSpaceActOnTheControlTheUserMovedTo)
{
    // These modifiers apply only to Return and Enter; Space is sent bare in the keyClick below.
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier};
    for (const KeyOnControlCase& test : keyOnControlCases()) {
        SCOPED_TRACE(test.name);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            for (const Qt::KeyboardModifiers modifier : modifiers) {
                // A new harness is built for each key and modifier, so actions holds only what
                // this one key sent.
                ViewHarness harness(test.meetings);
                ASSERT_TRUE(harness.view->focusControl(test.control));
                EXPECT_EQ(harness.view->focusedControl(), test.control);
                ASSERT_NE(harness.view->focusWidget(), nullptr);
                QTest::keyClick(harness.view->focusWidget(), key, key == Qt::Key_Space ? Qt::NoModifier : modifier);
                const auto expected = key == Qt::Key_Space ? std::optional(test.onSpace) : test.onReturn;
                EXPECT_EQ(harness.actions, expected ? QList<Action>{*expected} : QList<Action>{})
                    << key << " " << modifier;
            }
        }
    }

    // The second card's meeting has no link, so its Join is absent; focusControl must fail and
    // leave the focus where it was.
    ViewHarness harness({alertMeeting(QStringLiteral("a")).withLink(), alertMeeting(QStringLiteral("c"))});
    const AlertControl missingJoin{.kind = AlertControl::Kind::join,
                                   .meeting = harness.view->cards()[1]->meeting().identity,
                                   .snooze = std::nullopt};
    const auto before = harness.view->focusedControl();
    EXPECT_FALSE(harness.view->focusControl(missingJoin));
    EXPECT_EQ(harness.view->focusedControl(), before);
}

// A replacement restores only a control the user chose and that can take the keyboard: a
// disabled "Until start" takes nothing, and the Join the alert opens with stays the alert's own.
TEST(FullScreenMeetingAlertView, OnlyAControlThatCanTakeTheKeyboardBecomesTheUsersChoice)
{
    using Kind = AlertControl::Kind;
    // The meeting starts one second after the harness clock; moving now to one second past the
    // start and refreshing leaves Until start disabled when it is asked for.
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"), Date(700'000'001.0)).withLink();
    ViewHarness harness({meeting});
    QWidget* join = harness.view->cards().constFirst()->joinButton();
    // This puts the keyboard on Join, as the check after the failed focus confirms; this is the
    // alert's placement, not a user choice.
    harness.view->giveKeyboardToDefault();
    harness.now = Date(700'000'002.0);
    harness.view->refresh();
    const AlertControl untilStart{
        .kind = Kind::snooze, .meeting = std::nullopt, .snooze = FullScreenAlertSnooze::untilStart};
    EXPECT_FALSE(harness.view->focusControl(untilStart));
    EXPECT_EQ(harness.view->focusWidget(), join);
    EXPECT_EQ(harness.view->userChosenControl(), std::nullopt);

    const AlertControl fiveMinutes{
        .kind = Kind::snooze, .meeting = std::nullopt, .snooze = FullScreenAlertSnooze::fiveMinutes};
    ASSERT_TRUE(harness.view->focusControl(fiveMinutes));
    EXPECT_EQ(harness.view->userChosenControl(), fiveMinutes);
    // Choosing the Join the alert opened with clears the recorded choice rather than storing it,
    // so only a control the user moved to is kept.
    ASSERT_TRUE(harness.view->focusControl({.kind = Kind::join, .meeting = meeting.identity, .snooze = std::nullopt}));
    EXPECT_EQ(harness.view->focusWidget(), join);
    EXPECT_EQ(harness.view->userChosenControl(), std::nullopt);
}

} // namespace
} // namespace quorvane
