#include "records/Text.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace quorvane::text {

// Text made only of characters below U+0300 is already in NFC: no such character decomposes
// into anything else, combines with another or is a combining mark. Identifiers and most titles
// are such text, and comparing and hashing them needs no normalisation.
bool isCanonicalAsIs(QStringView text)
{
    // No early exit: the whole text is looked at in wide steps, which is quicker for the short
    // texts compared and hashed here than stopping at the first such character.
    bool beyond = false;
    for (const QChar character : text)
        beyond |= character.unicode() >= 0x300;
    return !beyond;
}

QString canonical(const QString& text)
{
    if (isCanonicalAsIs(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

bool equivalent(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (isCanonicalAsIs(a) && isCanonicalAsIs(b))
        return false;
    return canonical(a) == canonical(b);
}

size_t hash(const QString& text, size_t seed)
{
    if (isCanonicalAsIs(text))
        return qHash(QStringView(text), seed);
    return qHash(QStringView(text.normalized(QString::NormalizationForm_C)), seed);
}

int plainCompare(const QString& a, const QString& b)
{
    if (isCanonicalAsIs(a) && isCanonicalAsIs(b)) {
        // Below U+0300 every character is one UTF-16 unit equal to its scalar value.
        const int order = QString::compare(a, b, Qt::CaseSensitive);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    const auto left = canonical(a).toUcs4();
    const auto right = canonical(b).toUcs4();
    const auto count = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

namespace {

QCollator makeCollator()
{
    QLocale locale;
    // The C locale collates by code point and ignores numeric mode; use a real locale there.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

const QCollator& collator()
{
    // Built once per thread; the locale is read at first use.
    thread_local const QCollator instance = makeCollator();
    return instance;
}

} // namespace

int localizedCollatorCompare(const QString& a, const QString& b)
{
    const int result = collator().compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int localizedStandardCompare(const QString& a, const QString& b)
{
    if (const int result = localizedCollatorCompare(a, b); result != 0)
        return result;
    return plainCompare(a, b);
}

bool isWhitespaceOrNewline(char32_t c)
{
    // Among ASCII characters only the space is a space separator.
    if (c < 0x80)
        return c == U' ' || (c >= U'\t' && c <= 0x0D);
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return QChar::category(c) == QChar::Separator_Space;
}

QString trimmed(const QString& text)
{
    // Neither end white space, the usual case: the text as it stands, looked at no further.
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const QChar last = text.back();
    if (!first.isSurrogate() && !last.isSurrogate() && !isWhitespaceOrNewline(first.unicode())
        && !isWhitespaceOrNewline(last.unicode()))
        return text;
    const auto scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && isWhitespaceOrNewline(scalars[begin]))
        ++begin;
    while (end > begin && isWhitespaceOrNewline(scalars[end - 1]))
        --end;
    if (begin == 0 && end == scalars.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

std::optional<QString> trimmedNonEmpty(const QString& text)
{
    QString result = trimmed(text);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return trimmedNonEmpty(*text);
}

} // namespace quorvane::text
