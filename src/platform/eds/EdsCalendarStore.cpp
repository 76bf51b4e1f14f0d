#include "platform/eds/EdsCalendarStore.h"

#include "platform/eds/EdsEventExpansion.h"
#include "platform/eds/EdsValueMapping.h"
#include "platform/eds/GAsyncOperation.h"

#include <QSet>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <map>
#include <vector>

namespace quorvane {

using eds::GAsyncOperation;
using eds::GErrorHolder;
using eds::GObjectRef;

namespace {

constexpr const char* registryBusName = "org.gnome.evolution.dataserver.Sources5";

CalendarStoreError storeError(const GError* error)
{
    if (!error)
        return CalendarStoreError(QStringLiteral("quorvane-eds"), 0, QStringLiteral("The calendar service failed."));
    return CalendarStoreError(QString::fromUtf8(g_quark_to_string(error->domain)), error->code,
                              QString::fromUtf8(error->message));
}

bool isAccessDenied(const GError* error)
{
    return error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
}

QString takeText(gchar* text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Frees a GSList of owned GObjects at scope end.
struct OwnedObjectList {
    GSList* list = nullptr;
    OwnedObjectList() = default;
    OwnedObjectList(const OwnedObjectList&) = delete;
    OwnedObjectList& operator=(const OwnedObjectList&) = delete;
    ~OwnedObjectList() { g_slist_free_full(list, g_object_unref); }
};

struct OwnedSourceList {
    GList* list = nullptr;
    explicit OwnedSourceList(GList* list) : list(list) {}
    OwnedSourceList(const OwnedSourceList&) = delete;
    OwnedSourceList& operator=(const OwnedSourceList&) = delete;
    ~OwnedSourceList() { g_list_free_full(list, g_object_unref); }
};

QString backendName(ESource* source, const char* extension)
{
    if (!source || !e_source_has_extension(source, extension))
        return {};
    auto* backend = E_SOURCE_BACKEND(e_source_get_extension(source, extension));
    return QString::fromUtf8(e_source_backend_get_backend_name(backend));
}

} // namespace

struct EdsCalendarStore::Impl : std::enable_shared_from_this<Impl> {
    struct WatchedView {
        GObjectRef<ECalClientView> view;
        std::vector<gulong> handlers;
        // The service has taken the view up: from here on every change reaches it.
        bool complete = false;
    };

    GCancellable* cancellable = g_cancellable_new();
    QByteArray busAddress;
    bool closed = false;
    GObjectRef<ESourceRegistry> registry;
    std::map<QString, GObjectRef<ECalClient>> clients;

    std::map<ObserverToken, std::function<void()>> observers;
    ObserverToken nextToken = 1;

    bool watching = false;
    quint64 watchGeneration = 0;
    std::vector<gulong> registryHandlers;
    std::map<QString, WatchedView> views;
    QSet<QString> pendingViews;

    ~Impl()
    {
        close();
        g_object_unref(cancellable);
    }

    void close()
    {
        if (closed)
            return;
        closed = true;
        g_cancellable_cancel(cancellable);
        stopWatching();
        for (auto& [uid, client] : clients)
            g_signal_handlers_disconnect_by_data(client.get(), this);
        clients.clear();
        registry = {};
    }

    // --- The registry -------------------------------------------------------------------------

    QCoro::Task<GObjectRef<ESourceRegistry>> ensureRegistry()
    {
        // co_return of a named object that is not a local moves from it (QCoro 0.8 takes any
        // lvalue as U&& and moves): hand out copies of members explicitly.
        if (registry)
            co_return GObjectRef<ESourceRegistry>(registry);
        if (closed)
            throw CalendarStoreError(QStringLiteral("quorvane-eds"), 0, QStringLiteral("The calendar store is closed."));
        auto self = shared_from_this();
        const auto operation = GAsyncOperation::start(
            [&](GAsyncReadyCallback callback, gpointer data) { e_source_registry_new(cancellable, callback, data); });
        const auto result = co_await operation.result();
        GErrorHolder error;
        auto connected = GObjectRef<ESourceRegistry>::adopt(e_source_registry_new_finish(result.get(), error.out()));
        if (!connected)
            throw storeError(error.get());
        if (closed)
            throw CalendarStoreError(QStringLiteral("quorvane-eds"), 0, QStringLiteral("The calendar store is closed."));
        // Another call may have connected meanwhile; the first connection stays.
        if (!registry) {
            registry = connected;
            if (watching)
                startWatchingRegistry();
        }
        co_return GObjectRef<ESourceRegistry>(registry);
    }

    QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus()
    {
        if (registry)
            co_return CalendarStoreAuthorizationStatus::fullAccess;
        auto self = shared_from_this();

        const auto busOperation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            if (busAddress.isEmpty()) {
                g_bus_get(G_BUS_TYPE_SESSION, cancellable, callback, data);
            } else {
                g_dbus_connection_new_for_address(
                    busAddress.constData(),
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                         | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, cancellable, callback, data);
            }
        });
        const auto busResult = co_await busOperation.result();
        GErrorHolder busError;
        auto bus = GObjectRef<GDBusConnection>::adopt(busAddress.isEmpty()
                                                          ? g_bus_get_finish(busResult.get(), busError.out())
                                                          : g_dbus_connection_new_for_address_finish(busResult.get(), busError.out()));
        if (!bus)
            co_return CalendarStoreAuthorizationStatus::restricted;

        // Running now, or startable on demand: either way the store can be reached.
        for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
            const bool hasOwnerQuery = qstrcmp(method, "NameHasOwner") == 0;
            const auto callOperation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
                g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method,
                                       hasOwnerQuery ? g_variant_new("(s)", registryBusName) : nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 10'000, cancellable, callback, data);
            });
            const auto callResult = co_await callOperation.result();
            GErrorHolder callError;
            GVariant* reply = g_dbus_connection_call_finish(bus.get(), callResult.get(), callError.out());
            if (!reply) {
                if (isAccessDenied(callError.get()))
                    co_return CalendarStoreAuthorizationStatus::denied;
                continue;
            }
            bool reachable = false;
            if (hasOwnerQuery) {
                gboolean owned = FALSE;
                g_variant_get(reply, "(b)", &owned);
                reachable = owned;
            } else {
                GVariantIter* names = nullptr;
                g_variant_get(reply, "(as)", &names);
                const gchar* name = nullptr;
                while (g_variant_iter_next(names, "&s", &name)) {
                    if (qstrcmp(name, registryBusName) == 0)
                        reachable = true;
                }
                g_variant_iter_free(names);
            }
            g_variant_unref(reply);
            if (reachable)
                co_return CalendarStoreAuthorizationStatus::fullAccess;
        }
        co_return CalendarStoreAuthorizationStatus::restricted;
    }

    // --- Calendars ----------------------------------------------------------------------------

    QString sourceTitle(const char* uid) const
    {
        if (!uid || !*uid || !registry)
            return {};
        auto parent = GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid));
        return parent ? takeText(e_source_dup_display_name(parent.get())) : QString();
    }

    // The calendar as listed, before its client tells whether it can be edited.
    CalendarStoreCalendar describeCalendar(ESource* source, QString* calendarBackend) const
    {
        CalendarStoreCalendar calendar;
        calendar.identifier = QString::fromUtf8(e_source_get_uid(source));
        calendar.title = takeText(e_source_dup_display_name(source));
        *calendarBackend = backendName(source, E_SOURCE_EXTENSION_CALENDAR);
        auto collection =
            GObjectRef<ESource>::adopt(e_source_registry_find_extension(registry.get(), source, E_SOURCE_EXTENSION_COLLECTION));
        const QString collectionBackend = backendName(collection.get(), E_SOURCE_EXTENSION_COLLECTION);

        if (const char* parent = e_source_get_parent(source); parent && *parent) {
            calendar.source = CalendarStoreSource{QString::fromUtf8(parent), sourceTitle(parent),
                                                  eds::sourceTypeForBackends(*calendarBackend, collectionBackend)};
        }
        auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        calendar.color = eds::parseColor(takeText(e_source_selectable_dup_color(selectable)));
        calendar.type = eds::calendarTypeForBackends(*calendarBackend, collectionBackend);
        return calendar;
    }

    QCoro::Task<GObjectRef<ECalClient>> connectClient(GObjectRef<ESource> source)
    {
        const QString uid = QString::fromUtf8(e_source_get_uid(source.get()));
        if (const auto cached = clients.find(uid); cached != clients.end())
            co_return GObjectRef<ECalClient>(cached->second);
        auto self = shared_from_this();
        // Never wait for an online account to connect: an unconnected calendar opens offline
        // with what it has.
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancellable,
                                 callback, data);
        });
        const auto result = co_await operation.result();
        GErrorHolder error;
        auto client = GObjectRef<ECalClient>::adopt(E_CAL_CLIENT(e_cal_client_connect_finish(result.get(), error.out())));
        if (!client || closed)
            co_return GObjectRef<ECalClient>();
        if (const auto cached = clients.find(uid); cached != clients.end())
            co_return GObjectRef<ECalClient>(cached->second);
        g_signal_connect(client.get(), "backend-died", G_CALLBACK(&Impl::onBackendDied), this);
        clients.emplace(uid, client);
        co_return client;
    }

    QCoro::Task<bool> isWritable(GObjectRef<ESource> source)
    {
        const auto client = co_await connectClient(source);
        co_return client && !e_client_is_readonly(E_CLIENT(client.get()));
    }

    QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars()
    {
        auto self = shared_from_this();
        co_await ensureRegistry();
        struct Listed {
            CalendarStoreCalendar calendar;
            std::optional<QCoro::Task<bool>> writable;
        };
        std::vector<Listed> listed;
        {
            OwnedSourceList sources(e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR));
            for (GList* item = sources.list; item; item = item->next) {
                auto* source = E_SOURCE(item->data);
                QString backend;
                Listed entry{describeCalendar(source, &backend), std::nullopt};
                // Opening every calendar at once, not one after another.
                if (!eds::backendIsReadOnly(backend))
                    entry.writable.emplace(isWritable(GObjectRef<ESource>::retain(source)));
                listed.push_back(std::move(entry));
            }
        }
        QList<CalendarStoreCalendar> calendars;
        for (auto& entry : listed) {
            if (entry.writable)
                entry.calendar.allowsContentModifications = co_await std::move(*entry.writable);
            calendars.append(std::move(entry.calendar));
        }
        // The service keeps its sources unordered; a fixed order keeps listings stable.
        std::stable_sort(calendars.begin(), calendars.end(), [](const auto& a, const auto& b) {
            const QString aSource = a.source ? a.source->title : QString();
            const QString bSource = b.source ? b.source->title : QString();
            if (aSource != bSource)
                return aSource < bSource;
            if (a.title != b.title)
                return a.title < b.title;
            return a.identifier < b.identifier;
        });
        co_return calendars;
    }

    // --- Events -------------------------------------------------------------------------------

    // The user's own addresses: those of the mail identities, for recognising "me" among attendees.
    QSet<QString> identityAddresses() const
    {
        QSet<QString> addresses;
        OwnedSourceList identities(e_source_registry_list_sources(registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        for (GList* item = identities.list; item; item = item->next) {
            auto* identity = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            const QString address = eds::normalizedAddress(takeText(e_source_mail_identity_dup_address(identity)));
            if (!address.isEmpty())
                addresses.insert(address);
            if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
                GHashTableIter iter;
                gpointer key = nullptr;
                g_hash_table_iter_init(&iter, aliases);
                while (g_hash_table_iter_next(&iter, &key, nullptr)) {
                    const QString alias = eds::normalizedAddress(QString::fromUtf8(static_cast<const char*>(key)));
                    if (!alias.isEmpty())
                        addresses.insert(alias);
                }
                g_hash_table_unref(aliases);
            }
        }
        return addresses;
    }

    QCoro::Task<QList<CalendarStoreEvent>> calendarEvents(CalendarStoreCalendar calendar, GObjectRef<ESource> source,
                                                          DateInterval interval, QSet<QString> userAddresses)
    {
        auto self = shared_from_this();
        const auto client = co_await connectClient(source);
        // A calendar that cannot be opened (an account offline without a cache, a broken
        // backend) is left out so that the others still answer.
        if (!client)
            co_return QList<CalendarStoreEvent>();

        const auto addressOperation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_client_get_backend_property(E_CLIENT(client.get()), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, cancellable,
                                          callback, data);
        });
        const QByteArray query = eds::EventExpansion::rangeQuery(interval);
        const auto listOperation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_get_object_list(client.get(), query.constData(), cancellable, callback, data);
        });

        {
            const auto result = co_await addressOperation.result();
            gchar* value = nullptr;
            GErrorHolder error;
            if (e_client_get_backend_property_finish(E_CLIENT(client.get()), result.get(), &value, error.out())) {
                const QString address = eds::normalizedAddress(takeText(value));
                if (!address.isEmpty())
                    userAddresses.insert(address);
            }
        }

        OwnedObjectList listedComponents;
        {
            const auto result = co_await listOperation.result();
            GErrorHolder error;
            if (!e_cal_client_get_object_list_finish(client.get(), result.get(), &listedComponents.list, error.out()))
                co_return QList<CalendarStoreEvent>();
        }

        // Recurring series are expanded from their master together with all their detached
        // occurrences, also those moved out of the interval, which must not reappear at their
        // original time.
        QStringList seriesUids;
        QSet<QString> seenSeries;
        for (GSList* item = listedComponents.list; item; item = item->next) {
            auto* component = static_cast<ICalComponent*>(item->data);
            if (eds::EventExpansion::isRecurringMaster(component)) {
                const QString uid = eds::EventExpansion::uidOf(component);
                if (!seenSeries.contains(uid)) {
                    seenSeries.insert(uid);
                    seriesUids.append(uid);
                }
            }
        }
        // One request per series, all in flight at once: the service answers these faster than
        // one query naming every series, which it evaluates against every event it holds.
        std::vector<GAsyncOperation> seriesOperations;
        for (const QString& uid : seriesUids) {
            const QByteArray uidBytes = uid.toUtf8();
            seriesOperations.push_back(GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
                e_cal_client_get_objects_for_uid(client.get(), uidBytes.constData(), cancellable, callback, data);
            }));
        }

        eds::EventExpansion expansion(client.get(), calendar, std::move(userAddresses), interval);
        QSet<QString> expanded;
        for (qsizetype i = 0; i < seriesUids.size(); ++i) {
            const auto result = co_await seriesOperations[static_cast<size_t>(i)].result();
            OwnedObjectList seriesComponents;
            GErrorHolder error;
            if (!e_cal_client_get_objects_for_uid_finish(client.get(), result.get(), &seriesComponents.list, error.out()))
                continue;
            ICalComponent* master = nullptr;
            QList<ICalComponent*> detached;
            for (GSList* item = seriesComponents.list; item; item = item->next) {
                ICalComponent* component = e_cal_component_get_icalcomponent(E_CAL_COMPONENT(item->data));
                if (eds::EventExpansion::isDetachedInstance(component))
                    detached.append(component);
                else if (eds::EventExpansion::isRecurringMaster(component))
                    master = component;
            }
            if (!master)
                continue;
            expansion.addSeries(master, detached);
            expanded.insert(seriesUids[i]);
        }
        for (GSList* item = listedComponents.list; item; item = item->next) {
            auto* component = static_cast<ICalComponent*>(item->data);
            const QString uid = eds::EventExpansion::uidOf(component);
            if (expanded.contains(uid))
                continue;
            if (eds::EventExpansion::isRecurringMaster(component))
                expansion.addSeries(component, {});
            else
                expansion.addStandalone(component);
        }
        co_return expansion.takeEvents();
    }

    QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                  std::optional<QList<CalendarStoreCalendar>> calendars)
    {
        auto self = shared_from_this();
        co_await ensureRegistry();
        if (!calendars)
            calendars = co_await eventCalendars();
        const QSet<QString> userAddresses = identityAddresses();
        std::vector<QCoro::Task<QList<CalendarStoreEvent>>> perCalendar;
        for (const auto& calendar : *calendars) {
            auto source = GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), calendar.identifier.toUtf8().constData()));
            if (!source)
                continue;
            perCalendar.push_back(calendarEvents(calendar, std::move(source), interval, userAddresses));
        }
        QList<CalendarStoreEvent> events;
        for (auto& task : perCalendar)
            events.append(co_await std::move(task));
        co_return events;
    }

    // --- Change notices -----------------------------------------------------------------------

    void post()
    {
        const auto current = observers;
        for (const auto& [token, observer] : current) {
            if (observers.count(token) > 0)
                observer();
        }
    }

    ObserverToken addObserver(std::function<void()> observer)
    {
        const ObserverToken token = nextToken++;
        observers.emplace(token, std::move(observer));
        if (!watching && !closed)
            startWatching();
        return token;
    }

    void removeObserver(ObserverToken token)
    {
        observers.erase(token);
        if (observers.empty() && watching)
            stopWatching();
    }

    void startWatching()
    {
        watching = true;
        ++watchGeneration;
        if (registry)
            startWatchingRegistry();
        else
            connectForWatching(shared_from_this());
    }

    // Watching starts whether or not access was asked for: reaching the store asks nobody.
    static QCoro::Task<void> connectForWatching(std::shared_ptr<Impl> self)
    {
        try {
            co_await self->ensureRegistry();
        } catch (...) {
            // Without the service there is nothing to watch; notices start once it is reached.
        }
    }

    void startWatchingRegistry()
    {
        if (!registryHandlers.empty())
            return;
        auto* object = registry.get();
        registryHandlers = {
            g_signal_connect(object, "source-added", G_CALLBACK(&Impl::onSourceAppeared), this),
            g_signal_connect(object, "source-enabled", G_CALLBACK(&Impl::onSourceAppeared), this),
            g_signal_connect(object, "source-removed", G_CALLBACK(&Impl::onSourceDisappeared), this),
            g_signal_connect(object, "source-disabled", G_CALLBACK(&Impl::onSourceDisappeared), this),
            g_signal_connect(object, "source-changed", G_CALLBACK(&Impl::onSourceChanged), this),
        };
        OwnedSourceList sources(e_source_registry_list_enabled(object, E_SOURCE_EXTENSION_CALENDAR));
        for (GList* item = sources.list; item; item = item->next)
            startView(QString::fromUtf8(e_source_get_uid(E_SOURCE(item->data))));
    }

    void stopWatching()
    {
        watching = false;
        ++watchGeneration;
        if (registry) {
            for (gulong handler : registryHandlers)
                g_signal_handler_disconnect(registry.get(), handler);
        }
        registryHandlers.clear();
        for (auto& [uid, watched] : views)
            releaseView(watched);
        views.clear();
        pendingViews.clear();
    }

    static void releaseView(WatchedView& watched)
    {
        for (gulong handler : watched.handlers)
            g_signal_handler_disconnect(watched.view.get(), handler);
        watched.handlers.clear();
        e_cal_client_view_stop(watched.view.get(), nullptr);
        watched.view = {};
    }

    void startView(const QString& uid)
    {
        if (!watching || views.count(uid) > 0 || pendingViews.contains(uid))
            return;
        pendingViews.insert(uid);
        openView(shared_from_this(), watchGeneration, uid);
    }

    void stopView(const QString& uid)
    {
        pendingViews.remove(uid);
        if (const auto found = views.find(uid); found != views.end()) {
            releaseView(found->second);
            views.erase(found);
        }
    }

    // One live view per watched calendar; its notices are the store's change notices for the
    // calendar's events. The view sends no initial listing, so opening it posts nothing.
    static QCoro::Task<void> openView(std::shared_ptr<Impl> self, quint64 generation, QString uid)
    {
        const auto stillWanted = [&] {
            return !self->closed && self->watchGeneration == generation && self->pendingViews.contains(uid);
        };
        auto source = GObjectRef<ESource>::adopt(
            self->registry ? e_source_registry_ref_source(self->registry.get(), uid.toUtf8().constData()) : nullptr);
        if (!source) {
            self->pendingViews.remove(uid);
            co_return;
        }
        const auto client = co_await self->connectClient(source);
        if (!client || !stillWanted()) {
            if (stillWanted())
                self->pendingViews.remove(uid);
            co_return;
        }
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_get_view(client.get(), "#t", self->cancellable, callback, data);
        });
        const auto result = co_await operation.result();
        ECalClientView* created = nullptr;
        GErrorHolder error;
        if (!e_cal_client_get_view_finish(client.get(), result.get(), &created, error.out()) || !created) {
            if (stillWanted())
                self->pendingViews.remove(uid);
            co_return;
        }
        auto view = GObjectRef<ECalClientView>::adopt(created);
        if (!stillWanted())
            co_return;
        self->pendingViews.remove(uid);
        e_cal_client_view_set_flags(view.get(), E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        Impl* impl = self.get();
        WatchedView watched{view, {
            g_signal_connect(view.get(), "objects-added", G_CALLBACK(&Impl::onObjectsChanged), impl),
            g_signal_connect(view.get(), "objects-modified", G_CALLBACK(&Impl::onObjectsChanged), impl),
            g_signal_connect(view.get(), "objects-removed", G_CALLBACK(&Impl::onObjectsChanged), impl),
            g_signal_connect(view.get(), "complete", G_CALLBACK(&Impl::onViewComplete), impl),
        }};
        GErrorHolder startError;
        e_cal_client_view_start(view.get(), startError.out());
        if (startError) {
            for (gulong handler : watched.handlers)
                g_signal_handler_disconnect(view.get(), handler);
            co_return;
        }
        self->views.emplace(uid, std::move(watched));
    }

    // Whether a change of this source can change what the calendars show: a calendar itself, an
    // account that holds calendars, a holder's title, or the user's addresses.
    bool concernsCalendars(ESource* source) const
    {
        if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)
            || e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION)
            || e_source_has_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY))
            return true;
        const char* uid = e_source_get_uid(source);
        OwnedSourceList calendars(e_source_registry_list_sources(registry.get(), E_SOURCE_EXTENSION_CALENDAR));
        for (GList* item = calendars.list; item; item = item->next) {
            if (g_strcmp0(e_source_get_parent(E_SOURCE(item->data)), uid) == 0)
                return true;
        }
        return false;
    }

    static void onSourceAppeared(ESourceRegistry*, ESource* source, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) && e_source_get_enabled(source))
            impl->startView(QString::fromUtf8(e_source_get_uid(source)));
        if (impl->concernsCalendars(source))
            impl->post();
    }

    static void onSourceDisappeared(ESourceRegistry*, ESource* source, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        impl->stopView(uid);
        impl->dropClient(uid);
        if (impl->concernsCalendars(source))
            impl->post();
    }

    static void onSourceChanged(ESourceRegistry*, ESource* source, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (impl->concernsCalendars(source))
            impl->post();
    }

    static void onObjectsChanged(ECalClientView*, gpointer, gpointer data) { static_cast<Impl*>(data)->post(); }

    static void onViewComplete(ECalClientView* view, const GError*, gpointer data)
    {
        for (auto& [uid, watched] : static_cast<Impl*>(data)->views) {
            if (watched.view.get() == view)
                watched.complete = true;
        }
    }

    // The calendar's backend process ended: its client and view are useless now. Both are
    // opened again on next use, and what the calendar shows may have changed.
    static void onBackendDied(ECalClient* client, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        QString uid;
        for (const auto& [key, cached] : impl->clients) {
            if (cached.get() == client)
                uid = key;
        }
        if (uid.isEmpty())
            return;
        impl->stopView(uid);
        impl->dropClient(uid);
        impl->startView(uid);
        impl->post();
    }

    void dropClient(const QString& uid)
    {
        if (const auto found = clients.find(uid); found != clients.end()) {
            g_signal_handlers_disconnect_by_data(found->second.get(), this);
            clients.erase(found);
        }
    }
};

