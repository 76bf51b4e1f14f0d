#pragma once

#include "records/PreferenceStoring.h"

#include <QString>

namespace quorvane {

// The preferences as one INI file kept by QSettings, by default
// $XDG_CONFIG_HOME/com.zentrel.Quorvane/Quorvane.conf. Binary data stays binary in the file
// (QSettings writes it as @ByteArray(...)), texts stay texts, and flags are kept as the texts
// "true" and "false". Every write is synced at once: QSettings writes the whole file to a fresh
// file, syncs it and renames it over the old one, so a crash leaves either the old or the new
// file and never a torn one.
class SettingsFilePreferenceStore final : public PreferenceStoring {
public:
    explicit SettingsFilePreferenceStore(QString filePath = defaultFilePath());

    // The one preferences file of the program under the user's configuration folder.
    static QString defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    QVariant value(const QString& key) const override;
    void setData(const QString& key, const QByteArray& data) override;
    void setString(const QString& key, const QString& text) override;
    void setBool(const QString& key, bool flag) override;
    void remove(const QString& key) override;

private:
    // An invalid value removes the key.
    void write(const QString& key, const QVariant& value);

    QString m_filePath;
    // Whether QSettings read the file without complaint when the store was made. QSettings
    // rewrites the whole file on every write from what it understood, so a file it could not
    // read is never written.
    bool m_fileReadable = true;
};

} // namespace quorvane
