#include "alert/FullScreenAlertPanel.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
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

    const auto type = [&](QWidget* receiver, Qt::Key key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(receiver, &press);
    };
    panel.holdKeys(std::chrono::hours(1));
    EXPECT_TRUE(panel.areKeysHeld());
    type(&panel, Qt::Key_Escape);
    type(field, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(escapes, 0);
    EXPECT_TRUE(field->text().isEmpty());

    // Another window's keys are none of the panel's business.
    QLineEdit elsewhere;
    type(&elsewhere, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(elsewhere.text(), QStringLiteral("b"));

    panel.holdKeys(std::chrono::milliseconds(0));
    EXPECT_FALSE(panel.areKeysHeld());
    type(&panel, Qt::Key_Escape);
    type(field, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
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
    void pressEscape()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &press);
    }
    // Lets as much time pass as a hold started now would last.
    static void letTheHoldTimePass()
    {
        const QDeadlineTimer holdTime(hold);
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdTime.hasExpired(); }));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    letTheHoldTimePass();
    EXPECT_TRUE(panel.areKeysHeld());

    windowSystemGaveKeyboard = true;
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&panel, &activation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }));
    pressEscape();
    EXPECT_EQ(escapes, 1);
}

TEST_F(KeyHoldTest, AHoldOnAPanelThatHasTheKeyboardRunsFromNowAndEndsWithItsFocus)
{
    windowSystemGaveKeyboard = true;
    panel.holdKeys(hold);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areKeysHeld(); }));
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
