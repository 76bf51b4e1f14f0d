/*
 * Keeps NotifierSettings in memory in front of a VersionedValue that reads and writes one
 * preference key. m_settings holds the last value loaded or saved, and stays at its
 * default-constructed value when loading finds nothing usable. Every method asserts the main
 * thread.
 */
#include "records/SettingsStore.h"

#include "records/MainThread.h"

namespace quorvane {

SettingsStore::SettingsStore(PreferenceStoring& defaults, QString key)
    : m_stored(defaults, std::move(key),
               {.currentVersion = currentSchemaVersion,
                .acceptedVersions = {1, 2},
                .encodingFailureOnUpgradeIsUnreadable = true})
{
    assertMainThread();
    // Each change the stored value could not write yet is passed on through tellUnwrittenChange.
    m_stored.setOnUnwritten([this] { tellUnwrittenChange(); });
    // Settings that cannot be encoded at the current version stay in memory but make the store
    // unreadable: they are not what the user chose.
    if (auto loaded = m_stored.load())
        m_settings = std::move(*loaded);
}

void SettingsStore::readAgainIfBusy()
{
    assertMainThread();
    if (!m_stored.mayLoadAgain())
        return;
    if (auto loaded = m_stored.load())
        m_settings = std::move(*loaded);
}

NotifierSettings SettingsStore::settings() const
{
    assertMainThread();
    return m_settings;
}

PersistenceReadState SettingsStore::readState() const
{
    assertMainThread();
    return m_stored.readState();
}

void SettingsStore::save(const NotifierSettings& settings)
{
    assertMainThread();
    // Storing comes first: when it throws, m_settings keeps its old value, so a refused change
    // leaves nothing changed.
    m_stored.save(settings);
    m_settings = settings;
}

void SettingsStore::saveBehind(const NotifierSettings& settings)
{
    assertMainThread();
    // With writeLater the value is taken into memory even when the write is put off.
    m_stored.save(settings, VersionedValue<NotifierSettings>::WhenUnwritable::writeLater);
    m_settings = settings;
}

void SettingsStore::resetToDefaults()
{
    save(NotifierSettings::defaults());
}

void SettingsStore::recoverUnreadableData()
{
    assertMainThread();
    // The stored value decides what is now in use; m_settings takes that result.
    m_settings = m_stored.recover(NotifierSettings::defaults());
}

} // namespace quorvane
