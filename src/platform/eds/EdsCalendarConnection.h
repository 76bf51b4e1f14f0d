#pragma once

#include "platform/eds/EdsServiceBus.h"
#include "platform/eds/GAsyncOperation.h"

#include <QString>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace quorvane::eds {

// The store's line to the calendar service: the registry of calendar sources and one open client
// per calendar, shared by the listing and the change watching. Closing it cancels every call
// under way and lets go of registry and clients.
//
// The service may end at any time (a crash, an update) and come back under a new owner: every use
// of the registry first asks the bus to start the service unless it runs, and a registry whose
// service is no longer the one answering is connected afresh, so that nobody reads the empty or
// stale list of a registry whose service went away.
class CalendarConnection : public std::enable_shared_from_this<CalendarConnection> {
public:
    // How long opening a calendar that the registry has just announced waits for the calendar
    // service to learn of it.
    static constexpr std::chrono::seconds newCalendarPatience{5};

    // Asks after the service on the session bus, where the service's own libraries find it.
    CalendarConnection();
    explicit CalendarConnection(std::shared_ptr<ServiceBus> bus);
    ~CalendarConnection();
    CalendarConnection(const CalendarConnection&) = delete;
    CalendarConnection& operator=(const CalendarConnection&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool isClosed() const { return m_closed; }
    void close();

    // The registry once connected, else null.
    ESourceRegistry* registry() const { return m_registry.get(); }
    // The registry of the service that answers now: the service is started unless it runs, and
    // the registry connected afresh when its service is not the one that answers. Throws
    // CalendarStoreUnavailableError when the service cannot be reached or started, and
    // CalendarStoreError when the connection is closed.
    QCoro::Task<GObjectRef<ESourceRegistry>> ensureRegistry();
    // Makes sure the calendar factory runs, starting it unless it does; throws
    // CalendarStoreUnavailableError when it cannot be started.
    QCoro::Task<void> ensureCalendarService();
    // Whether the service was reached at least once: a service that was there and cannot be
    // reached now is away, not missing.
    bool wasEverReached() const { return m_everReached; }
    const std::shared_ptr<ServiceBus>& bus() const { return m_bus; }

    // The calendar's client, opened on first use; none when the calendar cannot be opened.
    // `patience`: how long a calendar the service does not know yet is waited for (see
    // openClient); none by default.
    QCoro::Task<GObjectRef<ECalClient>> connectClient(GObjectRef<ESource> source,
                                                      std::chrono::milliseconds patience = {});
    void dropClient(const QString& uid);
    // How many times a calendar was opened with the service.
    quint64 clientOpenings() const { return m_clientOpenings; }

    // Opens a client of the calendar's events. The calendar service learns of a new calendar
    // from the registry service on its own time: until it has, it answers "not found" although
    // the registry already lists the calendar. That answer is waited out, asking again after
    // growing pauses, up to `patience` (a calendar whose backend is not installed answers "not
    // found" for good, so only a calendar just announced is worth the wait). The failure of the
    // last attempt is given in `error`.
    static QCoro::Task<GObjectRef<ECalClient>> openClient(GObjectRef<ESource> source, GCancellable* cancellable,
                                                          std::chrono::milliseconds patience, GError** error);

    // Told once a registry is connected, with the one it replaces (null the first time), which
    // is let go of right afterwards.
    std::function<void(ESourceRegistry* previous)> registryConnected;
    // Told whenever the service was found out of reach.
    std::function<void()> serviceUnreachable;
    // Told, with the calendar's identifier, when a calendar's backend process ended; the
    // calendar's client is useless then and is dropped by whoever is told (here when nobody is).
    std::function<void(const QString&)> backendDied;
    // Told, with the calendar's identifier, when one of the calendar's backend properties
    // changed.
    std::function<void(const QString&)> backendPropertyChanged;

private:
    QCoro::Task<void> requireService(QString name);
    QCoro::Task<GObjectRef<ESourceRegistry>> connectRegistry();
    void adoptRegistry(GObjectRef<ESourceRegistry> registry, QString owner);

    static void onBackendDied(ECalClient* client, gpointer data);
    static void onBackendPropertyChanged(ECalClient* client, const gchar*, const gchar*, gpointer data);
    QString uidOf(ECalClient* client) const;

    // A calendar opening under way, and the callers that wait for its outcome.
    struct Opening {
        explicit Opening(std::chrono::milliseconds patience) : patience(patience) {}
        std::chrono::milliseconds patience;
        std::vector<GTask*> waiting;
    };

    const std::shared_ptr<ServiceBus> m_bus;
    GCancellable* m_cancellable = g_cancellable_new();
    bool m_closed = false;
    bool m_everReached = false;
    GObjectRef<ESourceRegistry> m_registry;
    // Who answered under the registry's name when the registry was connected.
    QString m_registryOwner;
    std::map<QString, GObjectRef<ECalClient>> m_clients;
    std::map<QString, std::shared_ptr<Opening>> m_openings;
    quint64 m_clientOpenings = 0;
};

} // namespace quorvane::eds
