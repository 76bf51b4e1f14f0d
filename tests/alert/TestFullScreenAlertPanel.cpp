#include "alert/FullScreenAlertPanel.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace quorvane {
namespace {

TEST(FullScreenAlertPanel, EscapeAndCloseRequestsGoToTheControllerAndNothingElse)
{
    FullScreenAlertPanel panel;
    int escapes = 0;
    panel.onEscape = [&] { ++escapes; };
    panel.resize(400, 300);
    panel.show();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(escape.isAccepted());

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &other);
    EXPECT_EQ(escapes, 1);

    // The window manager's close button dismisses through the controller; the panel stays until
    // the controller removes it.
    EXPECT_FALSE(panel.close());
    EXPECT_EQ(escapes, 2);
    EXPECT_TRUE(panel.isVisible());
}

TEST(FullScreenAlertPanel, KeyboardFocusIsAllowedInPlaceWithoutHidingThePanel)
{
    FullScreenAlertPanel panel;
    EXPECT_FALSE(panel.allowsKeyboardFocus());
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Meeting reminder"));
    panel.show();
    panel.setAllowsKeyboardFocus(true);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    panel.setAllowsKeyboardFocus(false);
    EXPECT_TRUE(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.isVisible());
}

// A key as the window system delivers it: to the panel's window, which hands it to the focused
// widget. `scanCode` names the key on the keyboard (none: the key itself does).
void deliverKey(QWidget& window, QEvent::Type type, Qt::Key key, quint32 scanCode = 0, bool autoRepeat = false)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                         : key == Qt::Key_A   ? QStringLiteral("a")
                                              : QString();
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, text, autoRepeat);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
}

void typeKey(QWidget& window, Qt::Key key, quint32 scanCode = 0)
{
    deliverKey(window, QEvent::KeyPress, key, scanCode);
    deliverKey(window, QEvent::KeyRelease, key, scanCode);
}

