#include "alert/FullScreenAlertPanel.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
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

} // namespace
} // namespace quorvane
