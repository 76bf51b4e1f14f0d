#pragma once

#include "records/PersistenceReadState.h"
#include "records/PersistenceStoreError.h"
#include "records/PreferenceStoring.h"
#include "records/VersionedDefaults.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace quorvane {

// The life cycle that the settings, exclusion and delivery stores share around their one stored
// envelope: the load at start with the write-back of an older version, the read state, the
// refusal of changes while the stored value cannot be read, the recovery, and the changes that
// wait for a file that cannot take them just now. The store keeps its value in memory itself and
// takes a new value once it is stored here, or once it waits here to be written.
template<class Payload>
class VersionedValue {
public:
    struct Format {
        qint64 currentVersion = 0;
        QSet<qint64> acceptedVersions;
        // Whether a value read at an older version that then fails to encode makes the store
        // unreadable (the settings: such a value is not what the user chose) or leaves it loaded
        // at the old version. A write-back that fails for want of space never does: it says
        // nothing about the value.
        bool encodingFailureOnUpgradeIsUnreadable = false;
    };

    VersionedValue(PreferenceStoring& defaults, QString key, Format format)
        : m_defaults(defaults), m_key(std::move(key)), m_format(std::move(format))
    {
    }

    // Reads the key, the only read the store makes. Gives the payload when it was read; one read
    // at an older version is written back at once at the current version.
    std::optional<Payload> load()
    {
        auto result = VersionedDefaults::read<Payload>(m_defaults, m_key, m_format.acceptedVersions);
        m_readState = result.state;
        if (!result.payload || m_readState == PersistenceReadState::loaded(m_format.currentVersion))
            return std::move(result.payload);
        try {
            VersionedDefaults::write(*result.payload, m_format.currentVersion, m_defaults, m_key);
            m_readState = PersistenceReadState::loaded(m_format.currentVersion);
        } catch (const PersistenceStoreError& error) {
            if (m_format.encodingFailureOnUpgradeIsUnreadable
                && error.kind() == PersistenceStoreError::Kind::encodingFailed)
                m_readState = PersistenceReadState::unreadable(PersistenceReadFailure::invalidPayload());
        }
        return std::move(result.payload);
    }

    PersistenceReadState readState() const { return m_readState; }
    // Whether the value has not been read yet because the preferences were busy, so that load()
    // may be tried again. Unreadable bytes stay unreadable until the user recovers them.
    bool mayLoadAgain() const { return m_readState.isBusy(); }
    const QString& key() const { return m_key; }

    // Every change starts here: a value that is unreadable, or not read yet, refuses it,
    // whatever the change. A busy one asks to try again, never for recovery.
    void requireReadable() const
    {
        if (m_readState.isBusy())
            throw PersistenceStoreError::storageBusy();
        if (m_readState.isUnreadable())
            throw PersistenceStoreError::recoveryRequired(*m_readState.failure());
    }

    // How a change meets a file that cannot take it just now (another program holds it, the
    // disk is full or failing): refused, with nothing changed anywhere; or taken into memory all
    // the same and written once the file takes it (writeUnwritten()). Either way the file only
    // ever receives the newest value: a later change that is written carries the earlier ones.
    enum class WhenUnwritable { refuse, writeLater };

    // Writes a new value at the current version. When it returns the store takes the value into
    // memory; when it throws nothing changed anywhere.
    void save(const Payload& value, WhenUnwritable whenUnwritable = WhenUnwritable::refuse)
    {
        requireReadable();
        const QByteArray envelope = VersionedDefaults::encode(value, m_format.currentVersion);
        m_savedEnvelope.reset();
        store(envelope, whenUnwritable);
    }

    // The same for a payload already encoded as JSON.
    void saveEncoded(const QByteArray& payloadJson, WhenUnwritable whenUnwritable = WhenUnwritable::refuse)
    {
        requireReadable();
        QByteArray envelope = VersionedDefaults::encodeAround(payloadJson, m_format.currentVersion);
        store(envelope, whenUnwritable);
        m_savedEnvelope = std::move(envelope);
    }

