#pragma once

#include "calendar/CalendarSelectionResolution.h"
#include "records/CalendarSelectionRecord.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

class CalendarProviding;
class SettingsStoring;

// The user's calendar selection as the settings keep it, and the one rule for every write the
// program makes of it rather than the user: the resolution a reload or a scheduling pass found
// for calendars whose identifiers changed, the explicit list that keeps a new account's
// calendars out, its undoing when the connection fails, the calendars of a removed account taken
// out. Such a write is compare-and-write: it lands only while the stored selection is still the
// one it was made from. A selection the user changed meanwhile (the sources can take seconds to
// answer, a sign-in minutes) stands, and a resolution is made of it in its turn. Nobody asked for
// such a write, so nobody is asked to try it again: a file that cannot take it just now takes it
// later, from memory, and a store not readable now leaves it to the next reload. Main thread only.
class StoredCalendarSelection {
public:
    // What a program-made write did.
    enum class Write {
        // The stored selection already was the new one: nothing to write.
        unchanged,
        // Stored: on the file, or in memory until the file takes it.
        written,
        // The stored selection is no longer the one the write was made from, or cannot be read
        // now: it stands as it is.
        notWritten,
    };

    // A resolution of the stored selection, and the selection it was made from.
    struct Resolved {
        std::optional<QList<CalendarSelectionRecord>> resolvedFrom;
        CalendarSelectionResolution resolution;
    };

    // How many times a selection that keeps changing while the sources answer is resolved again
    // before the newest resolution is handed back as it is (its write then does not land).
    static constexpr int maximumResolutions = 4;

    // Resolves the stored selection against the calendars present; when the stored selection
    // changed while the sources answered, resolves the newer one. Gives nothing once `abandoned`
    // says, after an answer, that the caller is gone or no longer wants it. The sources' failures
    // are thrown.
    static QCoro::Task<std::optional<Resolved>> resolve(std::shared_ptr<CalendarProviding> sources,
                                                        std::shared_ptr<SettingsStoring> settings,
                                                        std::function<bool()> abandoned);

    // Writes the resolution's selection back, by the rule above. Throws only what is not about
    // the file (a value that cannot be encoded).
    static Write writeBack(SettingsStoring& settings, const Resolved& resolved);

    // Replaces the stored selection by `replacement` while it is still `expected`, by the rule
    // above; the other settings keep their stored values.
    static Write replaceIfStill(SettingsStoring& settings,
                                const std::optional<QList<CalendarSelectionRecord>>& expected,
                                const std::optional<QList<CalendarSelectionRecord>>& replacement);
};

} // namespace quorvane
