#include "records/SettingsStore.h"

#include "records/MainThread.h"
#include "records/VersionedDefaults.h"

namespace quorvane {

namespace {

const QSet<qint64> acceptedVersions{1, 2};

} // namespace

SettingsStore::SettingsStore(PreferenceStoring& defaults, QString key) : m_defaults(defaults), m_key(std::move(key))
{
    assertMainThread();
    auto result = VersionedDefaults::read<NotifierSettings>(m_defaults, m_key, acceptedVersions);
    m_readState = result.state;
    if (!result.payload)
        return;
    m_settings = std::move(*result.payload);
    if (m_readState == PersistenceReadState::loaded(currentSchemaVersion))
        return;
    try {
        VersionedDefaults::write(m_settings, currentSchemaVersion, m_defaults, m_key);
        m_readState = PersistenceReadState::loaded(currentSchemaVersion);
    } catch (const PersistenceStoreError& error) {
        // Settings that cannot be encoded are not what the user chose: refuse changes until
        // recovery. A write that did not reach the disk says nothing about the settings; the
        // stored bytes stay at their old version until the next save.
        if (error.kind() == PersistenceStoreError::Kind::encodingFailed)
            m_readState = PersistenceReadState::unreadable(PersistenceReadFailure::invalidPayload());
    }
}

NotifierSettings SettingsStore::settings() const
{
    assertMainThread();
    return m_settings;
}

PersistenceReadState SettingsStore::readState() const
{
    assertMainThread();
    return m_readState;
}

void SettingsStore::save(const NotifierSettings& settings)
{
    assertMainThread();
    if (m_readState.isUnreadable())
        throw PersistenceStoreError::recoveryRequired(*m_readState.failure());
    VersionedDefaults::write(settings, currentSchemaVersion, m_defaults, m_key);
    m_settings = settings;
    m_readState = PersistenceReadState::loaded(currentSchemaVersion);
}

void SettingsStore::resetToDefaults()
{
    save(NotifierSettings::defaults());
}

void SettingsStore::recoverUnreadableData()
{
    assertMainThread();
    if (!m_readState.isUnreadable())
        throw PersistenceStoreError::recoveryNotRequired();
    const NotifierSettings defaults = NotifierSettings::defaults();
    VersionedDefaults::write(defaults, currentSchemaVersion, m_defaults, m_key);
    m_settings = defaults;
    m_readState = PersistenceReadState::loaded(currentSchemaVersion);
}

} // namespace quorvane
