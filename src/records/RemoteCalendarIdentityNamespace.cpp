/*
 * Builds and parses namespaced identifiers of the form prefix:provider:account:kind:value. Value
 * is the provider's identifier as unpadded URL-safe Base64 of its UTF-8 bytes. The source,
 * calendar and series helpers fix the kind, and the series one adds a leading external: field.
 * decode accepts only the calendar kind and checks each field strictly, giving nothing on any
 * mismatch.
 */
#include "records/RemoteCalendarIdentityNamespace.h"

#include <QByteArray>
#include <QStringDecoder>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// Shared by calendarIdentifier and decode, so decode accepts exactly the kind that
// calendarIdentifier writes.
constexpr auto calendarKind = "calendar"_L1;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The 8-4-4-4-12 hyphenated form, hex digits in either case; no braces, no other spellings.
std::optional<QUuid> parseHyphenatedUuid(const QString& text)
{
    // 36 is 32 hex digits plus 4 hyphens. The loop checks every position, so QUuid::fromString
    // only ever sees the plain hyphenated form.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPosition ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

bool isBase64Character(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/'
           || c == u'=';
}

// Undoes the value encoding: back to the standard alphabet, padded to whole quads, then a
// strict Base64 decode whose bytes must be UTF-8.
std::optional<QString> decodeValue(QString field)
{
    // Maps the URL-safe alphabet back to the standard one. For example, a 6-character field gets
    // two '=' appended to reach 8.
    field.replace(u'-', u'+').replace(u'_', u'/');
    while (field.size() % 4 != 0)
        field.append(u'=');
    // Runs after padding, so the added '=' pass. Any other character outside the alphabet gives
    // nothing.
    for (const QChar c : std::as_const(field)) {
        if (!isBase64Character(c))
            return std::nullopt;
    }
    // toLatin1 loses nothing here, because every character has just been checked to be ASCII.
    const auto decoded = QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // A leading byte-order mark is part of the identifier, not an encoding hint.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(decoded.decoded);
    // Bytes that are not valid UTF-8 give nothing, not replacement characters.
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString RemoteCalendarIdentityNamespace::identifier(const RemoteCalendarAccountMetadata& account, const QString& kind,
                                                    const QString& value)
{
    // The URL-safe alphabet contains no ':', so the value never adds a field separator. For
    // example, a 3-byte value becomes 4 characters.
    const QByteArray encoded = value.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The account id is written lowercase and without braces, a form that parseHyphenatedUuid
    // accepts.
    return QString(prefix) + u':' + rawValue(account.provider) + u':'
           + account.id.toString(QUuid::WithoutBraces).toLower() + u':' + kind + u':' + QString::fromLatin1(encoded);
}

QString RemoteCalendarIdentityNamespace::sourceIdentifier(const RemoteCalendarAccountMetadata& account,
                                                          const QString& value)
{
    return identifier(account, u"source"_s, value);
}

QString RemoteCalendarIdentityNamespace::calendarIdentifier(const RemoteCalendarAccountMetadata& account,
                                                            const QString& value)
{
    return identifier(account, calendarKind, value);
}

QString RemoteCalendarIdentityNamespace::seriesIdentifier(const RemoteCalendarAccountMetadata& account,
                                                          const QString& value)
{
    // The leading external: field makes the result split into six fields, so decode gives nothing
    // for it.
    return u"external:"_s + identifier(account, u"series"_s, value);
}

std::optional<DecodedRemoteCalendarIdentifier> RemoteCalendarIdentityNamespace::decode(const QString& identifier)
{
    // KeepEmptyParts keeps empty fields in place. For example, "a::b" splits into three fields, so
    // the count of five is checked against the text as written.
    const QStringList fields = identifier.split(u':', Qt::KeepEmptyParts);
    if (fields.size() != 5 || fields[0] != prefix)
        return std::nullopt;
    const auto provider = remoteCalendarProviderKind(fields[1]);
    if (!provider)
        return std::nullopt;
    const auto accountID = parseHyphenatedUuid(fields[2]);
    // Only calendar identifiers decode. Source and series identifiers built by this code give
    // nothing here.
    if (!accountID || fields[3] != calendarKind)
        return std::nullopt;
    auto value = decodeValue(fields[4]);
    if (!value)
        return std::nullopt;
    return DecodedRemoteCalendarIdentifier(*provider, *accountID, std::move(*value));
}

bool RemoteCalendarIdentityNamespace::isRemoteIdentifier(const QString& identifier)
{
    // Looks only at the prefix and the colon after it, so it also accepts identifiers that decode
    // rejects, such as source ones.
    return identifier.startsWith(prefix) && identifier.size() > prefix.size() && identifier[prefix.size()] == u':';
}

} // namespace quorvane
