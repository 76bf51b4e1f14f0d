#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorvane::text {

// Text is compared by Unicode canonical equivalence: two texts are equal when their NFC forms
// are equal. No trimming, no case folding.
QString canonical(const QString& text);
// Whether the text is its own canonical form for a reason seen at once: every character lies
// below U+0300, where nothing decomposes or combines. Such texts compare and order as they stand.
bool isCanonicalAsIs(QStringView text);
bool equivalent(const QString& a, const QString& b);
size_t hash(const QString& text, size_t seed = 0);

// Plain order: the order of Unicode scalar values of the canonical forms. QString::compare
// orders UTF-16 code units, which differs from this above U+FFFF.
int plainCompare(const QString& a, const QString& b);
inline bool plainLess(const QString& a, const QString& b)
{
    return plainCompare(a, b) < 0;
}

// The desktop's localized standard comparison: case-insensitive, digit runs compared by value,
// in the current locale (en_US where the system locale is C, which would ignore digit runs).
// Texts that collate alike fall back to the plain order so that sorting stays a strict weak order.
int localizedStandardCompare(const QString& a, const QString& b);
// The same without the plain-order tie-break: 0 when the collator sees the texts as alike.
int localizedCollatorCompare(const QString& a, const QString& b);

// Whether `character` is white space or a line break in the sense of the trimming rule.
bool isWhitespaceOrNewline(char32_t character);

// The text with white space and line breaks trimmed from both ends, or nothing when that
// leaves it empty.
std::optional<QString> trimmedNonEmpty(const QString& text);
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);
QString trimmed(const QString& text);

} // namespace quorvane::text
