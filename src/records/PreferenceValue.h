#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace quorvane {

// What reading one preference key found. Three kinds of trouble stay apart: a value of a type
// the preferences do not know belongs to that key alone (`otherType`); `unreadable` means the
// preferences as a whole hold damage their bytes show; and `busy` means they could not be read
// this time (another program holds them locked, an I/O error, this user may not reach the file
// just now) but may well be the next. In the last two nothing can be said about the key: it must never be
// taken for absent.
class PreferenceValue {
public:
    enum class Kind { absent, data, text, flag, otherType, unreadable, busy };

    PreferenceValue() = default;

    static PreferenceValue absent() { return {}; }
    static PreferenceValue data(QByteArray bytes) { return PreferenceValue(Kind::data, QVariant(std::move(bytes))); }
    static PreferenceValue text(QString text) { return PreferenceValue(Kind::text, QVariant(std::move(text))); }
    static PreferenceValue flag(bool flag) { return PreferenceValue(Kind::flag, QVariant(flag)); }
    // Something is stored under the key, but not as data, text or a flag.
    static PreferenceValue otherType() { return PreferenceValue(Kind::otherType, {}); }
    static PreferenceValue unreadable() { return PreferenceValue(Kind::unreadable, {}); }
    static PreferenceValue busy() { return PreferenceValue(Kind::busy, {}); }

    // The kind that a value of this type is kept as: binary data, text, a flag, nothing for an
    // invalid value, and any other type as a value the preferences do not know.
    static PreferenceValue fromVariant(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            return absent();
        case QMetaType::QByteArray:
            return data(value.toByteArray());
        case QMetaType::QString:
            return text(value.toString());
        case QMetaType::Bool:
            return flag(value.toBool());
        default:
            return otherType();
        }
    }

    Kind kind() const { return m_kind; }
    bool isAbsent() const { return m_kind == Kind::absent; }
    bool isUnreadable() const { return m_kind == Kind::unreadable; }
    bool isBusy() const { return m_kind == Kind::busy; }

    // The stored value of its own kind, or nothing for every other kind.
    std::optional<QByteArray> data() const
    {
        return m_kind == Kind::data ? std::optional(m_value.toByteArray()) : std::nullopt;
    }
    std::optional<QString> text() const
    {
        return m_kind == Kind::text ? std::optional(m_value.toString()) : std::nullopt;
    }
    std::optional<bool> flag() const { return m_kind == Kind::flag ? std::optional(m_value.toBool()) : std::nullopt; }

    QString debugDescription() const
    {
        switch (m_kind) {
        case Kind::absent:
            return QStringLiteral("PreferenceValue.absent");
        case Kind::data:
            return QStringLiteral("PreferenceValue.data(%1 bytes)").arg(m_value.toByteArray().size());
        case Kind::text:
            return QStringLiteral("PreferenceValue.text(%1)").arg(m_value.toString());
        case Kind::flag:
            return QStringLiteral("PreferenceValue.flag(%1)").arg(m_value.toBool() ? "true" : "false");
        case Kind::otherType:
            return QStringLiteral("PreferenceValue.otherType");
        case Kind::unreadable:
            return QStringLiteral("PreferenceValue.unreadable");
        case Kind::busy:
            return QStringLiteral("PreferenceValue.busy");
        }
        return {};
    }

    bool operator==(const PreferenceValue& other) const { return m_kind == other.m_kind && m_value == other.m_value; }

private:
    PreferenceValue(Kind kind, QVariant value) : m_kind(kind), m_value(std::move(value)) {}

    Kind m_kind = Kind::absent;
    QVariant m_value;
};

} // namespace quorvane
