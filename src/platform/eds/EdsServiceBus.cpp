/*
 * Asks the message bus daemon itself about the calendar service's names. connection opens the
 * session bus or a given address lazily and reuses it. callBus makes one time-limited call to the
 * daemon under a shared cancellable, and startService, nameOwner and reachability are built on it.
 * Each coroutine holds shared_from_this, so the object must be owned by a shared pointer and
 * outlives its suspended calls.
 */
#include "platform/eds/EdsServiceBus.h"

namespace quorvane::eds {

namespace {

// The daemon's own name, used as both destination and interface of every call.
constexpr const char* busName = "org.freedesktop.DBus";

bool isAccessDenied(const GError* error)
{
    return error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
}

} // namespace

QString ServiceBus::registryName()
{
    return QStringLiteral("org.gnome.evolution.dataserver.Sources5");
}

QString ServiceBus::calendarFactoryName()
{
    return QStringLiteral("org.gnome.evolution.dataserver.Calendar8");
}

QStringList ServiceBus::serviceNames()
{
    return {registryName(), calendarFactoryName()};
}

ServiceBus::Reply::~Reply()
{
    if (value)
        g_variant_unref(value);
}

ServiceBus::ServiceBus(QByteArray address) : m_address(std::move(address)) {}

ServiceBus::~ServiceBus()
{
    close();
    g_object_unref(m_cancellable);
}

void ServiceBus::close()
{
    // The cancellable stays cancelled, so every later call made with it fails at once.
    g_cancellable_cancel(m_cancellable);
}

QCoro::Task<GObjectRef<GDBusConnection>> ServiceBus::connection()
{
    // Reuses an open connection; a closed or never-opened one leads to a fresh attempt.
    if (m_connection && !g_dbus_connection_is_closed(m_connection.get()))
        co_return GObjectRef<GDBusConnection>(m_connection);
    // Keeps the object alive while the coroutine is suspended.
    auto self = shared_from_this();
    // An empty address means the session bus; any other address is opened as a message bus
    // connection that authenticates as a client.
    const bool session = m_address.isEmpty();
    const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        if (session) {
            g_bus_get(G_BUS_TYPE_SESSION, m_cancellable, callback, data);
            return;
        }
        g_dbus_connection_new_for_address(m_address.constData(),
                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                               | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, m_cancellable, callback, data);
    });
    const auto result = co_await operation.result();
    GErrorHolder error;
    // On failure the adopted pointer is null, so the caller sees an empty connection and the next
    // call tries again.
    m_connection = GObjectRef<GDBusConnection>::adopt(
        session ? g_bus_get_finish(result.get(), error.out())
                : g_dbus_connection_new_for_address_finish(result.get(), error.out()));
    co_return GObjectRef<GDBusConnection>(m_connection);
}

QCoro::Task<std::shared_ptr<ServiceBus::Reply>> ServiceBus::callBus(const char* method, GVariant* parameters)
{
    auto self = shared_from_this();
    auto reply = std::make_shared<Reply>();
    // Taken at once, so that it is released whether or not the call is made.
    GVariant* const arguments = parameters ? g_variant_ref_sink(parameters) : nullptr;
    const auto bus = co_await connection();
    if (!bus) {
        if (arguments)
            g_variant_unref(arguments);
        g_set_error_literal(reply->error.out(), G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "no message bus");
        co_return reply;
    }
    const auto operation = GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        // Each call is limited to callLimit, here 10000 milliseconds, and ends early when close
        // cancels the shared cancellable.
        g_dbus_connection_call(bus.get(), busName, "/org/freedesktop/DBus", busName, method, arguments, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, int(std::chrono::milliseconds(callLimit).count()), m_cancellable,
                               callback, data);
    });
    // The reference taken above is let go once the call has been started with it.
    if (arguments)
        g_variant_unref(arguments);
    const auto result = co_await operation.result();
    reply->value = g_dbus_connection_call_finish(bus.get(), result.get(), reply->error.out());
    co_return reply;
}

QCoro::Task<std::optional<QString>> ServiceBus::startService(QString name)
{
    auto self = shared_from_this();
    const auto reply =
        co_await callBus("StartServiceByName", g_variant_new("(su)", name.toUtf8().constData(), guint32(0)));
    // A bus that does not let this program start services (a sandbox) may still start the
    // service when it is called: that call tells whether it can be reached.
    if (reply->value || isAccessDenied(reply->error.get()))
        co_return std::nullopt;
    // Any other failure becomes a message, and a failure without an error object gets a fixed
    // text.
    co_return QString::fromUtf8(reply->error ? reply->error.get()->message : "the bus did not answer");
}

QCoro::Task<QString> ServiceBus::nameOwner(QString name)
{
    auto self = shared_from_this();
    const auto reply = co_await callBus("GetNameOwner", g_variant_new("(s)", name.toUtf8().constData()));
    // No owner and a failed call both give an empty string.
    if (!reply->value)
        co_return QString();
    const gchar* owner = nullptr;
    g_variant_get(reply->value, "(&s)", &owner);
    co_return QString::fromUtf8(owner);
}

// Whether the registry's name has an owner (NameHasOwner) or can be started on demand
// (ListActivatableNames); none when the bus did not answer.
QCoro::Task<std::optional<bool>> ServiceBus::isRunningOrActivatable(const char* method, bool* denied)
{
    auto self = shared_from_this();
    // NameHasOwner takes the registry name as its argument, while ListActivatableNames takes none,
    // hence the null parameters.
    const bool hasOwnerQuery = qstrcmp(method, "NameHasOwner") == 0;
    const QByteArray registry = registryName().toUtf8();
    const auto reply = co_await callBus(method, hasOwnerQuery ? g_variant_new("(s)", registry.constData()) : nullptr);
    if (!reply->value) {
        *denied = isAccessDenied(reply->error.get());
        co_return std::nullopt;
    }
    if (hasOwnerQuery) {
        gboolean owned = FALSE;
        g_variant_get(reply->value, "(b)", &owned);
        co_return bool(owned);
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply->value, "(as)", &names);
    const gchar* listed = nullptr;
    bool found = false;
    // Reads every name; once a match is seen, the short-circuit skips further comparisons.
    while (g_variant_iter_next(names, "&s", &listed))
        found = found || registry == listed;
    g_variant_iter_free(names);
    co_return found;
}

QCoro::Task<CalendarStoreAuthorizationStatus> ServiceBus::reachability()
{
    auto self = shared_from_this();
    // No bus connection at all counts as restricted, not denied.
    if (!co_await connection())
        co_return CalendarStoreAuthorizationStatus::restricted;
    // Running now, or startable on demand: either way the store can be reached.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        bool denied = false;
        const std::optional<bool> reachable = co_await isRunningOrActivatable(method, &denied);
        // A refusal from either question ends the check as denied.
        if (denied)
            co_return CalendarStoreAuthorizationStatus::denied;
        // A yes from NameHasOwner skips ListActivatableNames; a no or no answer goes on to it.
        if (reachable == true)
            co_return CalendarStoreAuthorizationStatus::fullAccess;
    }
    co_return CalendarStoreAuthorizationStatus::restricted;
}

} // namespace quorvane::eds
