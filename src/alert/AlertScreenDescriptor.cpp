/*
 * Picks the screen for the alert from a list: the preferred identifier, then the fallback, then
 * the first screen.
 */
#include "alert/AlertScreenDescriptor.h"

namespace quorvane {
namespace {

std::optional<AlertScreenDescriptor> withID(const QString& displayID, const QList<AlertScreenDescriptor>& screens)
{
    // Identifiers must match exactly; only the first screen with a given identifier is ever
    // chosen.
    for (const auto& screen : screens) {
        if (screen.displayID == displayID)
            return screen;
    }
    return std::nullopt;
}

} // namespace

std::optional<AlertScreenDescriptor> AlertScreenDescriptor::select(const std::optional<QString>& preferred,
                                                                   const std::optional<QString>& fallback,
                                                                   const QList<AlertScreenDescriptor>& screens)
{
    if (preferred) {
        if (auto screen = withID(*preferred, screens))
            return screen;
    }
    if (fallback) {
        if (auto screen = withID(*fallback, screens))
            return screen;
    }
    // Neither identifier was given or matched: the list's first screen, or nothing.
    if (screens.isEmpty())
        return std::nullopt;
    return screens.constFirst();
}

} // namespace quorvane