EdsCalendarStore::EdsCalendarStore() : m_impl(std::make_shared<Impl>()) {}

EdsCalendarStore::EdsCalendarStore(QByteArray busAddress) : m_impl(std::make_shared<Impl>())
{
    m_impl->busAddress = std::move(busAddress);
}

EdsCalendarStore::~EdsCalendarStore()
{
    // Calls still under way keep the state alive until their cancelled operations return.
    m_impl->close();
}

QCoro::Task<CalendarStoreAuthorizationStatus> EdsCalendarStore::authorizationStatus()
{
    const auto impl = m_impl;
    co_return co_await impl->authorizationStatus();
}

QCoro::Task<bool> EdsCalendarStore::requestFullAccess()
{
    const auto impl = m_impl;
    // Nobody is asked: when the service can be reached it is reached (started if need be), and
    // failing to start it is the store's failure, not a refusal.
    if (co_await impl->authorizationStatus() != CalendarStoreAuthorizationStatus::fullAccess)
        co_return false;
    co_await impl->ensureRegistry();
    co_return true;
}

QCoro::Task<void> EdsCalendarStore::refreshSourcesIfNecessary()
{
    const auto impl = m_impl;
    // The service keeps its sources current by itself and tells the registry of every change;
    // being connected is all that is needed.
    co_await impl->ensureRegistry();
}

QCoro::Task<QList<CalendarStoreCalendar>> EdsCalendarStore::eventCalendars()
{
    const auto impl = m_impl;
    co_return co_await impl->eventCalendars();
}

QCoro::Task<QList<CalendarStoreEvent>> EdsCalendarStore::events(DateInterval interval,
                                                                std::optional<QList<CalendarStoreCalendar>> calendars)
{
    const auto impl = m_impl;
    co_return co_await impl->events(interval, std::move(calendars));
}

CalendarStoring::ObserverToken EdsCalendarStore::addChangeObserver(std::function<void()> observer)
{
    return m_impl->addObserver(std::move(observer));
}

void EdsCalendarStore::removeChangeObserver(ObserverToken token)
{
    m_impl->removeObserver(token);
}

bool EdsCalendarStore::isWatchingCalendar(const QString& calendarIdentifier) const
{
    const auto found = m_impl->views.find(calendarIdentifier);
    return found != m_impl->views.end() && found->second.complete;
}

} // namespace quorvane
