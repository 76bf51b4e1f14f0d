#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace quorvane {

// Follows the desktop's session facts over D-Bus and reports each as it learns it: logind on the
// system bus (sleep and wake, whether this program's session is the active one on its seat) and
// the screensaver on the session bus (screens blanked or locked). A fact it cannot learn is
// never reported, so the monitor keeps its optimistic starting value. Main thread only.
class DesktopSessionObserver final : public QObject {
    Q_OBJECT
public:
    DesktopSessionObserver(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~DesktopSessionObserver() override;

    // The first reading of whether the session is the active one: its state when the program
    // started, not a change. Later readings (after logind invalidated the property) and logind's
    // own announcements are changes and go to onSessionActiveChanged.
    std::function<void(bool active)> onSessionActiveRead;
    std::function<void(bool active)> onSessionActiveChanged;
    std::function<void(bool sleeping)> onSleepingChanged;
    std::function<void(bool active)> onScreenSaverActiveChanged;

    // Subscribes to the signals and reads the current values.
    void start();

    // The session object this program belongs to, once found; empty before or when there is none.
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void prepareForSleep(bool start);
    void screenSaverActiveChanged(bool active);
    void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void findSession();
    void findSessionOfUser();
    void watchSession(const QString& path);
    void readSessionActive(bool firstReading);
    void readScreenSaver(const QString& service, const QString& path);

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    QString m_sessionPath;
};

} // namespace quorvane
