// The application model and the preferences file's health: the error line while the file does
// not answer, told in plain words once that has lasted, and gone when it answers again.

#include "app/AppModel.h"
#include "platform/PreferenceFileHealth.h"
#include "records/DeliveryStore.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/SettingsStore.h"

namespace quorvane {

namespace {

// Whether a failure came from the file refusing a read or a write for a reason that passes.
bool comesFromPreferenceFile(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PersistenceStoreError& failure) {
        return failure.kind() == PersistenceStoreError::Kind::storageBusy
               || failure.kind() == PersistenceStoreError::Kind::writeFailed;
    } catch (...) {
        return false;
    }
}

} // namespace

QString AppModel::waitingForStoredDataText() const
{
    const PreferenceFileHealth* health = m_services.fileHealth.get();
    if (health && health->isLasting())
        return tr("Alerts are paused until the preferences file can be read. %1. Quorvane keeps trying.")
            .arg(health->trouble()->description());
    if (health && health->trouble() && health->trouble()->kind != PreferenceFileTrouble::Kind::locked)
        return tr("Alerts are paused until the preferences file can be read. Quorvane keeps trying.");
    return tr("Alerts are paused while another program is using the preferences file. They resume as soon as it "
              "can be read.");
}

void AppModel::setStoredDataFaultLine(const QString& text)
{
    m_storedDataFaultLine = text;
    setLastError(text);
}

QString AppModel::reportFailure(const std::exception_ptr& error)
{
    const QString text = localizedDescription(error);
    if (comesFromPreferenceFile(error))
        setStoredDataFaultLine(text);
    else
        setLastError(text);
    return text;
}

void AppModel::setReloadFailure(const QString& text)
{
    ++m_reloadFailures;
    m_lastReloadFailure = text;
    setLastError(text);
}

void AppModel::setReloadFailureFromStoredData(const QString& text)
{
    ++m_reloadFailures;
    m_lastReloadFailure = text;
    setStoredDataFaultLine(text);
}

void AppModel::followPreferenceFileHealth()
{
    const PreferenceFileHealth& health = *m_services.fileHealth;
    if (!health.trouble()) {
        // The file answers again: what it kept from happening is no longer in the way.
        if (m_storedDataFaultLine && m_lastError == m_storedDataFaultLine)
            setLastError(std::nullopt);
        m_storedDataFaultLine.reset();
        return;
    }
    if (!health.isLasting())
        return;
    // Alerts that wait for the stored data say so; running ones go on, and the line says what
    // the file keeps from being saved.
    const bool storesWait = m_services.settingsStore->readState().isBusy()
                            || m_services.exclusionStore->readState().isBusy()
                            || m_services.deliveryStore->readState().isBusy() || m_remoteAccountsUnread;
    if (!m_schedulerStarted && storesWait)
        setStoredDataFaultLine(waitingForStoredDataText());
    else if (unreadableStoredDataComponents().isEmpty())
        setStoredDataFaultLine(
            tr("%1. Quorvane keeps trying; alerts go on meanwhile.").arg(health.trouble()->description()));
}

bool AppModel::waitsForFileToReadAgain() const
{
    return m_services.fileHealth && m_services.fileHealth->cannotBeRead()
           && !unreadableStoredDataComponents().isEmpty();
}

} // namespace quorvane
