#pragma once

#include <QString>

namespace quorvane {

// What kept the preferences file from being read or written just now, with the error number the
// system gave (0 when it gave none). Each of these may pass on its own, or once the user mends
// what the words say; what it says is for the user to read when it does not.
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
        // The owner or the mode of `place` (the file, its journal, its folder or a folder above)
        // keeps the program from using it, until someone mends it with `mend`.
        accessRefused,
        // Something other than a file (a folder, a device) is where the file belongs, at `place`.
        notAFile,
    };

    Kind kind = Kind::readFailed;
    int systemError = 0;
    // For accessRefused and notAFile: the path in question, what it is ("file" or "folder"), its
    // owner's name, its mode (permission bits) and the command that mends it.
    QString place;
    bool placeIsFolder = false;
    QString owner;
    unsigned mode = 0;
    QString mend;

    // Whether the trouble passes only when someone changes the file or its folder: it is told at
    // once, not after it has lasted.
    bool waitsForTheUser() const { return kind == Kind::accessRefused || kind == Kind::notAFile; }

    // The trouble in plain words, with the system's reason where it gave one, e.g. "The
    // preferences file cannot be read: Input/output error", and with what the user can do
    // where it waits for them.
    QString description() const;

    bool operator==(const PreferenceFileTrouble&) const = default;
};

} // namespace quorvane
