#pragma once

#include "records/Date.h"

#include <QString>

#include <functional>

struct stat;

namespace quorvane {

// Copies a file to a new name, on disk when it returns, with nothing left under the new name
// when it fails; gives 0, or the error number that stopped it.
using PreferenceFileCopier = std::function<int(const QString& from, const QString& to)>;

// How a copy aside before a rollback ended, and so what opening the file does next.
enum class CopyAside {
    // There was nothing to roll back, or both files are copied (or did not fit): open the file.
    done,
    // A file to copy went while it was being copied: another program opened the preferences and
    // rolled the journal back itself. Look at the file again.
    lookAgain,
    // The copy failed for a passing reason (an I/O error, too many open files): nothing was
    // touched, and the next read tries again.
    tryLater,
    // No copy can be made in the folder at all (one the user may not write): nothing was
    // touched, and the file cannot be opened without changing it.
    impossible,
};

// Before SQLite rolls a journal back into the file, both are copied aside as they are: the
// rollback rewrites the file from a journal that may be damaged or stale, and after it only the
// file as it left it would be there to judge or set aside. After a crash this is ordinary
// recovery, so only the last few copies are kept. Where no copy can be made in the folder at all,
// the file is not opened: SQLite would rewrite it from the journal first and only then fail to
// remove the journal, so the open would fail anyway, with the file already changed.
CopyAside copyAsideBeforeRollback(const QString& path, const struct stat& file, const Date& now,
                                  const PreferenceFileCopier& copyFile, int& error);

} // namespace quorvane
