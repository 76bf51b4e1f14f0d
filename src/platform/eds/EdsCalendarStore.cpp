#include "platform/eds/EdsCalendarStore.h"

#include "platform/CalendarStoreUnavailableError.h"
#include "platform/eds/EdsCalendarConnection.h"
#include "platform/eds/EdsChangeWatcher.h"
#include "platform/eds/EdsComponentListing.h"
#include "platform/eds/EdsEventExpansion.h"
#include "platform/eds/EdsListingCache.h"
#include "platform/eds/EdsValueMapping.h"
#include "platform/eds/GAsyncOperation.h"
#include "platform/eds/GOwnedList.h"

#include <QSet>
#include <QTimeZone>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvane {

using eds::GAsyncOperation;
using eds::GErrorHolder;
using eds::GObjectRef;
using eds::GOwnedList;

namespace {

QString takeText(gchar* text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QString backendName(ESource* source, const char* extension)
{
    if (!source || !e_source_has_extension(source, extension))
        return {};
    auto* backend = E_SOURCE_BACKEND(e_source_get_extension(source, extension));
    return QString::fromUtf8(e_source_backend_get_backend_name(backend));
}

// The components a calendar lists for a query.
using eds::ComponentListing;

// How far past the asked interval a watched calendar is listed: the scheduler's timer fires at
// most a day after its pass, so its next pass is answered from the kept listing when nothing
// changed in between.
constexpr std::chrono::days listingReach{1};

// How long a listing waits for its calendars' watching while that is being set up (the first
// pass comes as watching starts).
constexpr std::chrono::seconds watchingPatience{2};

} // namespace

struct EdsCalendarStore::Impl : std::enable_shared_from_this<Impl> {
    Impl(QByteArray busAddress, Reattaching reattaching)
        : accessBus(busAddress.isEmpty() ? connection->bus() : std::make_shared<eds::ServiceBus>(busAddress)),
          watcher(eds::ChangeWatcher::create(connection, eds::ChangeWatcher::serviceBusNames(), reattaching))
    {
    }

    const std::shared_ptr<eds::CalendarConnection> connection = std::make_shared<eds::CalendarConnection>();
    // Where access is asked: the session bus, or the bus a test gave.
    const std::shared_ptr<eds::ServiceBus> accessBus;
    const std::shared_ptr<eds::ChangeWatcher> watcher;
    eds::ListingCache listings{[watcher = watcher.get()](const QString& uid) { return watcher->calendarMark(uid); }};
    quint64 serviceListings = 0;

    ~Impl() { close(); }

    void close()
    {
        // Watching stops first, while the registry it listens to is still at hand.
        watcher->stop();
        connection->close();
        accessBus->close();
    }

    ESourceRegistry* registry() const { return connection->registry(); }
    GCancellable* cancellable() const { return connection->cancellable(); }

    // Asked of the bus every time, never taken from a registry connected earlier: the bus may
    // refuse the questions now. A service that was reached before and is neither running nor
    // startable now is away (an update replacing it, say), not missing: its calendars fail until
    // it is back, and say so.
    QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus()
    {
        auto self = shared_from_this();
        const auto status = co_await accessBus->reachability();
        if (status == CalendarStoreAuthorizationStatus::restricted && connection->wasEverReached())
            co_return CalendarStoreAuthorizationStatus::fullAccess;
        co_return status;
    }

    // --- Calendars ----------------------------------------------------------------------------

