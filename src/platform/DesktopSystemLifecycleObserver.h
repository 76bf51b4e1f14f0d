#pragma once

#include "platform/SystemLifecycleObserving.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace quorvane {

class DesktopSessionObserver;

// The system's lifecycle moments on a Linux desktop: the clock set (reported by the alert timer
// service, which learns it from the kernel), the time zone changed (systemd-timedated), the
// program's window became active, the machine woke (logind), the session became the active one
// again (logind) and the screens woke or were unlocked (the screensaver). Each is delivered in a
// later turn of the main loop. Main thread only.
class DesktopSystemLifecycleObserver final : public QObject, public SystemLifecycleObserving {
    Q_OBJECT
public:
    DesktopSystemLifecycleObserver(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~DesktopSystemLifecycleObserver() override;

    // Starts following the desktop's notices.
    void start();

    std::unique_ptr<SystemLifecycleObservation> observe(SystemLifecycleEvent event,
                                                        std::function<void()> handler) override;

    // Delivers `event` to its observers in a later turn; the desktop's notices come here, and the
    // timer service's clock-set report is routed here by the composition root.
    void notice(SystemLifecycleEvent event);

private Q_SLOTS:
    void timeDatePropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                   const QStringList& invalidated);

private:
    class Registration;

    QDBusConnection m_systemBus;
    std::unique_ptr<DesktopSessionObserver> m_session;
    std::multimap<SystemLifecycleEvent, std::pair<quint64, std::function<void()>>> m_handlers;
    quint64 m_nextRegistration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvane
