#include "platform/eds/EdsChangeWatcher.h"

#include "platform/eds/GOwnedList.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace quorvane::eds {

QStringList ChangeWatcher::serviceBusNames()
{
    return ServiceBus::serviceNames();
}

std::shared_ptr<ChangeWatcher> ChangeWatcher::create(std::shared_ptr<CalendarConnection> connection,
                                                     QStringList serviceNames, Reattaching reattaching)
{
    std::shared_ptr<ChangeWatcher> watcher(new ChangeWatcher(connection, std::move(serviceNames), reattaching));
    const std::weak_ptr<ChangeWatcher> weak = watcher;
    connection->registryConnected = [weak](ESourceRegistry* previous) {
        if (const auto watcher = weak.lock())
            watcher->onRegistryConnected(previous);
    };
    connection->serviceUnreachable = [weak] {
        if (const auto watcher = weak.lock(); watcher && watcher->m_watching) {
            watcher->m_serviceAway = true;
            watcher->scheduleReattach();
        }
    };
    connection->backendDied = [weak, connection = connection.get()](const QString& uid) {
        if (const auto watcher = weak.lock())
            watcher->onBackendDied(uid);
        else
            connection->dropClient(uid);
    };
    // The calendar's own address, among others, is a backend property.
    connection->backendPropertyChanged = [weak](const QString& uid) {
        if (const auto watcher = weak.lock())
            watcher->markChanged(uid);
    };
    return watcher;
}

ChangeWatcher::ChangeWatcher(std::shared_ptr<CalendarConnection> connection, QStringList serviceNames,
                             Reattaching reattaching)
    : m_connection(std::move(connection)), m_serviceNames(std::move(serviceNames)), m_reattaching(reattaching)
{
    m_reattachTimer.setSingleShot(true);
    QObject::connect(&m_reattachTimer, &QTimer::timeout, [this] { reattach(shared_from_this(), m_watchGeneration); });
    m_returnSettling.setSingleShot(true);
    m_returnSettling.setInterval(serviceReturnSettling);
    QObject::connect(&m_returnSettling, &QTimer::timeout, [this] {
        if (!m_watching)
            return;
        markEverythingChanged();
        post();
    });
}

ChangeWatcher::~ChangeWatcher()
{
    if (m_watching)
        stop();
}

void ChangeWatcher::post()
{
    const auto current = m_observers;
    for (const auto& [token, observer] : current) {
        if (m_observers.count(token) > 0)
            observer();
    }
}

ChangeWatcher::ObserverToken ChangeWatcher::addObserver(std::function<void()> observer)
{
    const ObserverToken token = m_nextToken++;
    m_observers.emplace(token, std::move(observer));
    if (!m_watching && !m_connection->isClosed())
        startWatching();
    return token;
}

void ChangeWatcher::removeObserver(ObserverToken token)
{
    m_observers.erase(token);
    if (m_observers.empty() && m_watching)
        stop();
}

bool ChangeWatcher::isWatchingCalendar(const QString& uid) const
{
    const auto found = m_views.find(uid);
    return found != m_views.end() && found->second.complete;
}

std::optional<quint64> ChangeWatcher::calendarMark(const QString& uid) const
{
    if (!isWatchingCalendar(uid))
        return std::nullopt;
    const auto found = m_changedAt.find(uid);
    return std::max(m_everythingChangedAt, found == m_changedAt.end() ? quint64(0) : found->second);
}

bool ChangeWatcher::isSettingUp(const QString& uid) const
{
    if (!m_watching)
        return false;
    if (m_pendingViews.contains(uid))
        return true;
    const auto found = m_views.find(uid);
    return found != m_views.end() && !found->second.answered;
}

void ChangeWatcher::wakeSettling()
{
    for (const auto& timer : m_settling) {
        if (timer)
            timer->start(0);
    }
}

QCoro::Task<void> ChangeWatcher::settle(std::shared_ptr<ChangeWatcher> self, QStringList uids,
                                        std::chrono::milliseconds patience)
{
    const auto unsettled = [&] {
        return std::any_of(uids.cbegin(), uids.cend(), [&](const QString& uid) { return self->isSettingUp(uid); });
    };
    const QDeadlineTimer deadline(patience);
    while (unsettled() && !deadline.hasExpired()) {
        QTimer wake;
        wake.setSingleShot(true);
        self->m_settling.push_back(&wake);
        wake.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
        co_await wake;
        std::erase_if(self->m_settling, [&](const QPointer<QTimer>& timer) { return !timer || timer == &wake; });
    }
}

void ChangeWatcher::markChanged(const QString& uid)
{
    m_changedAt[uid] = ++m_lastMark;
}

void ChangeWatcher::markEverythingChanged()
{
    m_everythingChangedAt = ++m_lastMark;
}

