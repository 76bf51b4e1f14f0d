// The application model and the preferences file's health: the error line while the file does
// not answer, told in plain words once that has lasted, and gone when what it stopped gets
// through again (a read for the reads, a write for the writes).

#include "app/AppModel.h"
#include "platform/PreferenceFileHealth.h"
#include "records/DeliveryStore.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/PersistenceStoreError.h"
#include "records/SettingsStore.h"

#include <QTimer>

namespace quorvane {

namespace {

// Whether a failure came from the file refusing a read or a write for a reason that passes.
std::optional<PersistenceStoreError::Kind> preferenceFileFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PersistenceStoreError& failure) {
        if (failure.kind() == PersistenceStoreError::Kind::storageBusy
            || failure.kind() == PersistenceStoreError::Kind::writeFailed)
            return failure.kind();
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString AppModel::waitingForStoredDataText() const
{
    const PreferenceFileHealth* health = m_services.fileHealth.get();
    const auto& trouble = health ? health->trouble(PreferenceFileUse::reading) : std::nullopt;
    if (trouble && health->isLasting(PreferenceFileUse::reading))
        return tr("Alerts are paused until the preferences file can be read. %1. Quorvane keeps trying.")
            .arg(trouble->description());
    if (trouble && trouble->kind != PreferenceFileTrouble::Kind::locked)
        return tr("Alerts are paused until the preferences file can be read. Quorvane keeps trying.");
    return tr("Alerts are paused while another program is using the preferences file. They resume as soon as it "
              "can be read.");
}

void AppModel::setStoredDataFaultLine(const QString& text, PreferenceFileUse use)
{
    m_storedDataFaultLine = text;
    m_storedDataFaultUse = use;
    setLastError(text);
    followWriteTrouble();
}

QString AppModel::reportFailure(const std::exception_ptr& error)
{
    const QString text = localizedDescription(error);
    reportFailure(text, error);
    return text;
}

void AppModel::reportFailure(const QString& text, const std::exception_ptr& error)
{
    const std::optional<PersistenceStoreError::Kind> fileFailure = preferenceFileFailure(error);
    if (!fileFailure) {
        setLastError(text);
        return;
    }
    // A change refused while the store is read was refused by a write; one refused before the
    // store was ever read, by the read it waits for.
    const bool writing = *fileFailure == PersistenceStoreError::Kind::writeFailed
                         || (m_services.fileHealth && m_services.fileHealth->trouble(PreferenceFileUse::writing));
    setStoredDataFaultLine(text, writing ? PreferenceFileUse::writing : PreferenceFileUse::reading);
}

std::optional<QString> AppModel::standingStoredDataFaultLine() const
{
    return m_storedDataFaultLine;
}

void AppModel::forgetStoredDataFaultLine()
{
    if (m_storedDataFaultLine && m_lastError == m_storedDataFaultLine)
        setLastError(std::nullopt);
    m_storedDataFaultLine.reset();
}

void AppModel::setReloadFailure(const QString& text)
{
    ++m_reloadFailures;
    m_lastReloadFailure = text;
    setLastError(text);
}

void AppModel::setReloadFailure(const QString& text, const std::exception_ptr& error)
{
    ++m_reloadFailures;
    m_lastReloadFailure = text;
    reportFailure(text, error);
}

void AppModel::followPreferenceFileHealth()
{
    const PreferenceFileHealth& health = *m_services.fileHealth;
    followWriteTrouble();
    tryWhatWaitsOnTheFile();
    // What the line told of has passed: a read got through for the reads, a write landed for
    // the writes. Trouble of the other use is no answer to it.
    if (m_storedDataFaultLine && !health.trouble(m_storedDataFaultUse))
        forgetStoredDataFaultLine();
    if (m_lastingFileLine && !health.isLasting(PreferenceFileUse::reading)
        && !health.isLasting(PreferenceFileUse::writing)) {
        if (m_lastError == m_lastingFileLine)
            setLastError(m_storedDataFaultLine);
        m_lastingFileLine.reset();
    }
    tellLastingFileTrouble();
}

void AppModel::tryWhatWaitsOnTheFile()
{
    // The file answers again: what waited on it is tried now, not at its next pacing.
    const PreferenceFileHealth& health = *m_services.fileHealth;
    if (!health.trouble(PreferenceFileUse::writing))
        m_services.scheduler->writeUnwrittenChangesNow();
    if (!health.trouble(PreferenceFileUse::reading) && m_busyStoredDataRetry && m_busyStoredDataRetry->isActive()) {
        m_busyStoredDataRetry->stop();
        retryStartAfterBusyStoredData(QPointer<AppModel>(this));
    }
}

void AppModel::tellLastingFileTrouble()
{
    const PreferenceFileHealth& health = *m_services.fileHealth;
    // Alerts that wait for the stored data say so; running ones go on, and the line says what
    // the file keeps from being read or saved.
    const bool storesWait = m_services.settingsStore->readState().isBusy()
                            || m_services.exclusionStore->readState().isBusy()
                            || m_services.deliveryStore->readState().isBusy() || m_remoteAccountsUnread;
    std::optional<QString> line;
    if (health.isLasting(PreferenceFileUse::reading) && !m_schedulerStarted && storesWait)
        line = waitingForStoredDataText();
    else if (health.isLasting(PreferenceFileUse::reading))
        line = tr("%1. Quorvane keeps trying; alerts go on meanwhile.")
                   .arg(health.trouble(PreferenceFileUse::reading)->description());
    else if (health.isLasting(PreferenceFileUse::writing))
        line = tr("%1, so changes wait to be saved. Quorvane keeps trying; alerts go on meanwhile.")
                   .arg(health.trouble(PreferenceFileUse::writing)->description());
    if (!line || !unreadableStoredDataComponents().isEmpty())
        return;
    m_lastingFileLine = line;
    setLastError(line);
}

void AppModel::followWriteTrouble()
{
    // A write the file refused ends only when a write lands. Changes that wait are written by
    // the scheduler's tries; when nothing waits, a write that changes nothing stored asks the
    // file now and then whether it takes writes again, so that what was said goes with it.
    const bool writesRefused = m_services.fileHealth && m_services.fileHealth->trouble(PreferenceFileUse::writing);
    if (!writesRefused) {
        if (m_writeProbe)
            m_writeProbe->stop();
        return;
    }
    if (!m_writeProbe) {
        m_writeProbe = new QTimer(this);
        m_writeProbe->setInterval(m_services.busyRetryInterval);
        connect(m_writeProbe, &QTimer::timeout, this, [this] { m_services.defaults->tryWriting(); });
    }
    if (!m_writeProbe->isActive())
        m_writeProbe->start();
}

} // namespace quorvane
