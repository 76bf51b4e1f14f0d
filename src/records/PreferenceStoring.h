#pragma once

#include "records/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace quorvane {

// A preference write that did not reach durable storage. Nothing changed: the value under the
// key reads as it did before the call, in this process and after a restart.
class PreferenceWriteError : public Error {
public:
    enum class Kind {
        // The file could not be written (a missing or read-only folder, a full disk).
        writeFailed,
        // The file holds content that could not be read; writing would replace the whole file
        // with what was understood of it, so nothing is written until the file is fixed.
        unreadableFile,
    };

    static PreferenceWriteError writeFailed() { return PreferenceWriteError(Kind::writeFailed); }
    static PreferenceWriteError unreadableFile() { return PreferenceWriteError(Kind::unreadableFile); }

    Kind kind() const { return m_kind; }

    QString debugDescription() const override
    {
        return m_kind == Kind::writeFailed ? QStringLiteral("PreferenceWriteError.writeFailed")
                                           : QStringLiteral("PreferenceWriteError.unreadableFile");
    }

    bool operator==(const PreferenceWriteError& other) const { return m_kind == other.m_kind; }

private:
    explicit PreferenceWriteError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
};

// The program's key-value preferences (what the design calls the user defaults). Synchronous and
// used on the main thread only. A write either is on disk when it returns or throws
// PreferenceWriteError and changes nothing, so memory never runs ahead of what the next start
// will read.
class PreferenceStoring {
public:
    virtual ~PreferenceStoring() = default;

    // The value under the key: an invalid QVariant when nothing is stored, a QByteArray for
    // binary data, any other type for anything else. Stored state is kept as binary data; the
    // type is what tells a stored envelope from a value that something else put there.
    virtual QVariant value(const QString& key) const = 0;

    // Each replaces what is stored under the key; all may throw PreferenceWriteError.
    virtual void setData(const QString& key, const QByteArray& data) = 0;
    virtual void setString(const QString& key, const QString& text) = 0;
    virtual void setBool(const QString& key, bool flag) = 0;
    virtual void remove(const QString& key) = 0;

    // The binary data under the key, or nothing when the key is absent or holds another type.
    std::optional<QByteArray> data(const QString& key) const
    {
        const QVariant stored = value(key);
        if (stored.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return stored.toByteArray();
    }

    // The text under the key, or nothing when the key is absent or holds another type.
    std::optional<QString> string(const QString& key) const
    {
        const QVariant stored = value(key);
        if (stored.typeId() != QMetaType::QString)
            return std::nullopt;
        return stored.toString();
    }

    // The flag under the key, or nothing when the key is absent or holds something else. A
    // preferences file keeps flags as the texts "true" and "false", so those read as flags too.
    std::optional<bool> boolean(const QString& key) const
    {
        const QVariant stored = value(key);
        if (stored.typeId() == QMetaType::Bool)
            return stored.toBool();
        if (stored.typeId() == QMetaType::QString) {
            const QString text = stored.toString();
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
        return std::nullopt;
    }
};

} // namespace quorvane
