#pragma once

#include "platform/LoginItemRegistering.h"

#include <QString>

#include <optional>

namespace quorvane {

// Start at login as the desktop does it: an autostart entry
// $XDG_CONFIG_HOME/autostart/com.zentrel.Quorvane.desktop. The entry is the only stored state;
// one that is absent, Hidden=true or X-GNOME-Autostart-enabled=false starts nothing. The entry is
// written whole or not at all (a temporary file, flushed to disk, then renamed over the old one).
// Desktops ask no approval for autostart entries, so `requiresApproval` never occurs here.
class XdgAutostartLoginItem : public LoginItemRegistering {
public:
    static constexpr const char* entryFileName = "com.zentrel.Quorvane.desktop";

    // `programPath` is the absolute path that the entry starts.
    XdgAutostartLoginItem(QString autostartDirectory, QString programPath);

    // $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
    static QString defaultAutostartDirectory();

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    QString entryPath() const;
    // The Exec= value that starts `programPath`, quoted as desktop entries require; nothing for a
    // path that an entry cannot hold (a line break).
    static std::optional<QString> execValue(const QString& programPath);

private:
    QString m_autostartDirectory;
    QString m_programPath;
};

} // namespace quorvane