// After a repeated request took the keyboard, keys meant for the window the user was typing in
// reach the panel; while the hold lasts they do nothing, to the panel or anything inside it.
TEST(FullScreenAlertPanel, HeldKeysDoNothingUntilTheHoldEnds)
{
    FullScreenAlertPanel panel;
    int escapes = 0;
    panel.onEscape = [&] { ++escapes; };
    auto* field = new QLineEdit(&panel);
    panel.resize(400, 300);
    panel.show();
    field->setFocus();

    panel.holdKeys(std::chrono::hours(1));
    EXPECT_TRUE(panel.areKeysHeld());
    typeKey(panel, Qt::Key_Escape);
    typeKey(panel, Qt::Key_A);
    EXPECT_EQ(escapes, 0);
    EXPECT_TRUE(field->text().isEmpty());

    // Another window's keys are none of the panel's business.
    QLineEdit elsewhere;
    elsewhere.show();
    typeKey(elsewhere, Qt::Key_B);
    QTest::keyClick(&elsewhere, Qt::Key_B);
    EXPECT_EQ(elsewhere.text(), QStringLiteral("b"));

    panel.holdKeys(std::chrono::milliseconds(0));
    EXPECT_FALSE(panel.areKeysHeld());
    typeKey(panel, Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    field->clearFocus();
    panel.setFocus();
    typeKey(panel, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

// One key event as the window system delivers it; a step without a key ends the hold.
struct KeyStep {
    QEvent::Type type = QEvent::None;
    Qt::Key key = Qt::Key_unknown;
    quint32 scanCode = 0;
    bool autoRepeat = false;
};

struct KeyPairingCase {
    const char* name;
    QList<quint32> downWhenTheKeyboardCame;
    std::chrono::milliseconds hold;
    QList<KeyStep> steps;
    int clicks;
    int escapes;
};

QList<KeyPairingCase> keyPairingCases()
{
    constexpr quint32 space = 65;
    constexpr quint32 escape = 9;
    const auto press = [](Qt::Key key, quint32 code, bool repeat = false) {
        return KeyStep{QEvent::KeyPress, key, code, repeat};
    };
    const auto release = [](Qt::Key key, quint32 code, bool repeat = false) {
        return KeyStep{QEvent::KeyRelease, key, code, repeat};
    };
    const KeyStep holdEnds;
    const std::chrono::milliseconds none(0);
    const std::chrono::hours anHour(1);
    return {
        {"a press and its release", {}, none, {press(Qt::Key_Space, space), release(Qt::Key_Space, space)}, 1, 0},
        {"a release alone", {}, none, {release(Qt::Key_Space, space)}, 0, 0},
        {"Space held from before: repeats as presses and releases, then the release",
         {space},
         none,
         {release(Qt::Key_Space, space, true), press(Qt::Key_Space, space, true), press(Qt::Key_Space, space),
          release(Qt::Key_Space, space)},
         0,
         0},
        {"Escape held from before, then pressed again",
         {escape},
         none,
         {press(Qt::Key_Escape, escape), release(Qt::Key_Escape, escape), press(Qt::Key_Escape, escape)},
         0,
         1},
        {"repeats of a press that acted",
         {},
         none,
         {press(Qt::Key_Escape, escape), press(Qt::Key_Escape, escape, true), press(Qt::Key_Escape, escape)},
         0,
         1},
        {"Escape during the hold", {}, anHour, {press(Qt::Key_Escape, escape), release(Qt::Key_Escape, escape)}, 0, 0},
        {"Space pressed during the hold, released after it",
         {},
         anHour,
         {press(Qt::Key_Space, space), holdEnds, press(Qt::Key_Space, space, true), release(Qt::Key_Space, space)},
         0,
         0},
    };
}

// A key does something once per press, and only where the panel saw the press after its hold:
// a key already down when the keyboard came, or pressed during the hold, does nothing until it
// is released, whatever its repeats look like; a release alone does nothing; auto-repeats do
// nothing. Space clicks the focused button on its release, Escape dismisses on its press.
TEST(FullScreenAlertPanel, OnlyKeysPressedAfterTheHoldActAndOncePerPress)
{
    for (const KeyPairingCase& test : keyPairingCases()) {
        SCOPED_TRACE(test.name);
        FullScreenAlertPanel panel;
        int escapes = 0;
        panel.onEscape = [&] { ++escapes; };
        panel.hasKeyboard = [] { return true; };
        panel.keysDown = [&] { return test.downWhenTheKeyboardCame; };
        auto* button = new QPushButton(QStringLiteral("Snooze"), &panel);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        panel.resize(400, 300);
        panel.show();
        panel.holdKeys(test.hold);
        for (const KeyStep& step : test.steps) {
            if (step.type == QEvent::None) {
                panel.holdKeys(std::chrono::milliseconds(0));
                continue;
            }
            // Escape reaches the panel, Space the button.
            step.key == Qt::Key_Escape ? panel.setFocus() : button->setFocus();
            // Where a key stays down on the keyboard, the window system says so at its repeats.
            const bool down = step.type == QEvent::KeyPress || step.autoRepeat;
            panel.keysDown = [down, step] { return down ? QList<quint32>{step.scanCode} : QList<quint32>{}; };
            deliverKey(panel, step.type, step.key, step.scanCode, step.autoRepeat);
        }
        EXPECT_EQ(clicks, test.clicks);
        EXPECT_EQ(escapes, test.escapes);
    }
}

class KeyHoldTest : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds hold{50};

    KeyHoldTest()
    {
        panel.onEscape = [this] { ++escapes; };
        panel.hasKeyboard = [this] { return windowSystemGaveKeyboard; };
        panel.resize(400, 300);
        panel.show();
    }
    void pressEscape() { typeKey(panel, Qt::Key_Escape); }
    // Lets as much time pass as a hold started now would last.
    static void letTheHoldTimePass()
    {
        const QDeadlineTimer holdTime(hold);
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdTime.hasExpired(); }, 30000));
    }

    FullScreenAlertPanel panel;
    int escapes = 0;
    bool windowSystemGaveKeyboard = false;
};

// A window manager may grant a repeated request late: the keys to stop are the ones typed right
// after the keyboard came, however long the request waited for it.
TEST_F(KeyHoldTest, AHoldWaitsForTheKeyboardAndRunsFromTheFirstKeyThatShowsItCame)
{
    panel.holdKeys(hold);
    letTheHoldTimePass();
    EXPECT_TRUE(panel.areKeysHeld());

    pressEscape();
    EXPECT_EQ(escapes, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }, 30000));
    pressEscape();
    EXPECT_EQ(escapes, 1);
}

// The toolkit's word that the panel is active starts the hold only when the window system agrees
// that the keyboard is the panel's; then the hold runs out without a key having come.
TEST_F(KeyHoldTest, AHoldStartsWhenTheWindowSystemGivesThePanelTheKeyboard)
{
    panel.setAllowsKeyboardFocus(true);
    panel.holdKeys(hold);
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 30000));
    letTheHoldTimePass();
    EXPECT_TRUE(panel.areKeysHeld());

    windowSystemGaveKeyboard = true;
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&panel, &activation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }, 30000));
    pressEscape();
    EXPECT_EQ(escapes, 1);
}

TEST_F(KeyHoldTest, AHoldOnAPanelThatHasTheKeyboardRunsFromNowAndEndsWithItsFocus)
{
    windowSystemGaveKeyboard = true;
    panel.holdKeys(hold);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }, 30000));
    pressEscape();
    EXPECT_EQ(escapes, 1);

    // A hold that waits for the keyboard ends when the panel may no longer take it.
    windowSystemGaveKeyboard = false;
    panel.holdKeys(std::chrono::hours(1));
    EXPECT_TRUE(panel.areKeysHeld());
    panel.setAllowsKeyboardFocus(false);
    EXPECT_FALSE(panel.areKeysHeld());
}

} // namespace
} // namespace quorvane
