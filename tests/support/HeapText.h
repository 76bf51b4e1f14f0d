#pragma once

#include <QByteArray>
#include <QString>

namespace quorvane::testing {

// Text built at run time on the heap, never a literal's static data: a value that outlives its
// owner inside a coroutine or a client then shows up as a use-after-free under the sanitizers
// instead of reading a literal that never goes away.
inline QString heapText(const char* utf8)
{
    return QString::fromUtf8(QByteArray(utf8));
}

} // namespace quorvane::testing
