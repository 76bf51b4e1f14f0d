#pragma once

#include "records/Error.h"
#include "records/PreferenceFileTrouble.h"
#include "records/PreferenceValue.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>

namespace quorvane {

// A preference write that did not reach durable storage. Nothing changed: the value under the
// key reads as it did before the call, in this process and after a restart.
class PreferenceWriteError : public Error {
public:
    enum class Kind {
        // The file could not be written (a missing or read-only folder, a full disk, a lock held
        // too long by another process).
        writeFailed,
        // The preferences could not be read, so nothing is written over them until
        // resetUnreadableStorage() has set them aside.
        unreadableFile,
    };

    static PreferenceWriteError writeFailed() { return PreferenceWriteError(Kind::writeFailed); }
    // A write the file refused for a reason that may pass (a lock, a full disk, an I/O error).
    static PreferenceWriteError writeFailed(PreferenceFileTrouble trouble)
    {
        PreferenceWriteError error(Kind::writeFailed);
        error.m_trouble = trouble;
        return error;
    }
    static PreferenceWriteError unreadableFile() { return PreferenceWriteError(Kind::unreadableFile); }

    Kind kind() const { return m_kind; }
    // What kept the file from taking the write, when that is known; not part of equality.
    const std::optional<PreferenceFileTrouble>& trouble() const { return m_trouble; }

    QString message() const override
    {
        if (m_kind == Kind::writeFailed)
            return QCoreApplication::translate("PreferenceWriteError",
                                               "The preferences file could not be written, so this change was not "
                                               "saved. Make sure the disk has free space and your home folder can be "
                                               "written to, then try again.");
        return QCoreApplication::translate("PreferenceWriteError",
                                           "The preferences file cannot be read, so nothing was saved over it. Review "
                                           "stored data in Settings.");
    }

    QString debugDescription() const override
    {
        return m_kind == Kind::writeFailed ? QStringLiteral("PreferenceWriteError.writeFailed")
                                           : QStringLiteral("PreferenceWriteError.unreadableFile");
    }

    bool operator==(const PreferenceWriteError& other) const { return m_kind == other.m_kind; }

private:
    explicit PreferenceWriteError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    std::optional<PreferenceFileTrouble> m_trouble;
};

// The preferences could not be read at all (a damaged file, or just now: another program holding
// them locked, an I/O error, a file or folder this user may not reach): the value asked for is unknown, which is not
// the same as absent.
class PreferenceReadError : public Error {
public:
    QString message() const override
    {
        return QCoreApplication::translate("PreferenceReadError",
                                           "The preferences file cannot be read. Review stored data in Settings, then "
                                           "try again.");
    }
    QString debugDescription() const override { return QStringLiteral("PreferenceReadError.unreadable"); }
    bool operator==(const PreferenceReadError&) const { return true; }
};

// The program's key-value preferences (what the design calls the user defaults). Synchronous and
// used on the main thread only. A write either is on disk when it returns or throws
// PreferenceWriteError and changes nothing, so memory never runs ahead of what the next start
// will read. Preferences that could not be read are never written over: writes fail until
// resetUnreadableStorage() has moved them aside.
class PreferenceStoring {
public:
    virtual ~PreferenceStoring() = default;

    // What is stored under the key: absent, binary data, text, a flag, a value of another type,
    // unreadable when the preferences as a whole could not be read, or busy when another program
    // held them locked for longer than a read waits (asking again later may find them). Stored state is kept as
    // binary data; the kind is what tells a stored envelope from a value that something else put
    // there. Never throws.
    virtual PreferenceValue value(const QString& key) const = 0;

    // Each replaces what is stored under the key; all may throw PreferenceWriteError.
    virtual void setData(const QString& key, const QByteArray& data) = 0;
    virtual void setString(const QString& key, const QString& text) = 0;
    virtual void setBool(const QString& key, bool flag) = 0;
    virtual void remove(const QString& key) = 0;

    // Whether the preferences as a whole could not be read, so that no write is accepted. A lock
    // held by another program is no such thing: it passes.
    virtual bool isUnreadable() const = 0;

    // Tries a write that changes nothing stored, so that a file that refused writes (another
    // program's transaction, a full or failing disk) shows whether it takes them again; the
    // preferences' own record of their health hears of it. Never throws.
    virtual void tryWriting() {}

    // When the preferences cannot be read, as they are when this runs, moves what holds them
    // aside, where it is kept for the user, and starts afresh with nothing stored; every key then
    // reads absent. Gives true then, and false when they read (nothing was moved, nothing
    // written). Throws PreferenceWriteError when they cannot be looked at or moved aside just
    // now; then nothing changed.
    virtual bool resetUnreadableStorage() = 0;

    // The binary data under the key, or nothing when the key is absent or holds another type.
    // Throws PreferenceReadError when the preferences could not be read.
    std::optional<QByteArray> data(const QString& key) const { return readable(key).data(); }

    // The text under the key, or nothing when the key is absent or holds another type. Throws
    // PreferenceReadError when the preferences could not be read.
    std::optional<QString> string(const QString& key) const { return readable(key).text(); }

    // The flag under the key, or nothing when the key is absent or holds another type. Throws
    // PreferenceReadError when the preferences could not be read.
    std::optional<bool> boolean(const QString& key) const { return readable(key).flag(); }

private:
    PreferenceValue readable(const QString& key) const
    {
        PreferenceValue stored = value(key);
        if (stored.isUnreadable() || stored.isBusy())
            throw PreferenceReadError();
        return stored;
    }
};

} // namespace quorvane