    QString sourceTitle(const char* uid) const
    {
        if (!uid || !*uid || !registry())
            return {};
        auto parent = GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry(), uid));
        return parent ? takeText(e_source_dup_display_name(parent.get())) : QString();
    }

    // The calendar as listed, before its client tells whether it can be edited.
    CalendarStoreCalendar describeCalendar(ESource* source, QString* calendarBackend) const
    {
        CalendarStoreCalendar calendar;
        calendar.identifier = QString::fromUtf8(e_source_get_uid(source));
        calendar.title = takeText(e_source_dup_display_name(source));
        *calendarBackend = backendName(source, E_SOURCE_EXTENSION_CALENDAR);
        auto collection = GObjectRef<ESource>::adopt(
            e_source_registry_find_extension(registry(), source, E_SOURCE_EXTENSION_COLLECTION));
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

    QCoro::Task<bool> isWritable(GObjectRef<ESource> source)
    {
        const auto client = co_await connection->connectClient(source);
        co_return client && !e_client_is_readonly(E_CLIENT(client.get()));
    }

    QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars()
    {
        auto self = shared_from_this();
        co_await connection->ensureRegistry();
        struct Listed {
            CalendarStoreCalendar calendar;
            std::optional<QCoro::Task<bool>> writable;
        };
        std::vector<Listed> listed;
        {
            const GOwnedList<GList> sources(e_source_registry_list_enabled(registry(), E_SOURCE_EXTENSION_CALENDAR));
            for (GList* item = sources.get(); item; item = item->next) {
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
        const GOwnedList<GList> identities(
            e_source_registry_list_sources(registry(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        for (GList* item = identities.get(); item; item = item->next) {
            auto* identity =
                E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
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

    // One calendar's events in the interval; none when the calendar cannot be opened (an account
    // offline without a cache, a broken backend, the service gone) or listed. A client whose
    // listing failed is let go of, so that the next listing opens the calendar afresh.
    // A watched calendar's listing is kept for later listings (see ListingCache).
    QCoro::Task<std::optional<QList<CalendarStoreEvent>>>
    calendarEvents(eds::ListingCache::Context context, GObjectRef<ESource> source, DateInterval interval)
    {
        auto self = shared_from_this();
        const QString uid = context.calendar.identifier;
        const auto ticket = listings.begin(uid);
        const DateInterval listedInterval =
            ticket ? DateInterval{interval.start, interval.end + listingReach} : interval;
        const auto client = co_await connection->connectClient(source);
        if (!client) {
            listings.forget(uid);
            co_return std::nullopt;
        }
        ++serviceListings;
        // Recurring series are listed whole, whenever they fall, apart from the interval's single
        // events: a series is expanded from its master together with all its detached
        // occurrences, also those moved out of the interval, which must not reappear at their
        // original time, and those moved into it, which the service's interval listing misses
        // when they were moved while it was running. One listing of all series costs the
        // service one round trip, where a request per series costs one each. The single events
        // and the calendar's own address are asked at once; the series are asked for while the
        // single events are taken in.
        auto ownAddress = calendarOwnerAddress(client);
        auto singleListing = listComponents(client, eds::EventExpansion::singleEventsQuery(listedInterval));
        QSet<QString> userAddresses = context.userAddresses;
        if (const QString address = co_await std::move(ownAddress); !address.isEmpty())
            userAddresses.insert(address);
        const std::optional<ComponentListing> singles = co_await std::move(singleListing);
        if (!singles) {
            abandonListing(uid);
            co_return std::nullopt;
        }
        auto seriesListing = listComponents(client, eds::EventExpansion::seriesQuery());
        eds::EventExpansion expansion(client.get(), context.calendar, std::move(userAddresses), listedInterval);
        for (icalcomponent* component : singles->components())
            expansion.addStandalone(component);
        const std::optional<ComponentListing> series = co_await std::move(seriesListing);
        if (!series) {
            abandonListing(uid);
            co_return std::nullopt;
        }
        addSeries(*series, expansion);
        QList<CalendarStoreEvent> events = expansion.takeEvents();
        if (listedInterval == interval)
            co_return events;
        QList<CalendarStoreEvent> asked = eds::ListingCache::within(events, interval);
        listings.keep(ticket, std::move(context), listedInterval, std::move(events));
        co_return asked;
    }

    void abandonListing(const QString& uid)
    {
        listings.forget(uid);
        connection->dropClient(uid);
    }

    // The address the calendar's account answers invitations with, normalised; empty when the
    // calendar has none.
    QCoro::Task<QString> calendarOwnerAddress(GObjectRef<ECalClient> client)
    {
        auto self = shared_from_this();
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_client_get_backend_property(E_CLIENT(client.get()), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS,
                                          cancellable(), callback, data);
        });
        const auto result = co_await operation.result();
        gchar* value = nullptr;
        GErrorHolder error;
        if (!e_client_get_backend_property_finish(E_CLIENT(client.get()), result.get(), &value, error.out()))
            co_return QString();
        co_return eds::normalizedAddress(takeText(value));
    }

    // What the calendar lists for the query; none when the listing fails. The service's texts are
    // asked for over the calendar's own bus connection and parsed here, as they arrive: the
    // client library's listing would parse them whole, alarms and all, on a worker thread of its
    // own, and wrap each component in an object.
    QCoro::Task<std::optional<ComponentListing>> listComponents(GObjectRef<ECalClient> client, QByteArray query)
    {
        auto self = shared_from_this();
        auto* clientClass = E_CLIENT_GET_CLASS(client.get());
        const auto proxy = GObjectRef<GDBusProxy>::retain(
            clientClass->get_dbus_proxy ? clientClass->get_dbus_proxy(E_CLIENT(client.get())) : nullptr);
        if (!proxy)
            co_return co_await listComponentsThroughClient(std::move(client), std::move(query));
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            g_dbus_proxy_call(proxy.get(), "GetObjectList", g_variant_new("(s)", query.constData()),
                              G_DBUS_CALL_FLAGS_NONE, -1, cancellable(), callback, data);
        });
        const auto result = co_await operation.result();
        GErrorHolder error;
        GVariant* reply = g_dbus_proxy_call_finish(proxy.get(), result.get(), error.out());
        if (!reply)
            co_return std::nullopt;
        const gchar** texts = nullptr;
        g_variant_get(reply, "(^a&s)", &texts);
        std::optional<ComponentListing> listing(ComponentListing::parse(texts));
        g_free(texts);
        g_variant_unref(reply);
        co_return listing;
    }

    // The same listing through the client library, for a client that does not show its bus
    // connection.
    QCoro::Task<std::optional<ComponentListing>> listComponentsThroughClient(GObjectRef<ECalClient> client,
                                                                             QByteArray query)
    {
        auto self = shared_from_this();
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_get_object_list(client.get(), query.constData(), cancellable(), callback, data);
        });
        const auto result = co_await operation.result();
        GOwnedList<GSList> listed;
        GErrorHolder error;
        if (!e_cal_client_get_object_list_finish(client.get(), result.get(), listed.out(), error.out()))
            co_return std::nullopt;
        std::optional<ComponentListing> listing(std::in_place);
        for (GSList* item = listed.get(); item; item = item->next)
            listing->append(static_cast<icalcomponent*>(i_cal_object_steal_native(I_CAL_OBJECT(item->data))));
        co_return listing;
    }

    // Each listed series expanded from its master with its detached occurrences, in listing
    // order; the detached occurrences of a series without a master stand on their own.
    static void addSeries(const ComponentListing& listed, eds::EventExpansion& expansion)
    {
        struct Series {
            icalcomponent* master = nullptr;
            QList<icalcomponent*> detached;
        };
        QHash<QString, Series> series;
        QStringList order;
        for (icalcomponent* component : listed.components()) {
            const QString uid = eds::EventExpansion::uidOf(component);
            auto found = series.find(uid);
            if (found == series.end()) {
                found = series.insert(uid, Series{});
                order.append(uid);
            }
            if (eds::EventExpansion::isDetachedInstance(component))
                found->detached.append(component);
            else if (eds::EventExpansion::isRecurringMaster(component))
                found->master = component;
        }
        for (const QString& uid : order) {
            const Series& one = series[uid];
            if (one.master) {
                expansion.addSeries(one.master, one.detached);
                continue;
            }
            for (icalcomponent* instance : one.detached)
                expansion.addStandalone(instance);
        }
    }

    // Per calendar, in order: what is kept for it, or its listing under way.
    struct PerCalendar {
        CalendarStoreCalendar calendar;
        std::optional<QList<CalendarStoreEvent>> kept;
        std::optional<QCoro::Task<std::optional<QList<CalendarStoreEvent>>>> listing;
    };

    // Every calendar's events, or the failure of the first that could not answer: a calendar
    // left out would read as a calendar without meetings.
    QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                  std::optional<QList<CalendarStoreCalendar>> calendars)
    {
        auto self = shared_from_this();
        co_await connection->ensureRegistry();
        if (!calendars)
            calendars = co_await eventCalendars();
        if (!calendars->isEmpty())
            co_await connection->ensureCalendarService();
        // A listing made before its calendar is watched cannot be kept: while the watching of
        // any of them is being set up, the listing waits for it a moment.
        QStringList identifiers;
        for (const auto& calendar : *calendars)
            identifiers.append(calendar.identifier);
        co_await eds::ChangeWatcher::settle(watcher, std::move(identifiers), watchingPatience);
        std::vector<PerCalendar> perCalendar = startListings(*calendars, interval);
        QList<CalendarStoreEvent> events;
        std::optional<CalendarStoreCalendar> failed;
        for (auto& calendar : perCalendar) {
            std::optional<QList<CalendarStoreEvent>> listed =
                calendar.kept ? std::move(calendar.kept) : co_await std::move(*calendar.listing);
            if (!listed) {
                failed = failed.value_or(calendar.calendar);
                continue;
            }
            // The first calendar's list is taken over whole rather than moved event by event.
            if (events.isEmpty())
                events = std::move(*listed);
            else
                events.append(std::move(*listed));
        }
        if (failed)
            co_await throwCalendarFailure(*failed);
        co_return events;
    }

    // Each calendar's kept listing, or its listing started; a calendar the registry no longer
    // holds was removed since it was listed and has no events.
    std::vector<PerCalendar> startListings(const QList<CalendarStoreCalendar>& calendars, DateInterval interval)
    {
        const QSet<QString> userAddresses = identityAddresses();
        const QByteArray timeZone = QTimeZone::systemTimeZoneId();
        listings.dropOutdated();
        std::vector<PerCalendar> perCalendar;
        for (const auto& calendar : calendars) {
            auto source = GObjectRef<ESource>::adopt(
                e_source_registry_ref_source(registry(), calendar.identifier.toUtf8().constData()));
            if (!source)
                continue;
            eds::ListingCache::Context context{calendar, userAddresses, timeZone};
            if (auto kept = listings.find(context, interval))
                perCalendar.push_back({calendar, std::move(kept), std::nullopt});
            else
                perCalendar.push_back({calendar, std::nullopt, calendarEvents(std::move(context), source, interval)});
        }
        return perCalendar;
    }

    // A calendar could not answer: the whole service when its factory cannot be started now,
    // else that calendar.
    QCoro::Task<void> throwCalendarFailure(CalendarStoreCalendar calendar)
    {
        auto self = shared_from_this();
        co_await connection->ensureCalendarService();
        throw CalendarStoreUnavailableError::calendarUnavailable(calendar.identifier, calendar.title);
    }
};

