/*
 * Checks that preferredPlatform picks a Qt platform list from the environment alone: both X11 and
 * Wayland when an X display is named, Wayland alone when only a Wayland display is, and no choice
 * at all when the user set a non-empty QT_QPA_PLATFORM or no display is named. Each row is built
 * into a fresh QProcessEnvironment, and the optional result must match exactly, so an empty list
 * would not count as no choice.
 */
#include "platform/QtPlatformChoice.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(QtPlatformChoice, XWaylandFirstNativeWaylandAsFallbackAndTheUsersChoiceStands)
{
    struct Row {
        const char* situation;
        QStringList environment;
        std::optional<QByteArray> platform;
    };
    const Row rows[] = {
        {.situation = "Wayland session with XWayland",
         .environment = {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "XDG_SESSION_TYPE=wayland"},
         .platform = QByteArray("xcb;wayland")},
        {.situation = "Wayland session without XWayland",
         .environment = {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"},
         .platform = QByteArray("wayland")},
        {.situation = "X11 session", .environment = {"DISPLAY=:0"}, .platform = QByteArray("xcb;wayland")},
        {.situation = "the user's own platform",
         .environment = {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"},
         .platform = std::nullopt},
        {.situation = "an empty QT_QPA_PLATFORM is no choice",
         .environment = {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="},
         .platform = QByteArray("xcb;wayland")},
        {.situation = "no display at all", .environment = {}, .platform = std::nullopt},
    };
    for (const Row& row : rows) {
        QProcessEnvironment environment;
        // Splits at the first '=' only: section 0 is the name and section 1 onward is the value,
        // so "QT_QPA_PLATFORM=" yields the variable set to an empty value rather than left out.
        for (const QString& entry : row.environment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        // The situation names the failing row, since every row runs in the one test.
        EXPECT_EQ(QtPlatformChoice::preferredPlatform(environment), row.platform) << row.situation;
    }
}

} // namespace
} // namespace quorvane