void ChangeWatcher::startWatching()
{
    m_watching = true;
    ++m_watchGeneration;
    watchServiceNames();
    // Watching starts whether or not access was asked for: reaching the store asks nobody.
    if (m_connection->registry())
        startWatchingRegistry();
    else
        reattachNow();
}

void ChangeWatcher::startWatchingRegistry()
{
    if (!m_registryHandlers.empty())
        return;
    auto* registry = m_connection->registry();
    m_registryHandlers = {
        g_signal_connect(registry, "source-added", G_CALLBACK(&ChangeWatcher::onSourceAppeared), this),
        g_signal_connect(registry, "source-enabled", G_CALLBACK(&ChangeWatcher::onSourceAppeared), this),
        g_signal_connect(registry, "source-removed", G_CALLBACK(&ChangeWatcher::onSourceDisappeared), this),
        g_signal_connect(registry, "source-disabled", G_CALLBACK(&ChangeWatcher::onSourceDisappeared), this),
        g_signal_connect(registry, "source-changed", G_CALLBACK(&ChangeWatcher::onSourceChanged), this),
    };
    startMissingViews();
}

void ChangeWatcher::stop()
{
    m_watching = false;
    ++m_watchGeneration;
    unwatchServiceNames();
    m_returnSettling.stop();
    m_reattachTimer.stop();
    m_reattachTries = 0;
    m_serviceAway = false;
    m_viewsMissing.clear();
    detachRegistry(m_connection->registry());
    for (auto& [uid, watched] : m_views)
        releaseView(watched);
    m_views.clear();
    m_pendingViews.clear();
    markEverythingChanged();
    wakeSettling();
}

void ChangeWatcher::releaseView(WatchedView& watched)
{
    for (gulong handler : watched.handlers)
        g_signal_handler_disconnect(watched.view.get(), handler);
    watched.handlers.clear();
    e_cal_client_view_stop(watched.view.get(), nullptr);
    watched.view = {};
}

void ChangeWatcher::detachRegistry(ESourceRegistry* registry)
{
    if (registry) {
        for (gulong handler : m_registryHandlers)
            g_signal_handler_disconnect(registry, handler);
    }
    m_registryHandlers.clear();
}

void ChangeWatcher::startView(const QString& uid, bool announced)
{
    if (!m_watching || m_views.count(uid) > 0 || m_pendingViews.contains(uid))
        return;
    m_pendingViews.insert(uid);
    openView(shared_from_this(), m_watchGeneration, uid, announced);
}

void ChangeWatcher::stopView(const QString& uid)
{
    markChanged(uid);
    m_pendingViews.remove(uid);
    m_viewsMissing.remove(uid);
    if (const auto found = m_views.find(uid); found != m_views.end()) {
        releaseView(found->second);
        m_views.erase(found);
    }
    wakeSettling();
}

// One live view per watched calendar; its notices are the store's change notices for the
// calendar's events. The view sends no initial listing, so opening it posts nothing, except for
// a calendar just announced: the calendar service may have learnt of it only after listings made
// meanwhile left it out.
QCoro::Task<void> ChangeWatcher::openView(std::shared_ptr<ChangeWatcher> self, quint64 generation, QString uid,
                                          bool announced)
{
    const auto& connection = self->m_connection;
    const auto stillWanted = [&] {
        return !connection->isClosed() && self->m_watchGeneration == generation && self->m_pendingViews.contains(uid);
    };
    auto source = GObjectRef<ESource>::adopt(
        connection->registry() ? e_source_registry_ref_source(connection->registry(), uid.toUtf8().constData())
                               : nullptr);
    if (!source) {
        self->m_pendingViews.remove(uid);
        self->wakeSettling();
        co_return;
    }
    // A calendar announced a moment ago may be unknown to the calendar service still: opening
    // its client waits for the service to learn of it.
    const auto client = co_await connection->connectClient(source, announced ? CalendarConnection::newCalendarPatience
                                                                             : std::chrono::milliseconds::zero());
    if (!client || !stillWanted()) {
        if (stillWanted())
            self->noteViewFailed(uid);
        co_return;
    }
    const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        e_cal_client_get_view(client.get(), "#t", connection->cancellable(), callback, data);
    });
    const auto result = co_await operation.result();
    ECalClientView* created = nullptr;
    GErrorHolder error;
    if (!e_cal_client_get_view_finish(client.get(), result.get(), &created, error.out()) || !created) {
        if (stillWanted())
            self->noteViewFailed(uid);
        co_return;
    }
    auto view = GObjectRef<ECalClientView>::adopt(created);
    if (!stillWanted())
        co_return;
    self->m_pendingViews.remove(uid);
    self->startWatchedView(uid, std::move(view), announced);
}

