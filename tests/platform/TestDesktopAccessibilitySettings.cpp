/*
 * Checks that DesktopAccessibilitySettings starts with high contrast off and animations on, then
 * follows values fed through apply(namespace, key, value). Contrast follows the appearance
 * namespace's numeric contrast, unwrapped from a nested variant if needed, and the GNOME
 * high-contrast flag turns it back on after contrast 0. Animations follow enable-animations only:
 * a value of the wrong type counts as on, and an unrelated key such as gtk-theme leaves them on.
 */
#include "platform/DesktopAccessibilitySettings.h"

#include <gtest/gtest.h>

#include <QDBusVariant>

namespace quorvane {
namespace {

TEST(DesktopAccessibilitySettings, FollowsThePortalsContrastAndAnimationSettings)
{
    DesktopAccessibilitySettings settings;
    EXPECT_FALSE(settings.isHighContrast());
    EXPECT_TRUE(settings.areAnimationsEnabled());

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    // Older portals wrap the value in a second variant.
    settings.apply(appearance, QStringLiteral("contrast"), QVariant::fromValue(QDBusVariant(QVariant(1u))));
    EXPECT_TRUE(settings.isHighContrast());
    settings.apply(appearance, QStringLiteral("contrast"), QVariant(0u));
    EXPECT_FALSE(settings.isHighContrast());
    settings.apply(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"), QVariant(true));
    EXPECT_TRUE(settings.isHighContrast());

    settings.apply(gnome, QStringLiteral("enable-animations"), QVariant(false));
    EXPECT_FALSE(settings.areAnimationsEnabled());
    // A value of the wrong type counts as the default.
    settings.apply(gnome, QStringLiteral("enable-animations"), QVariant(QStringLiteral("no")));
    EXPECT_TRUE(settings.areAnimationsEnabled());
    settings.apply(gnome, QStringLiteral("gtk-theme"), QVariant(QStringLiteral("HighContrast")));
    EXPECT_TRUE(settings.areAnimationsEnabled());
}

} // namespace
} // namespace quorvane
