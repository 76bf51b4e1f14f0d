#pragma once

#include "platform/PreferenceFileFault.h"
#include "records/PreferenceFileTrouble.h"

#include <QString>

#include <optional>

namespace quorvane {

// What keeps this user from using the preferences file at a path for a reason of access, looked
// at as the path stands now: something other than a file where the file belongs, a folder on the
// way that may not be searched, the file's folder that may not be written (a write, and a rollback,
// make a journal beside the file), or the file or its journal whose owner or mode refuse what the
// use needs. Each is told with the owner, the mode and the command that mends it. Nothing when
// none refuses (the failure had another cause, or it passed meanwhile).
std::optional<PreferenceFileTrouble> preferenceAccessTrouble(const QString& path, PreferenceFileUse use);

// The trouble a failure of a use of the file is told as: a refusal of access in the words above
// where it can be found, the trouble the failure itself gave otherwise.
PreferenceFileTrouble describedTrouble(const QString& path, PreferenceFileFault fault,
                                       const PreferenceFileTrouble& trouble, PreferenceFileUse use);

} // namespace quorvane