void ChangeWatcher::startWatchedView(const QString& uid, GObjectRef<ECalClientView> view, bool announced)
{
    e_cal_client_view_set_flags(view.get(), E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    WatchedView watched{
        view,
        {
            g_signal_connect(view.get(), "objects-added", G_CALLBACK(&ChangeWatcher::onObjectsChanged), this),
            g_signal_connect(view.get(), "objects-modified", G_CALLBACK(&ChangeWatcher::onObjectsChanged), this),
            g_signal_connect(view.get(), "objects-removed", G_CALLBACK(&ChangeWatcher::onObjectsChanged), this),
            g_signal_connect(view.get(), "complete", G_CALLBACK(&ChangeWatcher::onViewComplete), this),
        }};
    GErrorHolder startError;
    e_cal_client_view_start(view.get(), startError.out());
    if (startError) {
        for (gulong handler : watched.handlers)
            g_signal_handler_disconnect(view.get(), handler);
        noteViewFailed(uid);
        return;
    }
    m_views.emplace(uid, std::move(watched));
    // A calendar that could not be watched before may have changed meanwhile unheard.
    if (m_viewsMissing.remove(uid) || announced) {
        markChanged(uid);
        post();
    }
}

// The calendar cannot be watched now (its backend does not open, the service is away): its
// changes would go unheard, so it is tried again with the service.
void ChangeWatcher::noteViewFailed(const QString& uid)
{
    m_pendingViews.remove(uid);
    m_viewsMissing.insert(uid);
    wakeSettling();
    scheduleReattach();
}

// Whether a change of this source can change what the calendars show: a calendar itself, an
// account that holds calendars, a holder's title, or the user's addresses.
bool ChangeWatcher::concernsCalendars(ESource* source) const
{
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)
        || e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION)
        || e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY))
        return true;
    const char* uid = e_source_get_uid(source);
    const GOwnedList<GList> calendars(
        e_source_registry_list_sources(m_connection->registry(), E_SOURCE_EXTENSION_CALENDAR));
    for (GList* item = calendars.get(); item; item = item->next) {
        if (g_strcmp0(e_source_get_parent(E_SOURCE(item->data)), uid) == 0)
            return true;
    }
    return false;
}

// Marks what an announced source can change: a calendar's own source only that calendar, any
// other source that concerns calendars (an account, a holder, a mail identity) every calendar.
// Answers whether the observers are to be told.
bool ChangeWatcher::markSourceChange(ESource* source)
{
    if (!concernsCalendars(source))
        return false;
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
        markChanged(QString::fromUtf8(e_source_get_uid(source)));
    else
        markEverythingChanged();
    return true;
}

void ChangeWatcher::onSourceAppeared(ESourceRegistry*, ESource* source, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) && e_source_get_enabled(source))
        watcher->startView(QString::fromUtf8(e_source_get_uid(source)), true);
    if (watcher->markSourceChange(source))
        watcher->post();
}

void ChangeWatcher::onSourceDisappeared(ESourceRegistry*, ESource* source, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    const QString uid = QString::fromUtf8(e_source_get_uid(source));
    watcher->stopView(uid);
    watcher->m_connection->dropClient(uid);
    if (watcher->markSourceChange(source))
        watcher->post();
}

void ChangeWatcher::onSourceChanged(ESourceRegistry*, ESource* source, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    if (watcher->markSourceChange(source))
        watcher->post();
}

void ChangeWatcher::onObjectsChanged(ECalClientView* view, gpointer, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    bool found = false;
    for (const auto& [uid, watched] : watcher->m_views) {
        if (watched.view.get() == view) {
            watcher->markChanged(uid);
            found = true;
        }
    }
    if (!found)
        watcher->markEverythingChanged();
    watcher->post();
}

// A view that failed never counts as watching: its calendar's changes may not arrive.
void ChangeWatcher::onViewComplete(ECalClientView* view, const GError* error, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    for (auto& [uid, watched] : watcher->m_views) {
        if (watched.view.get() == view) {
            watched.complete = !error;
            watched.answered = true;
            watcher->markChanged(uid);
        }
    }
    watcher->wakeSettling();
}

void ChangeWatcher::watchServiceNames()
{
    if (!m_nameWatches.empty())
        return;
    m_serviceNameOwned.clear();
    for (const QString& name : std::as_const(m_serviceNames)) {
        m_nameWatches.push_back(g_bus_watch_name(G_BUS_TYPE_SESSION, name.toUtf8().constData(),
                                                 G_BUS_NAME_WATCHER_FLAGS_NONE, &ChangeWatcher::onServiceNameAppeared,
                                                 &ChangeWatcher::onServiceNameVanished, this, nullptr));
    }
}

