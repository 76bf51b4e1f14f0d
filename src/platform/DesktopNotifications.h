#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorvane {

// Notices on the desktop through the freedesktop notification service
// (org.freedesktop.Notifications), which the desktops with a tray run: a notice shows at once,
// whichever tray draws the program's icon and menu, and may carry buttons of its own. Nothing
// waits on the service: its answers come back through the event loop. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> run;
    };
    struct Notice {
        QString summary;
        // Plain text; shown as written, also by a service that reads markup.
        QString body;
        QList<Action> actions;
    };

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    // How long the service has to take a notice before it counts as not there.
    static constexpr int callTimeoutMs = 5000;

    // `appName` and `iconName` name the program to the service.
    DesktopNotifications(QDBusConnection bus, QString appName, QString iconName, QObject* parent = nullptr);

    // Shows `notice` in place of the one shown before, and calls `taken` with whether the
    // service took it (false: no notification service on the bus, or it refused).
    void show(Notice notice, std::function<void(bool taken)> taken);

private Q_SLOTS:
    void serviceInvokedAction(uint id, const QString& key);

private:
    void askCapabilities(Notice notice, std::function<void(bool)> taken);
    void notify(const Notice& notice, std::function<void(bool)> taken);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_iconName;
    // Whether the service reads markup in a notice's text; unknown until it was asked.
    std::optional<bool> m_bodyMarkup;
    // The notice on show, which the next one replaces, and the actions of its buttons.
    uint m_shownId = 0;
    QList<Action> m_shownActions;
};

} // namespace quorvane
