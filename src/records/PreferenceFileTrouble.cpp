/*
 * Builds the user-facing sentence for a preferences-file problem from its kind, adding the
 * system's error text or the place, owner, octal mode and a mending command where the kind calls
 * for them. No sentence ends in a full stop, so PersistenceStoreError can append its own clause.
 */
#include "records/PreferenceFileTrouble.h"

#include <QCoreApplication>

namespace quorvane {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PreferenceFileTrouble", text);
}

// The sentence, followed by the system's own words for the error number when there is one.
QString withReason(const char* sentence, int systemError)
{
    // An error number of 0 means no system error is known, so only the bare sentence is given.
    if (systemError == 0)
        return tr(sentence);
    // The "%1: %2" joining pattern is translated as well; with error 13, for example, the sentence
    // is followed by a colon and the text of qt_error_string(13).
    return tr("%1: %2").arg(tr(sentence), qt_error_string(systemError));
}

QString modeText(unsigned mode)
{
    // Keeps the permission and special bits (mask 07777) and prints them as four zero-padded octal
    // digits, so 0100644 gives "0644" and 0755 gives "0755".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString refusalText(const PreferenceFileTrouble& trouble)
{
    const QString text = trouble.placeIsFolder
                             ? tr("Quorvane may not use the folder %1, which holds the preferences file: it belongs "
                                  "to %2 with mode %3 (to mend it, run: %4)")
                             : tr("Quorvane may not use the preferences file %1: it belongs to %2 with mode %3 (to "
                                  "mend it, run: %4)");
    // The arguments fill %1 to %4 in order: the place, the owner, the mode, and then the mend
    // command.
    return text.arg(trouble.place, trouble.owner, modeText(trouble.mode), trouble.mend);
}

QString misplacedText(const PreferenceFileTrouble& trouble)
{
    const QString text =
        trouble.placeIsFolder
            ? tr("There is a folder at %1, where the preferences file belongs (to mend it, move it away: %2)")
            : tr("There is something other than a file at %1, where the preferences file belongs (to mend it, move "
                 "it away: %2)");
    return text.arg(trouble.place, trouble.mend);
}

} // namespace

QString PreferenceFileTrouble::description() const
{
    switch (kind) {
    case Kind::locked:
        return tr("Another program is holding the preferences file");
    case Kind::diskFull:
        return tr("The disk that holds the preferences file is full");
    case Kind::readFailed:
        return withReason("The preferences file cannot be read", systemError);
    case Kind::writeFailed:
        return withReason("The preferences file cannot be written", systemError);
    case Kind::accessRefused:
        return refusalText(*this);
    case Kind::notAFile:
        return misplacedText(*this);
    }
    return {};
}

} // namespace quorvane
