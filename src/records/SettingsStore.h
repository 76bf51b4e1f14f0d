#pragma once

#include "records/PreferenceStoring.h"
#include "records/SettingsStoring.h"
#include "records/VersionedValue.h"

#include <QString>

namespace quorvane {

// Keeps the NotifierSettings under one preference key as a versioned envelope (written at
// version 2; versions 1 and 2 read). Settings that cannot be read are kept as they are on disk:
// the store then works on the default settings and refuses every change until
// recoverUnreadableData(). Main thread only.
class SettingsStore final : public SettingsStoring {
public:
    static constexpr qint64 currentSchemaVersion = 2;

    // Reads the key once; older accepted versions are written back at once at version 2.
    SettingsStore(PreferenceStoring& defaults, QString key);
    // When the key could not be read only because the preferences were busy, reads it again, as
    // at construction; the state then says what was found. Does nothing otherwise.
    void readAgainIfBusy() override;

    NotifierSettings settings() const override;
    PersistenceReadState readState() const override;

    // Writes every time, also when nothing changed. The value is stored as given: the settings
    // record keeps its own rules.
    void save(const NotifierSettings& settings) override;
    void saveBehind(const NotifierSettings& settings) override;
    // Saves the default settings; no substitute for recovery, as it refuses unreadable data too.
    void resetToDefaults() override;
    // Replaces unreadable stored settings by the defaults; the only way they are ever overwritten.
    void recoverUnreadableData() override;

    bool hasUnwrittenChanges() const override { return m_stored.hasUnwritten(); }
    void writeUnwrittenChanges() override { m_stored.writeUnwritten(); }

    const QString& key() const { return m_stored.key(); }

private:
    VersionedValue<NotifierSettings> m_stored;
    NotifierSettings m_settings;
};

} // namespace quorvane
