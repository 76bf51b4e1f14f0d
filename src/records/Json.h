#pragma once

#include "records/CompactJsonWriter.h"
#include "records/Date.h"
#include "records/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

namespace quorvane {

// A JSON document that cannot be read. The whole document is refused: nothing is partly read.
class JsonDecodingError : public Error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    JsonDecodingError(Kind kind, QString codingPath, QString description = {})
        : m_kind(kind), m_codingPath(std::move(codingPath)), m_description(std::move(description))
    {
    }

    Kind kind() const { return m_kind; }
    const QString& codingPath() const { return m_codingPath; }
    const QString& description() const { return m_description; }

    QString message() const override { return m_description; }
    QString debugDescription() const override;

    bool operator==(const JsonDecodingError&) const = default;

    static JsonDecodingError dataCorrupted(const QString& codingPath, const QString& description)
    {
        return {Kind::dataCorrupted, codingPath, description};
    }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
};

// A value that has no JSON form (a non-finite number). Nothing is written.
class JsonEncodingError : public Error {
public:
    explicit JsonEncodingError(QString codingPath) : m_codingPath(std::move(codingPath)) {}
    const QString& codingPath() const { return m_codingPath; }
    QString message() const override;
    QString debugDescription() const override { return QStringLiteral("JSON encoding failed at ") + m_codingPath; }
    bool operator==(const JsonEncodingError&) const = default;

private:
    QString m_codingPath;
};

// Enumerations are stored by their case names. An enumeration opts in by specialising
// EnumCases with `static constexpr std::array cases = {std::pair{E::a, "a"}, ...};` in the order
// of its list of all cases.
template<class E>
struct EnumCases;

template<class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumCases<E>::cases; };

template<NamedEnum E>
constexpr auto allCases()
{
    std::array<E, EnumCases<E>::cases.size()> result{};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = EnumCases<E>::cases[i].first;
    return result;
}

