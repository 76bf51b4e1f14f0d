/*
 * Keeps one line to the calendar service: a source registry that is connected afresh whenever a
 * new owner answers its bus name, and one cached client per calendar uid. Concurrent openings of
 * the same calendar with the same patience are joined into one. Every coroutine holds
 * shared_from_this across its awaits and checks m_closed again afterwards, because close may run
 * while it is suspended. close cancels the shared GCancellable, so pending operations end
 * cancelled, and it releases registry, clients and bus. A service that cannot be reached fires
 * serviceUnreachable before CalendarStoreUnavailableError is thrown.
 */
#include "platform/eds/EdsCalendarConnection.h"

#include "platform/CalendarStoreUnavailableError.h"
#include "platform/CalendarStoring.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace quorvane::eds {

namespace {

CalendarStoreError storeError(const GError* error)
{
    // A failure without a GError still yields an error, with code 0 and a generic message.
    if (!error)
        return CalendarStoreError(QStringLiteral("quorvane-eds"), 0, QStringLiteral("The calendar service failed."));
    return CalendarStoreError(QString::fromUtf8(g_quark_to_string(error->domain)), error->code,
                              QString::fromUtf8(error->message));
}

CalendarStoreError closedError()
{
    return CalendarStoreError(QStringLiteral("quorvane-eds"), 0, QStringLiteral("The calendar store is closed."));
}

} // namespace

CalendarConnection::CalendarConnection() : CalendarConnection(std::make_shared<ServiceBus>()) {}

CalendarConnection::CalendarConnection(std::shared_ptr<ServiceBus> bus) : m_bus(std::move(bus)) {}

CalendarConnection::~CalendarConnection()
{
    // close returns at once if it already ran, so an explicit close earlier is harmless. The
    // cancellable is unreferenced only here, after all use of it.
    close();
    g_object_unref(m_cancellable);
}

void CalendarConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    g_cancellable_cancel(m_cancellable);
    // Handlers are disconnected by their data, this object. Clients still held elsewhere then no
    // longer call into a closed connection.
    for (auto& [uid, client] : m_clients)
        g_signal_handlers_disconnect_by_data(client.get(), this);
    m_clients.clear();
    m_registry = {};
    m_bus->close();
}

QCoro::Task<GObjectRef<ESourceRegistry>> CalendarConnection::ensureRegistry()
{
    if (m_closed)
        throw closedError();
    // Keeps the connection alive while the coroutine is suspended.
    auto self = shared_from_this();
    co_await requireService(ServiceBus::registryName());
    // The owner is asked after the service is started, so it names the instance that answers now.
    const QString owner = co_await m_bus->nameOwner(ServiceBus::registryName());
    if (m_closed)
        throw closedError();
    // co_return of a named object that is not a local moves from it (QCoro 0.8 takes any
    // lvalue as U&& and moves): hand out copies of members explicitly.
    // A bus that could not tell who answers says nothing against the registry at hand.
    if (m_registry && (owner == m_registryOwner || owner.isEmpty()))
        co_return GObjectRef<ESourceRegistry>(m_registry);
    auto connected = co_await connectRegistry();
    // Another call may have connected to the same service meanwhile; that connection stays.
    if (!m_registry || owner != m_registryOwner)
        adoptRegistry(std::move(connected), owner);
    co_return GObjectRef<ESourceRegistry>(m_registry);
}

QCoro::Task<void> CalendarConnection::ensureCalendarService()
{
    if (m_closed)
        throw closedError();
    co_await requireService(ServiceBus::calendarFactoryName());
}

QCoro::Task<void> CalendarConnection::requireService(QString name)
{
    auto self = shared_from_this();
    // No failure text means the service runs or was started.
    const std::optional<QString> failure = co_await m_bus->startService(std::move(name));
    if (m_closed)
        throw closedError();
    if (!failure)
        co_return;
    if (serviceUnreachable)
        serviceUnreachable();
    throw CalendarStoreUnavailableError::serviceUnreachable(*failure);
}

QCoro::Task<GObjectRef<ESourceRegistry>> CalendarConnection::connectRegistry()
{
    auto self = shared_from_this();
    const auto operation = GAsyncOperation::start(
        [&](GAsyncReadyCallback callback, gpointer data) { e_source_registry_new(m_cancellable, callback, data); });
    const auto result = co_await operation.result();
    GErrorHolder error;
    auto connected = GObjectRef<ESourceRegistry>::adopt(e_source_registry_new_finish(result.get(), error.out()));
    // The finish call comes first, so the operation's result is taken even when the connection was
    // closed meanwhile.
    if (m_closed)
        throw closedError();
    if (!connected) {
        if (serviceUnreachable)
            serviceUnreachable();
        throw CalendarStoreUnavailableError::serviceUnreachable(storeError(error.get()).description());
    }
    co_return connected;
}

void CalendarConnection::adoptRegistry(GObjectRef<ESourceRegistry> registry, QString owner)
{
    // The registry replaced stays alive until whoever listens to it has let go.
    GObjectRef<ESourceRegistry> previous = std::exchange(m_registry, std::move(registry));
    m_registryOwner = std::move(owner);
    // Adopting a registry is what counts as reaching the service, as wasEverReached reports.
    m_everReached = true;
    if (registryConnected)
        registryConnected(previous.get());
}

