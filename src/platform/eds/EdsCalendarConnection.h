#pragma once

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
class CalendarConnection : public std::enable_shared_from_this<CalendarConnection> {
public:
    // How long opening a calendar that the registry has just announced waits for the calendar
    // service to learn of it.
    static constexpr std::chrono::seconds newCalendarPatience{5};

    CalendarConnection();
    ~CalendarConnection();
    CalendarConnection(const CalendarConnection&) = delete;
    CalendarConnection& operator=(const CalendarConnection&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool isClosed() const { return m_closed; }
    void close();

    // The registry once connected, else null.
    ESourceRegistry* registry() const { return m_registry.get(); }
    // Connects the registry on first use; throws CalendarStoreError when the service cannot be
    // reached or the connection is closed.
    QCoro::Task<GObjectRef<ESourceRegistry>> ensureRegistry();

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

    // Told once the registry is connected.
    std::function<void()> registryConnected;
    // Told, with the calendar's identifier, when a calendar's backend process ended; the
    // calendar's client is useless then and is dropped by whoever is told (here when nobody is).
    std::function<void(const QString&)> backendDied;
    // Told, with the calendar's identifier, when one of the calendar's backend properties
    // changed.
    std::function<void(const QString&)> backendPropertyChanged;

private:
    static void onBackendDied(ECalClient* client, gpointer data);
    static void onBackendPropertyChanged(ECalClient* client, const gchar*, const gchar*, gpointer data);
    QString uidOf(ECalClient* client) const;

    // A calendar opening under way, and the callers that wait for its outcome.
    struct Opening {
        explicit Opening(std::chrono::milliseconds patience) : patience(patience) {}
        std::chrono::milliseconds patience;
        std::vector<GTask*> waiting;
    };

    GCancellable* m_cancellable = g_cancellable_new();
    bool m_closed = false;
    GObjectRef<ESourceRegistry> m_registry;
    std::map<QString, GObjectRef<ECalClient>> m_clients;
    std::map<QString, std::shared_ptr<Opening>> m_openings;
    quint64 m_clientOpenings = 0;
};

} // namespace quorvane::eds