    // Whether the last change was saveEncoded(), so that saveAgain() can repeat it.
    bool canSaveAgain() const { return m_savedEnvelope.has_value(); }
    // Stores what the last saveEncoded() stored, in the very same bytes: a store whose value did
    // not change neither builds nor copies its envelope again, which counts for a large one.
    void saveAgain(WhenUnwritable whenUnwritable = WhenUnwritable::refuse)
    {
        requireReadable();
        store(*m_savedEnvelope, whenUnwritable);
    }

    // What runs each time a change is taken into memory to be written later.
    void setOnUnwritten(std::function<void()> handler) { m_onUnwritten = std::move(handler); }

    // Whether a change taken into memory waits for the file to take it.
    bool hasUnwritten() const { return m_unwritten.has_value(); }
    // Writes the newest change that waits, when one does; throws writeFailed while the file
    // still cannot take it, and it waits on.
    void writeUnwritten()
    {
        if (!m_unwritten)
            return;
        VersionedDefaults::writeEnvelopeAgain(*m_unwritten, m_defaults, m_key);
        m_unwritten.reset();
        m_readState = PersistenceReadState::loaded(m_format.currentVersion);
    }

    // Replaces an unreadable stored value by the given default, and gives what memory holds
    // then. When the trouble was the preferences as a whole, they are first moved aside (kept,
    // never deleted) and the default goes into fresh ones; other stores on them stay unreadable
    // until their own recovery. Preferences that read when the recovery runs are not moved and
    // not written over: the value is read from them again, and that is what is given; only a
    // key with nothing stored under it takes the default.
    Payload recover(const Payload& defaultValue)
    {
        // Preferences that were only busy are read again, never written over.
        if (!m_readState.isUnreadable())
            throw PersistenceStoreError::recoveryNotRequired();
        if (*m_readState.failure() == PersistenceReadFailure::unreadableStorage() && !resetStorage()) {
            m_unwritten.reset();
            m_savedEnvelope.reset();
            if (auto loaded = load())
                return std::move(*loaded);
            // Only where nothing is stored under the key (the fresh preferences another store's
            // reset left) does the default go in: over nothing.
            if (m_readState != PersistenceReadState::absent())
                return defaultValue;
        }
        m_savedEnvelope.reset();
        VersionedDefaults::write(defaultValue, m_format.currentVersion, m_defaults, m_key);
        m_unwritten.reset();
        m_readState = PersistenceReadState::loaded(m_format.currentVersion);
        return defaultValue;
    }

private:
    // Whether the preferences were moved aside; false when they read as they are now.
    bool resetStorage()
    {
        try {
            return m_defaults.resetUnreadableStorage();
        } catch (const PreferenceWriteError& error) {
            throw PersistenceStoreError::writeFailed(error.trouble());
        }
    }

    void store(const QByteArray& envelope, WhenUnwritable whenUnwritable)
    {
        try {
            VersionedDefaults::writeEnvelopeAgain(envelope, m_defaults, m_key);
        } catch (const PersistenceStoreError& error) {
            // A file held by another program, full or failing takes the change later; anything
            // else about the change itself is refused.
            const bool passing = error.kind() == PersistenceStoreError::Kind::writeFailed
                                 || error.kind() == PersistenceStoreError::Kind::storageBusy;
            if (whenUnwritable == WhenUnwritable::refuse || !passing)
                throw;
            m_unwritten = envelope;
            if (m_onUnwritten)
                m_onUnwritten();
            return;
        }
        m_unwritten.reset();
        m_readState = PersistenceReadState::loaded(m_format.currentVersion);
    }

    PreferenceStoring& m_defaults;
    const QString m_key;
    const Format m_format;
    PersistenceReadState m_readState;
    // The bytes of the last saveEncoded(), none after any other change.
    std::optional<QByteArray> m_savedEnvelope;
    // The newest change taken into memory that the file has not taken yet.
    std::optional<QByteArray> m_unwritten;
    std::function<void()> m_onUnwritten;
};

} // namespace quorvane
