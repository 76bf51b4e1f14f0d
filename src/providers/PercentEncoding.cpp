/*
 * Percent-encodes text for URL paths and query strings. Both public functions run one shared
 * encoder over the text's UTF-8 bytes and pass it a predicate that picks the bytes kept as they
 * are. The query form encodes each name and value on its own, then joins the pairs.
 */
#include "providers/PercentEncoding.h"

#include <QByteArray>

namespace quorvane {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

bool isQueryComponentSafe(char c)
{
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case ';':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    default:
        return isUnreserved(c);
    }
}

template<class Keep>
std::optional<QString> encode(const QString& text, Keep keep)
{
    // A lone surrogate has no UTF-8 form, so the text is refused rather than encoded as other
    // bytes.
    if (!text.isValidUtf16())
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString result;
    // Only a lower bound: each escaped byte takes three characters.
    result.reserve(bytes.size());
    // Both predicates accept only ASCII, so every byte of a multi-byte character is escaped: "é"
    // (C3 A9) becomes "%C3%A9".
    for (const char c : bytes) {
        if (keep(c)) {
            result.append(QLatin1Char(c));
        } else {
            // The cast keeps bytes above 0x7F from going negative, so both shifts index 0 to 15.
            const auto byte = static_cast<unsigned char>(c);
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(hex[byte >> 4]));
            result.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return result;
}

} // namespace

std::optional<QString> percentEncodedPathComponent(const QString& text)
{
    return encode(text, isUnreserved);
}

std::optional<QString> percentEncodedQuery(const QueryItems& items)
{
    QStringList pairs;
    pairs.reserve(items.size());
    for (const auto& [name, value] : items) {
        const auto encodedName = encode(name, isQueryComponentSafe);
        const auto encodedValue = encode(value, isQueryComponentSafe);
        // One item without a UTF-8 form fails the whole query.
        if (!encodedName || !encodedValue)
            return std::nullopt;
        pairs.append(*encodedName + QLatin1Char('=') + *encodedValue);
    }
    // An empty list gives an empty string.
    return pairs.join(QLatin1Char('&'));
}

} // namespace quorvane
