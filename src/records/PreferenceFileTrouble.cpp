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
    if (systemError == 0)
        return tr(sentence);
    return tr("%1: %2").arg(tr(sentence), qt_error_string(systemError));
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
    }
    return {};
}

} // namespace quorvane
