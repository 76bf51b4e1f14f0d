#pragma once

#include <QString>

namespace quorvane {

// Setting the preferences file aside, whole, and copying it: what the preference store does to
// keep the user's bytes before it starts afresh or lets SQLite roll a journal back.

// Moves the preferences file, with the journal and the other companions SQLite keeps beside it,
// to "<file>.damaged-<stamp>" (a number added when that name is taken), where it is kept for the
// user, byte for byte. Gives 0 once the file itself was moved (a folder that could not be synced
// afterwards does not undo the move), or the error number that stopped it; then nothing was
// moved: a companion already moved is put back.
int setPreferenceFileAside(const QString& path, const QString& stamp);

// Copies a file to a new name, on disk when it returns; a copy that cannot be made whole (a full
// disk) is removed again. Gives 0, or the error number that stopped it.
int copyFileDurably(const QString& from, const QString& to);

} // namespace quorvane
