/*
 * Resolves the stored calendar selection against the sources and writes program-made changes back
 * only by compare-and-write. resolve records which selection each resolution was made from, and
 * writeBack passes that selection to replaceIfStill as the expected value.
 */
#include "calendar/StoredCalendarSelection.h"

#include "calendar/CalendarProviding.h"
#include "records/Equivalence.h"
#include "records/SettingsStoring.h"

namespace quorvane {

QCoro::Task<std::optional<StoredCalendarSelection::Resolved>>
StoredCalendarSelection::resolve(std::shared_ptr<CalendarProviding> sources, std::shared_ptr<SettingsStoring> settings,
                                 std::function<bool()> abandoned)
{
    Resolved resolved{.resolvedFrom = settings->settings().selectedCalendars, .resolution = {}};
    // Round 1 resolves the selection read at the start. If the stored selection changed meanwhile,
    // it is resolved again, up to round 4. The last resolution is then returned even though it no
    // longer matches, and its write will be refused.
    for (int round = 1;; ++round) {
        resolved.resolution = co_await sources->resolveCalendarSelections(resolved.resolvedFrom);
        // Abandonment is checked after every answer, before the settings are read again.
        if (abandoned())
            co_return std::nullopt;
        std::optional<QList<CalendarSelectionRecord>> stored = settings->settings().selectedCalendars;
        if (equivalent(stored, resolved.resolvedFrom) || round == maximumResolutions)
            co_return resolved;
        // The user chose again while the sources answered: that choice is the one to resolve.
        resolved.resolvedFrom = std::move(stored);
    }
}

StoredCalendarSelection::Write StoredCalendarSelection::writeBack(SettingsStoring& settings, const Resolved& resolved)
{
    return replaceIfStill(settings, resolved.resolvedFrom, resolved.resolution.updatedSelections);
}

StoredCalendarSelection::Write
StoredCalendarSelection::replaceIfStill(SettingsStoring& settings,
                                        const std::optional<QList<CalendarSelectionRecord>>& expected,
                                        const std::optional<QList<CalendarSelectionRecord>>& replacement)
{
    // Settings not read, or not readable, are never written over from a stand-in.
    const PersistenceReadState state = settings.readState();
    // A busy or unreadable store is refused before its contents are compared.
    if (state.isBusy() || state.isUnreadable())
        return Write::notWritten;
    const NotifierSettings stored = settings.settings();
    if (!equivalent(stored.selectedCalendars, expected))
        return Write::notWritten;
    // When the stored selection already equals the replacement, the call reports unchanged and
    // saves nothing.
    if (equivalent(stored.selectedCalendars, replacement))
        return Write::unchanged;
    // Every other setting is carried over from the values just read; only the selection takes the
    // replacement.
    settings.saveBehind(NotifierSettings(stored.alertLeadTime(), replacement, stored.eligibilityMode,
                                         stored.launchAtLogin, stored.showsOnAllDisplays));
    return Write::written;
}

} // namespace quorvane