template<NamedEnum E>
QString caseName(E value)
{
    for (const auto& [candidate, name] : EnumCases<E>::cases) {
        if (candidate == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template<NamedEnum E>
QLatin1StringView caseNameView(E value)
{
    for (const auto& [candidate, name] : EnumCases<E>::cases) {
        if (candidate == value)
            return QLatin1StringView(name);
    }
    return {};
}

template<NamedEnum E>
std::optional<E> caseNamed(QStringView name)
{
    for (const auto& [candidate, candidateName] : EnumCases<E>::cases) {
        if (name == QLatin1String(candidateName))
            return candidate;
    }
    return std::nullopt;
}

namespace json {

QString joinPath(const QString& path, const QString& key);
QString indexPath(const QString& path, qsizetype index);
[[noreturn]] void throwTypeMismatch(const QString& path, const char* expected);

// Coding<T>::decode(value, path) reads a non-null value; Coding<T>::encode(value, path) writes one.
template<class T, class = void>
struct Coding;

// Records provide `static T fromJson(const QJsonValue&, const QString& path)` and
// `QJsonObject toJson() const`.
template<class T>
concept JsonRecord = requires(const T& record, const QJsonValue& value, const QString& path) {
    {
        T::fromJson(value, path)
    } -> std::same_as<T>;
    {
        record.toJson()
    } -> std::same_as<QJsonObject>;
};

template<class T>
T decode(const QJsonValue& value, const QString& path = {})
{
    if (value.isNull() || value.isUndefined())
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound, path,
                                QStringLiteral("Expected a value but found null."));
    return Coding<T>::decode(value, path);
}

template<class T>
QJsonValue encode(const T& value, const QString& path = {})
{
    return Coding<T>::encode(value, path);
}

template<>
struct Coding<bool> {
    static bool decode(const QJsonValue& value, const QString& path)
    {
        if (!value.isBool())
            throwTypeMismatch(path, "a boolean");
        return value.toBool();
    }
    static QJsonValue encode(bool value, const QString&) { return value; }
};

template<>
struct Coding<double> {
    static double decode(const QJsonValue& value, const QString& path)
    {
        if (!value.isDouble())
            throwTypeMismatch(path, "a number");
        return value.toDouble();
    }
    static QJsonValue encode(double value, const QString& path)
    {
        if (!std::isfinite(value))
            throw JsonEncodingError(path);
        return value;
    }
};

template<class I>
struct Coding<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static I decode(const QJsonValue& value, const QString& path)
    {
        if (!value.isDouble())
            throwTypeMismatch(path, "an integer");
        // Whole numbers written without a fraction or exponent are kept exact by the parser, so
        // they are taken as they are rather than through a double, which would round those above
        // 2^53 and turn 2^63 - 1 into 2^63, a value no 64-bit integer holds.
        std::optional<qint64> whole;
        if (const QVariant exact = value.toVariant(); exact.typeId() == QMetaType::LongLong) {
            whole = exact.toLongLong();
        } else {
            const double number = value.toDouble();
            if (number == std::trunc(number) && number >= -0x1p63 && number < 0x1p63)
                whole = static_cast<qint64>(number);
        }
        if (!whole || !std::in_range<I>(*whole))
            throw JsonDecodingError::dataCorrupted(path, QStringLiteral("Parsed JSON number does not fit."));
        return static_cast<I>(*whole);
    }
    static QJsonValue encode(I value, const QString&) { return static_cast<qint64>(value); }
};

template<>
struct Coding<QString> {
    static QString decode(const QJsonValue& value, const QString& path)
    {
        if (!value.isString())
            throwTypeMismatch(path, "a string");
        return value.toString();
    }
    static QJsonValue encode(const QString& value, const QString&) { return value; }
};

// Dates are numbers of seconds since 2001-01-01T00:00:00Z, fractions allowed.
template<>
struct Coding<Date> {
    static Date decode(const QJsonValue& value, const QString& path)
    {
        return Date(Coding<double>::decode(value, path));
    }
    static QJsonValue encode(Date value, const QString& path)
    {
        return Coding<double>::encode(value.timeIntervalSinceReferenceDate(), path);
    }
};

// UUIDs are written upper-case with 36 characters and read in either case.
template<>
struct Coding<QUuid> {
    static QUuid decode(const QJsonValue& value, const QString& path);
    static QJsonValue encode(const QUuid& value, const QString&);
};

// URLs are their absolute strings.
template<>
struct Coding<QUrl> {
    static QUrl decode(const QJsonValue& value, const QString& path);
    static QJsonValue encode(const QUrl& value, const QString&) { return value.toString(QUrl::FullyEncoded); }
};

template<NamedEnum E>
struct Coding<E> {
    static E decode(const QJsonValue& value, const QString& path)
    {
        const QString name = Coding<QString>::decode(value, path);
        if (const auto result = caseNamed<E>(name))
            return *result;
        throw JsonDecodingError::dataCorrupted(path,
                                               QStringLiteral("Cannot initialize from invalid String value ") + name);
    }
    static QJsonValue encode(E value, const QString&) { return caseName(value); }
};

template<JsonRecord T>
struct Coding<T> {
    static T decode(const QJsonValue& value, const QString& path) { return T::fromJson(value, path); }
    static QJsonValue encode(const T& value, const QString&) { return value.toJson(); }
};

template<class T>
struct Coding<QList<T>> {
    static QList<T> decode(const QJsonValue& value, const QString& path)
    {
        if (!value.isArray())
            throwTypeMismatch(path, "an array");
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            result.append(json::decode<T>(array.at(i), indexPath(path, i)));
        return result;
    }
    static QJsonValue encode(const QList<T>& values, const QString& path)
    {
        QJsonArray array;
        for (qsizetype i = 0; i < values.size(); ++i)
            array.append(json::encode(values[i], indexPath(path, i)));
        return array;
    }
};

// Reads the keys of one JSON object. Unknown keys are ignored; a key that may be missing may
// also be null, which reads as missing; a required key that is missing or null fails.
class ObjectReader {
public:
    ObjectReader(const QJsonValue& value, QString path);

    const QJsonObject& object() const { return m_object; }
    const QString& path() const { return m_path; }
    QString pathOf(QLatin1StringView key) const { return joinPath(m_path, key); }

    // Whether the key is present with a value other than null.
    bool hasValue(QLatin1StringView key) const;

    template<class T>
    T required(QLatin1StringView key) const
    {
        const auto found = m_object.constFind(key);
        if (found == m_object.constEnd())
            throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, pathOf(key),
                                    QStringLiteral("No value associated with key \"%1\".").arg(key));
        return json::decode<T>(*found, pathOf(key));
    }

    template<class T>
    std::optional<T> optional(QLatin1StringView key) const
    {
        if (!hasValue(key))
            return std::nullopt;
        return json::decode<T>(m_object.value(key), pathOf(key));
    }

    template<class T>
    T valueOr(QLatin1StringView key, T fallback) const
    {
        if (auto value = optional<T>(key))
            return std::move(*value);
        return fallback;
    }

private:
    QJsonObject m_object;
    QString m_path;
};

// Writes the keys of one JSON object; absent optional values are left out.
class ObjectWriter {
public:
    explicit ObjectWriter(QString path = {}) : m_path(std::move(path)) {}

    template<class T>
    ObjectWriter& set(QLatin1StringView key, const T& value)
    {
        m_object.insert(key, json::encode(value, joinPath(m_path, key)));
        return *this;
    }

    template<class T>
    ObjectWriter& setOptional(QLatin1StringView key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
    QString m_path;
};

// Compact UTF-8 bytes of a JSON value, and back. Parsing fails with dataCorrupted.
QByteArray toBytes(const QJsonValue& value);
QJsonValue parse(const QByteArray& bytes);

// Records that name their keys once for both forms, the QJsonObject one and the compact bytes:
// `template<class Writer> void writeFields(Writer& writer) const` calling writer.set(key, value)
// and writer.setOptional(key, value), with toJson() returning json::fieldsObject(*this).
template<class T>
concept FieldRecord = requires(const T& record, ObjectWriter& writer) { record.writeFields(writer); };

template<FieldRecord T>
QJsonObject fieldsObject(const T& record, const QString& path = {})
{
    ObjectWriter writer(path);
    record.writeFields(writer);
    return writer.object();
}

template<class T>
struct IsList : std::false_type {};
template<class T>
struct IsList<QList<T>> : std::true_type {};

template<class T>
void writeCompact(CompactJsonWriter& writer, const T& value);

// The compact-bytes counterpart of ObjectWriter, for writeFields().
class CompactObjectWriter {
public:
    explicit CompactObjectWriter(CompactJsonWriter& writer) : m_writer(writer), m_object(writer) {}

    template<class T>
    CompactObjectWriter& set(QLatin1StringView key, const T& value)
    {
        m_object.key(key);
        writeCompact(m_writer, value);
        return *this;
    }

    template<class T>
    CompactObjectWriter& setOptional(QLatin1StringView key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    void end() { m_object.end(); }

private:
    CompactJsonWriter& m_writer;
    CompactJsonWriter::Object m_object;
};

// Writes what json::encode(value) would give, in the bytes toBytes() gives for it. Types without
// a direct form of their own go through their QJsonValue.
template<class T>
void writeCompact(CompactJsonWriter& writer, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
        writer.integer(static_cast<qint64>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        writer.number(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        writer.number(value.timeIntervalSinceReferenceDate());
    } else if constexpr (std::is_same_v<T, QString>) {
        writer.string(QStringView(value));
    } else if constexpr (NamedEnum<T>) {
        writer.string(caseNameView(value));
    } else if constexpr (FieldRecord<T>) {
        CompactObjectWriter object(writer);
        value.writeFields(object);
        object.end();
    } else if constexpr (IsList<T>::value) {
        writer.bytes().append('[');
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (i > 0)
                writer.bytes().append(',');
            writeCompact(writer, value[i]);
        }
        writer.bytes().append(']');
    } else {
        writer.bytes().append(toBytes(json::encode(value)));
    }
}

// The bytes toBytes(encode(value)) gives, written directly. Throws JsonEncodingError, with the
// path of the value that has no JSON form.
template<class T>
QByteArray encodeToBytes(const T& value)
{
    QByteArray bytes;
    try {
        CompactJsonWriter writer(bytes);
        writeCompact(writer, value);
    } catch (const CompactJsonWriter::NonFiniteNumber&) {
        // The encoder names where the number was.
        return toBytes(json::encode(value));
    }
    return bytes;
}

template<class T>
T decodeFromBytes(const QByteArray& bytes)
{
    return json::decode<T>(parse(bytes));
}

} // namespace json
} // namespace quorvane