QCoro::Task<GObjectRef<ECalClient>> CalendarConnection::connectClient(GObjectRef<ESource> source,
                                                                      std::chrono::milliseconds patience)
{
    const QString uid = QString::fromUtf8(e_source_get_uid(source.get()));
    // A cached client is returned without asking the service and without counting an opening.
    if (const auto cached = m_clients.find(uid); cached != m_clients.end())
        co_return GObjectRef<ECalClient>(cached->second);
    auto self = shared_from_this();
    // A calendar that is being opened is not opened a second time: the caller waits for that
    // opening's outcome, when it would have waited as long for the calendar itself.
    if (const auto under = m_openings.find(uid); under != m_openings.end() && under->second->patience == patience) {
        const std::shared_ptr<Opening> opening = under->second;
        const auto joined = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            // The task sits on the opening's list until that opening completes it. Its result
            // carries nothing: the outcome is read from m_clients.
            opening->waiting.push_back(g_task_new(nullptr, nullptr, callback, data));
        });
        co_await joined.result();
        if (const auto cached = m_clients.find(uid); cached != m_clients.end())
            co_return GObjectRef<ECalClient>(cached->second);
        // An empty reference means the joined opening failed or the connection closed.
        co_return GObjectRef<ECalClient>();
    }

    const auto opening = std::make_shared<Opening>(patience);
    // emplace keeps an earlier entry for the uid. In that case this opening is not registered and
    // cannot be joined.
    const bool registered = m_openings.emplace(uid, opening).second;
    ++m_clientOpenings;
    GErrorHolder error;
    auto client = co_await openClient(source, m_cancellable, patience, error.out());
    if (registered) {
        // Only this opening's own entry is erased, never a later one under the same uid.
        if (const auto under = m_openings.find(uid); under != m_openings.end() && under->second == opening)
            m_openings.erase(under);
    }
    GObjectRef<ECalClient> answer;
    if (client && !m_closed) {
        // Another opening may have cached a client for this uid meanwhile. That client is the
        // answer, so callers share one client per uid.
        if (const auto cached = m_clients.find(uid); cached != m_clients.end()) {
            answer = cached->second;
        } else {
            g_signal_connect(client.get(), "backend-died", G_CALLBACK(&CalendarConnection::onBackendDied), this);
            g_signal_connect(client.get(), "backend-property-changed",
                             G_CALLBACK(&CalendarConnection::onBackendPropertyChanged), this);
            m_clients.emplace(uid, client);
            answer = client;
        }
    }
    // Those who waited find the outcome among the open clients.
    for (GTask* waiting : std::exchange(opening->waiting, {})) {
        g_task_return_boolean(waiting, TRUE);
        g_object_unref(waiting);
    }
    co_return answer;
}

QCoro::Task<GObjectRef<ECalClient>> CalendarConnection::openClient(GObjectRef<ESource> source,
                                                                   GCancellable* cancellable,
                                                                   std::chrono::milliseconds patience, GError** error)
{
    // A zero patience is expired from the start, so only one attempt is made.
    const QDeadlineTimer deadline(patience);
    std::chrono::milliseconds pause(20);
    for (;;) {
        // Never wait for an online account to connect: an unconnected calendar opens offline
        // with what it has.
        const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancellable,
                                 callback, data);
        });
        const auto result = co_await operation.result();
        GErrorHolder attemptError;
        auto client =
            GObjectRef<ECalClient>::adopt(E_CAL_CLIENT(e_cal_client_connect_finish(result.get(), attemptError.out())));
        // Only "not found" is waited out. Any other error ends the loop at once.
        const bool notKnownYet = attemptError && g_error_matches(attemptError.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        const bool cancelled = cancellable && g_cancellable_is_cancelled(cancellable);
        if (client || !notKnownYet || cancelled || deadline.hasExpired()) {
            if (attemptError && error)
                g_propagate_error(error, std::exchange(*attemptError.out(), nullptr));
            co_return client;
        }
        co_await QCoro::sleepFor(pause);
        // Pauses run 20, 40, 80, 160, 320 ms and then stay at 500 ms until the deadline.
        pause = std::min(2 * pause, std::chrono::milliseconds(500));
    }
}

void CalendarConnection::dropClient(const QString& uid)
{
    // An unknown uid is left alone.
    if (const auto found = m_clients.find(uid); found != m_clients.end()) {
        g_signal_handlers_disconnect_by_data(found->second.get(), this);
        m_clients.erase(found);
    }
}

// A linear search over the cached clients. It returns empty for a client that is no longer cached,
// so signals from dropped clients go nowhere.
QString CalendarConnection::uidOf(ECalClient* client) const
{
    for (const auto& [uid, cached] : m_clients) {
        if (cached.get() == client)
            return uid;
    }
    return {};
}

void CalendarConnection::onBackendPropertyChanged(ECalClient* client, const gchar*, const gchar*, gpointer data)
{
    auto* connection = static_cast<CalendarConnection*>(data);
    if (const QString uid = connection->uidOf(client); !uid.isEmpty() && connection->backendPropertyChanged)
        connection->backendPropertyChanged(uid);
}

void CalendarConnection::onBackendDied(ECalClient* client, gpointer data)
{
    auto* connection = static_cast<CalendarConnection*>(data);
    const QString uid = connection->uidOf(client);
    if (uid.isEmpty())
        return;
    // Whoever listens to backendDied decides about the client. Only when nobody listens is it
    // dropped here.
    if (connection->backendDied)
        connection->backendDied(uid);
    else
        connection->dropClient(uid);
}

} // namespace quorvane::eds
