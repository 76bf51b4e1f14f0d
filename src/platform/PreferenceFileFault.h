#pragma once

#include "records/PreferenceFileTrouble.h"

#include <QByteArray>

#include <optional>

namespace quorvane {

class SqliteError;

// What a failure met while looking at, opening, reading or writing the preferences file says
// about the file. One rule for every step, SQLite's own and the program's: only what the bytes
// show makes the preferences unreadable; a refusal that stays until someone changes the file or
// its folder is told with what mends it, and like anything else tried again.
enum class PreferenceFileFault {
    // The bytes show it: SQLite finds the file damaged, no database, or holding a table of
    // another shape.
    damaged,
    // The file may not be reached or changed as its use needs, and will not be until its owner,
    // its mode or its folder changes (no permission, a read-only file with a journal to roll
    // back, a folder where the file belongs, a path through something that is no folder). Says
    // nothing of the bytes: the user is told what mends it, and it is tried again.
    barred,
    // Another program holds the file locked, for longer than a read waits.
    locked,
    // A condition of the moment: too many open files, an interrupted call, an I/O error, no
    // memory, or a failure nobody can tell more of. Nothing is known to be wrong with the file.
    passing,
};

// A failed system call's error number (errno).
PreferenceFileFault preferenceFileFault(int systemError);
PreferenceFileFault preferenceFileFault(const SqliteError& error);
// What a failure that passes is, in the words the user is told when it lasts: the trouble met
// while reading (opening, looking at or reading the file) or while writing it.
enum class PreferenceFileUse { reading, writing };
PreferenceFileTrouble preferenceFileTrouble(int systemError, PreferenceFileUse use);
PreferenceFileTrouble preferenceFileTrouble(const SqliteError& error, PreferenceFileUse use);

// What SQLite's check of every page ("PRAGMA quick_check") answered: nothing for "ok". The check
// reports a page it could not read among the damage it finds, as text; such a page was not
// looked at, and the cause SQLite gives decides.
std::optional<PreferenceFileFault> checkFault(const QByteArray& answer);

} // namespace quorvane
