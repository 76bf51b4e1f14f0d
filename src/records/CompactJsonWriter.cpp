/*
 * Writes JSON values straight into one shared byte array, byte for byte as Qt's compact form
 * would. Strings reserve their worst-case size, are filled through a raw cursor, then shrink to
 * what was written. An Object writes '{' when made, is given key() before each value, and end()
 * closes it; it records where each member's bytes lie so that, when keys did not arrive strictly
 * ascending, end() rebuilds the object sorted, keeping the last value of a repeated key.
 */
#include "records/CompactJsonWriter.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace quorvane {

namespace {

// Whole numbers up to this magnitude are held exactly by a double; Qt keeps such values as
// integers and writes them without a fraction or exponent.
constexpr double largestExactWholeNumber = 9007199254740992.0; // 2^53

char hexDigit(unsigned value)
{
    // Lower-case, as Qt writes its escapes; `value` must be below 16.
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

// Writes one character below U+0080 at `cursor`, escaped as needed; gives the new end.
char* putAscii(char* cursor, char16_t c)
{
    // Printable ASCII other than the quote and backslash is copied as it is.
    if (c >= 0x20 && c != u'"' && c != u'\\') {
        *cursor++ = static_cast<char>(c);
        return cursor;
    }
    *cursor++ = '\\';
    switch (c) {
    case u'"':
        *cursor++ = '"';
        break;
    case u'\\':
        *cursor++ = '\\';
        break;
    case u'\b':
        *cursor++ = 'b';
        break;
    case u'\f':
        *cursor++ = 'f';
        break;
    case u'\n':
        *cursor++ = 'n';
        break;
    case u'\r':
        *cursor++ = 'r';
        break;
    case u'\t':
        *cursor++ = 't';
        break;
    default:
        *cursor++ = 'u';
        *cursor++ = '0';
        *cursor++ = '0';
        *cursor++ = hexDigit(c >> 4);
        *cursor++ = hexDigit(c & 0xf);
    }
    return cursor;
}

char* putEscapedUnit(char* cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = hexDigit((unit >> 12) & 0xf);
    *cursor++ = hexDigit((unit >> 8) & 0xf);
    *cursor++ = hexDigit((unit >> 4) & 0xf);
    *cursor++ = hexDigit(unit & 0xf);
    return cursor;
}

// Makes room for at most `most` more bytes and gives where they go.
char* grow(QByteArray& out, qsizetype most)
{
    // The bytes past the old size are uninitialised until written, and the caller must call
    // shrinkTo afterwards; any later resize invalidates the returned pointer.
    const qsizetype start = out.size();
    out.resize(start + most);
    return out.data() + start;
}

void shrinkTo(QByteArray& out, const char* end)
{
    // `end` must point into the region grow last gave.
    out.resize(end - out.constData());
}

bool keyLess(QLatin1StringView a, QLatin1StringView b)
{
    // Compares bytes as unsigned; a Latin-1 byte equals its code point, so this matches Qt's
    // UTF-16 code-unit order.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<uchar>(x) < static_cast<uchar>(y); });
}

} // namespace

void CompactJsonWriter::integer(qint64 value)
{
    // A qint64 needs at most 20 characters, sign included, so 24 always suffices.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    m_out.append(digits, result.ptr - digits);
}

void CompactJsonWriter::number(double value)
{
    if (!std::isfinite(value))
        throw NonFiniteNumber{};
    // Whole values within 2^53 go out as integers: 3.0 gives "3", and -0.0 gives "0" since
    // trunc(-0.0) equals -0.0 and its magnitude is 0.
    if (std::trunc(value) == value && std::fabs(value) <= largestExactWholeNumber) {
        integer(static_cast<qint64>(value));
        return;
    }
    // Fractions and whole numbers beyond 2^53 take the shortest round-tripping form.
    m_out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void CompactJsonWriter::string(QStringView text)
{
    // Six bytes is the most one UTF-16 unit can take (an escape); a pair takes four.
    char* cursor = grow(m_out, 2 + 6 * text.size());
    *cursor++ = '"';
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    while (source != end) {
        const char16_t unit = *source++;
        // One UTF-8 byte below U+0080, two below U+0800, e.g. U+00E9: 0xc0 | 3 and 0x80 | 0x29
        // give c3 a9.
        if (unit < 0x80) {
            cursor = putAscii(cursor, unit);
        } else if (unit < 0x800) {
            *cursor++ = static_cast<char>(0xc0 | (unit >> 6));
            *cursor++ = static_cast<char>(0x80 | (unit & 0x3f));
        } else if (!QChar::isSurrogate(unit)) {
            *cursor++ = static_cast<char>(0xe0 | (unit >> 12));
            *cursor++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (unit & 0x3f));
        } else if (QChar::isHighSurrogate(unit) && source != end && QChar::isLowSurrogate(*source)) {
            // A valid pair consumes both units and becomes four bytes, e.g. d83d de00 is U+1F600,
            // written f0 9f 98 80.
            const char32_t scalar = QChar::surrogateToUcs4(unit, *source++);
            *cursor++ = static_cast<char>(0xf0 | (scalar >> 18));
            *cursor++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (scalar & 0x3f));
        } else {
            // A surrogate without its partner has no UTF-8 form; the unit after it is read anew.
            cursor = putEscapedUnit(cursor, unit);
        }
    }
    *cursor++ = '"';
    // Drops the unused part of the worst-case reservation.
    shrinkTo(m_out, cursor);
}

