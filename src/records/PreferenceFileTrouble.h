#pragma once

#include <QString>

namespace quorvane {

// What kept the preferences file from being read or written just now, with the error number the
// system gave (0 when it gave none). Each of these may pass on its own; what it says is for the
// user to read when it does not.
struct PreferenceFileTrouble {
    enum class Kind {
        // Another program holds the file locked.
        locked,
        // The disk holding the file has no room left (or the user's quota is used up).
        diskFull,
        // Opening or reading the file failed (an I/O error, too many open files, no memory).
        readFailed,
        // Writing the file failed for another reason than the two first.
        writeFailed,
    };

    Kind kind = Kind::readFailed;
    int systemError = 0;

    // The trouble in plain words, with the system's reason where it gave one, e.g. "The
    // preferences file cannot be read: Input/output error".
    QString description() const;

    bool operator==(const PreferenceFileTrouble&) const = default;
};

} // namespace quorvane
