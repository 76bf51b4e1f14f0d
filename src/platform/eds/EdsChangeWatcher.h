#pragma once

#include "platform/CalendarStoring.h"
#include "platform/eds/EdsCalendarConnection.h"
#include "platform/eds/EdsCalendarStore.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::eds {

// The store's change notices. While anybody observes, the registry's announcements of calendars
// and accounts and one live view per enabled calendar are watched; each of them that can change
// what the calendars show tells every observer. So is the calendar service's presence on the
// session bus: when one of its names comes back after it had gone (or had never been there),
// the watching is set up again and every observer is told at once, and once more a moment later,
// when the service has had time to load its calendars.
//
// While the service, or a calendar's view, cannot be reached, the watcher tries again by itself,
// each try asking the bus to start the service: soon at first, then less often, at most
// `Reattaching::longestPause` apart. Once the service answers again, the registry and the views
// are opened afresh and every observer is told, so that a pass runs without anybody asking.
class ChangeWatcher : public std::enable_shared_from_this<ChangeWatcher> {
public:
    using ObserverToken = CalendarStoring::ObserverToken;

    // How long after a name of the service came back the observers are told a second time;
    // further returns meanwhile tell them nothing more.
    static constexpr std::chrono::seconds serviceReturnSettling{3};

    // The pauses between the tries to reach the service again: the first, doubling up to the
    // longest.
    using Reattaching = EdsReattaching;

    // The calendar service's names on the session bus: its registry of sources and its
    // calendar factory.
    static QStringList serviceBusNames();

    // A watcher over the connection, told by it when the registry connects and when a
    // calendar's backend ends, and following the service's names on the session bus.
    static std::shared_ptr<ChangeWatcher> create(std::shared_ptr<CalendarConnection> connection,
                                                 QStringList serviceNames = serviceBusNames(),
                                                 Reattaching reattaching = {});
    ~ChangeWatcher();
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;

    ObserverToken addObserver(std::function<void()> observer);
    void removeObserver(ObserverToken token);
    // Stops watching, as the store closes (a closed connection starts no watching again).
    void stop();

    // Whether the calendar's view has been taken up by the service, so that its changes reach
    // the observers.
    bool isWatchingCalendar(const QString& uid) const;

    // A mark of what the store has heard of the calendar: it moves, before any observer is told,
    // on every change notice of the calendar, on every registry announcement that can change
    // what the calendar shows, on a change of the calendar's backend properties, and whenever the
    // calendar's watching starts or stops. None while the calendar's changes are not watched.
    // Two equal marks mean that nothing was heard in between that could change the calendar's
    // events.
    std::optional<quint64> calendarMark(const QString& uid) const;

    // Whether a name of the service has an owner, once the bus has told while watching.
    std::optional<bool> serviceNameOwned(const QString& name) const;
    // Whether a try to reach the service or a calendar's view again is due.
    bool isReattaching() const { return m_reattachTimer.isActive(); }

    // Waits, at most `patience`, while the watching of any of these calendars is being set up,
    // until each is watched or its watching failed. Listings are made from the moment watching
    // starts, and one made before its calendar is watched cannot be kept.
    static QCoro::Task<void> settle(std::shared_ptr<ChangeWatcher> self, QStringList uids,
                                    std::chrono::milliseconds patience);

private:
    struct WatchedView {
        GObjectRef<ECalClientView> view;
        std::vector<gulong> handlers;
        // The service has taken the view up: from here on every change reaches it.
        bool complete = false;
        // The service has answered the view's start, taking it up or not.
        bool answered = false;
    };

    ChangeWatcher(std::shared_ptr<CalendarConnection> connection, QStringList serviceNames, Reattaching reattaching);

    void post();
    void startWatching();
    void startWatchingRegistry();
    // `announced`: the registry has just announced the calendar (added or enabled).
    void startView(const QString& uid, bool announced = false);
    void stopView(const QString& uid);
    static void releaseView(WatchedView& watched);
    static QCoro::Task<void> openView(std::shared_ptr<ChangeWatcher> self, quint64 generation, QString uid,
                                      bool announced);
    void startWatchedView(const QString& uid, GObjectRef<ECalClientView> view, bool announced);
    void onBackendDied(const QString& uid);
    void markChanged(const QString& uid);
    void markEverythingChanged();
    bool concernsCalendars(ESource* source) const;
    bool markSourceChange(ESource* source);
    bool isSettingUp(const QString& uid) const;
    void wakeSettling();

    static void onSourceAppeared(ESourceRegistry*, ESource* source, gpointer data);
    static void onSourceDisappeared(ESourceRegistry*, ESource* source, gpointer data);
    static void onSourceChanged(ESourceRegistry*, ESource* source, gpointer data);
    static void onObjectsChanged(ECalClientView*, gpointer, gpointer data);
    static void onViewComplete(ECalClientView* view, const GError*, gpointer data);
    static void onServiceNameAppeared(GDBusConnection*, const gchar* name, const gchar*, gpointer data);
    static void onServiceNameVanished(GDBusConnection*, const gchar* name, gpointer data);
    void watchServiceNames();
    void unwatchServiceNames();
    void onServiceReturned();
    void onRegistryConnected(ESourceRegistry* previous);
    void detachRegistry(ESourceRegistry* registry);
    // Reaching the service again: the next try after the pause of the back-off, or one now.
    void scheduleReattach();
    void reattachNow();
    static QCoro::Task<void> reattach(std::shared_ptr<ChangeWatcher> self, quint64 generation);
    void startMissingViews();
    void noteViewFailed(const QString& uid);

    std::shared_ptr<CalendarConnection> m_connection;
    std::map<ObserverToken, std::function<void()>> m_observers;
    ObserverToken m_nextToken = 1;

    bool m_watching = false;
    quint64 m_watchGeneration = 0;
    std::vector<gulong> m_registryHandlers;
    std::map<QString, WatchedView> m_views;
    QSet<QString> m_pendingViews;

    // Where the marks stand: the last value given out, that of the last announcement concerning
    // every calendar, and per calendar that of its last change.
    quint64 m_lastMark = 0;
    quint64 m_everythingChangedAt = 0;
    std::map<QString, quint64> m_changedAt;

    // The timers that callers of settle() wait on; each is made to fire early whenever a view's
    // setting up ends.
    std::vector<QPointer<QTimer>> m_settling;

    // The service's names, their watches while watching, and whether each has an owner, as far
    // as the bus has told.
    QStringList m_serviceNames;
    std::vector<guint> m_nameWatches;
    std::map<QString, bool> m_serviceNameOwned;
    // Runs the second telling after a return.
    QTimer m_returnSettling;

    // The tries to reach the service again: their pauses, the next one, how many came in a row,
    // whether the service was found out of reach since it last answered, and the calendars whose
    // views could not be opened.
    Reattaching m_reattaching;
    QTimer m_reattachTimer;
    int m_reattachTries = 0;
    bool m_serviceAway = false;
    QSet<QString> m_viewsMissing;
};

} // namespace quorvane::eds