void CompactJsonWriter::string(QLatin1StringView text)
{
    // Bytes of 0x80 and above are Latin-1 code points and take two UTF-8 bytes, e.g. 0xe9 becomes
    // c3 a9.
    char* cursor = grow(m_out, 2 + 6 * text.size());
    *cursor++ = '"';
    for (const char c : text) {
        const auto unit = static_cast<uchar>(c);
        if (unit < 0x80) {
            cursor = putAscii(cursor, unit);
        } else {
            *cursor++ = static_cast<char>(0xc0 | (unit >> 6));
            *cursor++ = static_cast<char>(0x80 | (unit & 0x3f));
        }
    }
    *cursor++ = '"';
    shrinkTo(m_out, cursor);
}

// m_start marks the '{' so that reorder() can rebuild the object from there.
CompactJsonWriter::Object::Object(CompactJsonWriter& writer) : m_writer(writer), m_start(writer.m_out.size())
{
    m_writer.m_out.append('{');
}

void CompactJsonWriter::Object::key(QLatin1StringView key)
{
    QByteArray& out = m_writer.m_out;
    // Closes the previous member's span, which now includes its value; keyLess is strict, so a
    // repeated key also clears m_inOrder.
    if (!m_entries.isEmpty()) {
        m_entries.last().end = out.size();
        m_inOrder = m_inOrder && keyLess(m_entries.last().key, key);
        out.append(',');
    }
    // The span starts at the key's opening quote, after any comma, so spans never include
    // separators.
    m_entries.append(Entry{key, out.size(), 0});
    m_writer.string(key);
    out.append(':');
}

void CompactJsonWriter::Object::end()
{
    QByteArray& out = m_writer.m_out;
    // With no members the object is just "{}".
    if (!m_entries.isEmpty())
        m_entries.last().end = out.size();
    if (!m_inOrder)
        reorder();
    out.append('}');
}

// Keys came out of order or twice: the members are put in Qt's order, the last value of a key
// standing for it.
void CompactJsonWriter::Object::reorder()
{
    QByteArray& out = m_writer.m_out;
    // A copy, since the original bytes are truncated away before being copied back.
    const QByteArray written = out.sliced(m_start);
    // Stable, so equal keys stay in written order and the last of each run is the latest value.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return keyLess(a.key, b.key); });
    out.truncate(m_start);
    out.append('{');
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Skips all but the last of equal keys: b, a, b sorts to a, b, b and only the second b is
        // kept.
        if (i + 1 < m_entries.size() && m_entries[i + 1].key == m_entries[i].key)
            continue;
        // Only '{' follows m_start until the first member is copied, so the comma goes before
        // every member except the first.
        if (out.size() > m_start + 1)
            out.append(',');
        const Entry& entry = m_entries[i];
        // Entry positions are offsets into the whole output, so m_start is subtracted to index the
        // copy.
        out.append(written.constData() + (entry.begin - m_start), entry.end - entry.begin);
    }
}

} // namespace quorvane
