#include "platform/SettingsFilePreferenceStore.h"

#include "records/MainThread.h"

#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

namespace quorvane {

namespace {

// QSettings guards each write with "<file>.lock", which records the holder once it is created.
// A process killed between creating it and filling it in leaves an empty lock that QLockFile
// cannot tie to a process, and every later write would wait until the lock is 30 seconds old.
// When the store is made, no other writer of this file runs (the program is a single instance),
// so a lock without a readable holder is such a leftover.
void removeLeftoverLock(const QString& filePath)
{
    QLockFile lock(filePath + QStringLiteral(".lock"));
    if (lock.tryLock(0)) {
        lock.unlock();
        return;
    }
    qint64 pid = 0;
    QString hostName;
    QString applicationName;
    if (lock.error() == QLockFile::LockFailedError && !lock.getLockInfo(&pid, &hostName, &applicationName))
        lock.removeStaleLockFile();
}

void apply(QSettings& settings, const QString& key, const QVariant& value)
{
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
}

} // namespace

SettingsFilePreferenceStore::SettingsFilePreferenceStore(QString filePath) : m_filePath(std::move(filePath))
{
    assertMainThread();
    removeLeftoverLock(m_filePath);
    const QSettings settings(m_filePath, QSettings::IniFormat);
    m_fileReadable = settings.status() == QSettings::NoError;
}

QString SettingsFilePreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/com.zentrel.Quorvane/Quorvane.conf");
}

QVariant SettingsFilePreferenceStore::value(const QString& key) const
{
    assertMainThread();
    const QSettings settings(m_filePath, QSettings::IniFormat);
    return settings.value(key);
}

void SettingsFilePreferenceStore::setData(const QString& key, const QByteArray& data)
{
    write(key, QVariant(data));
}

void SettingsFilePreferenceStore::setString(const QString& key, const QString& text)
{
    write(key, QVariant(text));
}

void SettingsFilePreferenceStore::setBool(const QString& key, bool flag)
{
    // Written as the text the file reads back, so this process and the next start see the same.
    write(key, QVariant(flag ? QStringLiteral("true") : QStringLiteral("false")));
}

void SettingsFilePreferenceStore::remove(const QString& key)
{
    write(key, QVariant());
}

void SettingsFilePreferenceStore::write(const QString& key, const QVariant& value)
{
    assertMainThread();
    if (!m_fileReadable)
        throw PreferenceWriteError::unreadableFile();

    // A fresh QSettings per write: its status starts clean, so an error after sync() belongs to
    // this write alone (a QSettings object keeps the first error it ever met).
    QSettings settings(m_filePath, QSettings::IniFormat);
    const QVariant previous = settings.value(key);
    apply(settings, key, value);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return;

    // All QSettings objects of a file share one in-memory copy, which still holds the value that
    // failed and would write it with the next successful sync of any key. Put back what the
    // file holds, so that memory and disk agree again.
    apply(settings, key, previous);
    throw PreferenceWriteError::writeFailed();
}

} // namespace quorvane
