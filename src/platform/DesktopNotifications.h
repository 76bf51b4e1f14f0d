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
        // The text in place of `body` where the service shows no buttons; empty: `body`.
        QString bodyWithoutButtons;
        QList<Action> actions;
    };

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    // How long the service has to take a notice before it counts as not there. The bus starts a
    // service that runs only when asked (dunst, mate-notification-daemon, xfce4-notifyd outside
    // Xfce) at the first call, which such a service answers within a second or two.
    static constexpr int callTimeoutMs = 5000;

    // `appName` and `iconName` name the program to the service.
    DesktopNotifications(QDBusConnection bus, QString appName, QString iconName, QObject* parent = nullptr);

    // Shows `notice` in place of the one shown before, and calls `taken` with whether the
    // service took it (false: no notification service on the bus or to be started by it, or it
    // refused, or it did not answer in time). Nothing waits for it: the answer comes through the
    // event loop.
    void show(Notice notice, std::function<void(bool taken)> taken);

private Q_SLOTS:
    void serviceInvokedAction(uint id, const QString& key);

private:
    // What the service on the bus can do, as it answered when asked.
    struct Capabilities {
        // The service's own name on the bus.
        QString owner;
        bool bodyMarkup = false;
        bool actions = false;
    };

    void askCapabilities(Notice notice, std::function<void(bool)> taken);
    void notify(const Notice& notice, std::function<void(bool)> taken);
    // Another service took the name, or the one there went: what it can do is asked afresh.
    void serviceOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_iconName;
    // Unknown until asked, and again after the service changed.
    std::optional<Capabilities> m_capabilities;
    // A notice on its way to the service, and the one to send once it has been answered.
    struct Waiting {
        Notice notice;
        std::function<void(bool)> taken;
    };
    bool m_sending = false;
    std::optional<Waiting> m_waiting;
    // The notice on show, which the next one replaces, and the actions of its buttons.
    uint m_shownId = 0;
    QList<Action> m_shownActions;
};

} // namespace quorvane
