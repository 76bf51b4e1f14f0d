#include "providers/PosixNumber.h"

#include <QByteArray>

#include <cstdlib>
#include <locale.h>

namespace quorvane {

namespace {

// QCoreApplication adopts the user's locale for the C library, where the decimal point may be
// a comma; numbers from the wire are always written with a full stop.
locale_t posixLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isSpace(char character)
{
    return character == ' ' || (character >= '\t' && character <= '\r');
}

} // namespace

std::optional<double> posixDouble(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || isSpace(bytes.front()))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, posixLocale());
    // An embedded NUL also stops strtod before the end, so such a text is refused too.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace quorvane
