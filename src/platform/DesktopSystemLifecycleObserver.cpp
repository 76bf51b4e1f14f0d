/*
 * Turns the desktop's own notices into lifecycle events: the session observer's sleep, session and
 * screensaver callbacks, timedated's time zone changes and the application's state changes all end
 * in notice(), which delivers each event in a later turn of the event loop. observe() files every
 * handler in a multimap under its event with a fresh id and returns a Registration whose
 * destruction erases just that entry. The shared m_alive flag lets a Registration that outlives
 * the observer skip the erase. start() must run once after construction to set up the callbacks
 * and subscriptions.
 */
#include "platform/DesktopSystemLifecycleObserver.h"

#include "platform/DesktopSessionObserver.h"

#include <QGuiApplication>
#include <QTimer>

#include <ctime>

namespace quorvane {

class DesktopSystemLifecycleObserver::Registration final : public SystemLifecycleObservation {
public:
    Registration(std::weak_ptr<bool> alive, DesktopSystemLifecycleObserver* owner, SystemLifecycleEvent event,
                 quint64 id)
        : m_alive(std::move(alive)), m_owner(owner), m_event(event), m_id(id)
    {
    }
    ~Registration() override
    {
        // The observer's m_alive is destroyed with it, so an expired pointer means m_owner no
        // longer exists and must not be touched.
        if (m_alive.expired())
            return;
        auto [first, last] = m_owner->m_handlers.equal_range(m_event);
        for (auto entry = first; entry != last; ++entry) {
            // Ids are never reused, so at most one entry matches, and returning right after erase
            // keeps the erased iterator from being advanced.
            if (entry->second.first == m_id) {
                m_owner->m_handlers.erase(entry);
                return;
            }
        }
    }

private:
    std::weak_ptr<bool> m_alive;
    DesktopSystemLifecycleObserver* m_owner;
    SystemLifecycleEvent m_event;
    quint64 m_id;
};

DesktopSystemLifecycleObserver::DesktopSystemLifecycleObserver(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_systemBus(std::move(systemBus)),
      m_session(std::make_unique<DesktopSessionObserver>(m_systemBus, std::move(sessionBus)))
{
}

DesktopSystemLifecycleObserver::~DesktopSystemLifecycleObserver() = default;

void DesktopSystemLifecycleObserver::start()
{
    m_session->onSleepingChanged = [this](bool sleeping) {
        // Only waking is reported; going to sleep yields no event.
        if (!sleeping)
            notice(SystemLifecycleEvent::workspaceDidWake);
    };
    // Only changes: the session's state when the program starts is no moment of its own (the
    // start-up pass covers it), so the first reading is left unheard.
    m_session->onSessionActiveChanged = [this](bool active) {
        if (active)
            notice(SystemLifecycleEvent::sessionDidBecomeActive);
    };
    m_session->onScreenSaverActiveChanged = [this](bool active) {
        // The screensaver turning off, whether unblanked or unlocked, counts as the screens
        // waking.
        if (!active)
            notice(SystemLifecycleEvent::screensDidWake);
    };
    m_session->start();
    // Without a system bus there is no timedated to hear, so time zone changes go unreported.
    if (m_systemBus.isConnected())
        m_systemBus.connect(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                            this, SLOT(timeDatePropertiesChanged(QString, QVariantMap, QStringList)));
    // In a non-GUI application the cast yields null and applicationDidBecomeActive is never sent.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                notice(SystemLifecycleEvent::applicationDidBecomeActive);
        });
    }
}

std::unique_ptr<SystemLifecycleObservation> DesktopSystemLifecycleObserver::observe(SystemLifecycleEvent event,
                                                                                    std::function<void()> handler)
{
    // Pre-increment, so the first id is 1.
    const quint64 id = ++m_nextRegistration;
    m_handlers.emplace(event, std::make_pair(id, std::move(handler)));
    return std::make_unique<Registration>(m_alive, this, event, id);
}

void DesktopSystemLifecycleObserver::notice(SystemLifecycleEvent event)
{
    // The timer is bound to this, so a delivery still queued when the observer is destroyed never
    // runs.
    QTimer::singleShot(0, this, [this, event] {
        // Handlers are copied before any is called, so a handler that destroys its Registration or
        // observes anew cannot disturb the multimap walk.
        std::vector<std::function<void()>> handlers;
        auto [first, last] = m_handlers.equal_range(event);
        for (auto entry = first; entry != last; ++entry)
            handlers.push_back(entry->second.second);
        for (const auto& handler : handlers)
            handler();
    });
}

void DesktopSystemLifecycleObserver::timeDatePropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                               const QStringList& invalidated)
{
    if (interfaceName != QLatin1String("org.freedesktop.timedate1"))
        return;
    // The zone counts as changed whether timedated sends its new value or only invalidates it.
    if (!changed.contains(QStringLiteral("Timezone")) && !invalidated.contains(QStringLiteral("Timezone")))
        return;
    // The C library keeps the zone it read at start until asked to read it again.
    ::tzset();
    notice(SystemLifecycleEvent::timeZoneDidChange);
}

} // namespace quorvane