EdsCalendarStore::EdsCalendarStore(Reattaching reattaching) : m_impl(std::make_shared<Impl>(QByteArray(), reattaching))
{
}

EdsCalendarStore::EdsCalendarStore(QByteArray busAddress)
    : m_impl(std::make_shared<Impl>(std::move(busAddress), Reattaching{}))
{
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
    co_await impl->connection->ensureRegistry();
    co_return true;
}

QCoro::Task<void> EdsCalendarStore::refreshSourcesIfNecessary()
{
    const auto impl = m_impl;
    // The service keeps its sources current by itself and tells the registry of every change;
    // being connected is all that is needed.
    co_await impl->connection->ensureRegistry();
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
    return m_impl->watcher->addObserver(std::move(observer));
}

void EdsCalendarStore::removeChangeObserver(ObserverToken token)
{
    m_impl->watcher->removeObserver(token);
}

bool EdsCalendarStore::isReattaching() const
{
    return m_impl->watcher->isReattaching();
}

bool EdsCalendarStore::isWatchingCalendar(const QString& calendarIdentifier) const
{
    return m_impl->watcher->isWatchingCalendar(calendarIdentifier);
}

quint64 EdsCalendarStore::serviceListingCount() const
{
    return m_impl->serviceListings;
}

} // namespace quorvane