void ChangeWatcher::unwatchServiceNames()
{
    // No callback comes after the unwatching.
    for (const guint watch : std::exchange(m_nameWatches, {}))
        g_bus_unwatch_name(watch);
    m_serviceNameOwned.clear();
}

std::optional<bool> ChangeWatcher::serviceNameOwned(const QString& name) const
{
    const auto found = m_serviceNameOwned.find(name);
    if (found == m_serviceNameOwned.end())
        return std::nullopt;
    return found->second;
}

// A name is first reported as it stands; only one that appears after it was seen without an
// owner is a return.
void ChangeWatcher::onServiceNameAppeared(GDBusConnection*, const gchar* name, const gchar*, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    const auto [entry, first] = watcher->m_serviceNameOwned.try_emplace(QString::fromUtf8(name), true);
    const bool returned = !first && !entry->second;
    entry->second = true;
    if (returned)
        watcher->onServiceReturned();
}

// The service went away: the observers are told at once, so that a pass finds it gone (and says
// so, or starts it again), and nobody starts it by watching its name: the watcher asks the bus to,
// soon.
void ChangeWatcher::onServiceNameVanished(GDBusConnection*, const gchar* name, gpointer data)
{
    auto* watcher = static_cast<ChangeWatcher*>(data);
    const auto [entry, first] = watcher->m_serviceNameOwned.try_emplace(QString::fromUtf8(name), false);
    const bool vanished = !first && entry->second;
    entry->second = false;
    if (!vanished || !watcher->m_watching || watcher->m_connection->isClosed())
        return;
    watcher->m_serviceAway = true;
    watcher->scheduleReattach();
    watcher->markEverythingChanged();
    watcher->post();
}

// The service is back: what could not be watched while it was away is watched now (the registry
// of the service that answers now, the views of the calendars that have none), and the observers
// are told, so that whoever missed the calendars asks again now rather than at its next retry. A
// burst of returns tells them once, and once more when it has settled.
void ChangeWatcher::onServiceReturned()
{
    if (!m_watching || m_connection->isClosed())
        return;
    reattachNow();
    markEverythingChanged();
    const bool settling = m_returnSettling.isActive();
    m_returnSettling.start();
    if (!settling)
        post();
}

// A registry of the service that answers now: the one it replaces is let go of, and what it told
// may be out of date. Its calendars are watched through the new one.
void ChangeWatcher::onRegistryConnected(ESourceRegistry* previous)
{
    detachRegistry(previous);
    if (!m_watching)
        return;
    startWatchingRegistry();
    if (previous) {
        markEverythingChanged();
        post();
    }
}

void ChangeWatcher::scheduleReattach()
{
    if (!m_watching || m_reattachTimer.isActive())
        return;
    const int doublings = std::min(m_reattachTries, 16);
    const std::chrono::milliseconds pause = std::min<std::chrono::milliseconds>(
        m_reattaching.firstPause * (qint64(1) << doublings), m_reattaching.longestPause);
    ++m_reattachTries;
    m_reattachTimer.start(pause);
}

void ChangeWatcher::reattachNow()
{
    m_reattachTimer.stop();
    reattach(shared_from_this(), m_watchGeneration);
}

// One try: the bus is asked to start the service, the registry is connected afresh when its
// service changed (which tells the observers), and the calendars without a view are opened. A
// try that finds the service out of reach schedules the next one, a little later.
QCoro::Task<void> ChangeWatcher::reattach(std::shared_ptr<ChangeWatcher> self, quint64 generation)
{
    const auto& connection = self->m_connection;
    bool reached = true;
    try {
        co_await connection->ensureRegistry();
        co_await connection->ensureCalendarService();
    } catch (...) {
        reached = false;
    }
    if (!self->m_watching || self->m_watchGeneration != generation || connection->isClosed())
        co_return;
    if (!reached) {
        self->m_serviceAway = true;
        self->scheduleReattach();
        co_return;
    }
    if (self->m_viewsMissing.isEmpty())
        self->m_reattachTries = 0;
    if (std::exchange(self->m_serviceAway, false)) {
        self->markEverythingChanged();
        self->post();
    }
    self->startMissingViews();
}

void ChangeWatcher::startMissingViews()
{
    auto* registry = m_connection->registry();
    if (!registry)
        return;
    const GOwnedList<GList> sources(e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR));
    for (GList* item = sources.get(); item; item = item->next)
        startView(QString::fromUtf8(e_source_get_uid(E_SOURCE(item->data))));
}

// The calendar's backend process ended: its client and view are useless now. Both are opened
// again on next use, and what the calendar shows may have changed.
void ChangeWatcher::onBackendDied(const QString& uid)
{
    stopView(uid);
    m_connection->dropClient(uid);
    startView(uid);
    post();
}

} // namespace quorvane::eds
