/*
 * Builds the messages of the JSON errors and the dotted paths that locate a failing value. Decodes
 * UUIDs and URLs from strings and checks the value given to ObjectReader. Converts between JSON
 * values and compact bytes, passing scalars at the top level through a one-element array.
 */
#include "records/Json.h"

#include <QCoreApplication>

namespace quorvane {

QString JsonEncodingError::message() const
{
    return QCoreApplication::translate("JsonEncodingError",
                                       "This change could not be written down, so it was not saved. Try again; if it "
                                       "keeps failing, quit and reopen Quorvane.");
}

QString JsonDecodingError::debugDescription() const
{
    // The array is indexed by the numeric value of m_kind, so each name stands at its case's
    // position.
    static const char* const kinds[] = {"keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
    return QStringLiteral("JsonDecodingError.%1 at '%2': %3")
        .arg(QLatin1String(kinds[static_cast<int>(m_kind)]), m_codingPath, m_description);
}

namespace json {

QString joinPath(const QString& path, const QString& key)
{
    // For example, joinPath("", "id") gives "id", joinPath("identity", "id") gives "identity.id",
    // and indexPath("items", 2) gives "items[2]".
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString indexPath(const QString& path, qsizetype index)
{
    return path + QStringLiteral("[%1]").arg(index);
}

void throwTypeMismatch(const QString& path, const char* expected)
{
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, path,
                            QStringLiteral("Expected to decode %1.").arg(QLatin1String(expected)));
}

QUuid Coding<QUuid>::decode(const QJsonValue& value, const QString& path)
{
    const QString text = Coding<QString>::decode(value, path);
    // Only a 36-character text, the form without braces, is parsed; anything else becomes a null
    // QUuid.
    const QUuid uuid = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    // A null result is rejected unless the text spelled the null UUID itself.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        throw JsonDecodingError::dataCorrupted(path,
                                               QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return uuid;
}

QJsonValue Coding<QUuid>::encode(const QUuid& value, const QString&)
{
    // The UUID is written without braces and in upper case, in the 36-character form that decode
    // accepts.
    return value.toString(QUuid::WithoutBraces).toUpper();
}

QUrl Coding<QUrl>::decode(const QJsonValue& value, const QString& path)
{
    const QString text = Coding<QString>::decode(value, path);
    const QUrl url(text, QUrl::StrictMode);
    // An empty string is rejected, as is any string that strict parsing finds invalid.
    if (text.isEmpty() || !url.isValid())
        throw JsonDecodingError::dataCorrupted(path, QStringLiteral("Invalid URL string."));
    return url;
}

ObjectReader::ObjectReader(const QJsonValue& value, QString path) : m_path(std::move(path))
{
    // Null and a missing value are reported as valueNotFound, and any other non-object as a type
    // mismatch.
    if (value.isNull() || value.isUndefined())
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound, m_path,
                                QStringLiteral("Expected a value but found null."));
    if (!value.isObject())
        throwTypeMismatch(m_path, "a dictionary");
    m_object = value.toObject();
}

bool ObjectReader::hasValue(QLatin1StringView key) const
{
    const auto found = m_object.constFind(key);
    // A key holding null counts as absent.
    return found != m_object.constEnd() && !found->isNull() && !found->isUndefined();
}

QByteArray toBytes(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or an array, so a scalar is written as a one-element
    // array and the brackets are cut off: 5 becomes "[5]" and then "5".
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return document.array();
    }
    // A bare scalar at the top level.
    QJsonParseError wrappedError{};
    // For example, the bytes "5" parse as "[5]" and give 5, while "1,2" parse as a two-element
    // array and fail the size check.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    throw JsonDecodingError::dataCorrupted(QString(), QStringLiteral("The given data was not valid JSON."));
}

} // namespace json
} // namespace quorvane
