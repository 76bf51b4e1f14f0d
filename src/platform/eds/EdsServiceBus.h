#pragma once

#include "platform/CalendarStoring.h"
#include "platform/eds/GAsyncOperation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane::eds {

// The calendar service's presence on the message bus, asked of the bus itself: whether the
// service runs or can be started, who answers under its names, and a request to start it. Every
// question is asynchronous and bounded, so that a bus that does not answer never holds anything
// up for long.
class ServiceBus : public std::enable_shared_from_this<ServiceBus> {
public:
    // How long one question to the bus may take. Starting the service answers within a second
    // when it starts; one that hangs at its start counts as not reachable.
    static constexpr std::chrono::seconds callLimit{10};

    // The calendar service's names: its registry of sources and its calendar factory.
    static QString registryName();
    static QString calendarFactoryName();
    static QStringList serviceNames();

    // The session bus, or the bus at this address (a bus of a test's own).
    explicit ServiceBus(QByteArray address = {});
    ~ServiceBus();
    ServiceBus(const ServiceBus&) = delete;
    ServiceBus& operator=(const ServiceBus&) = delete;

    // Asks the bus to start the name's service unless it runs. Nothing when it runs (now or
    // started just now); otherwise the bus's words why it does not.
    QCoro::Task<std::optional<QString>> startService(QString name);
    // Who answers under the name now; empty when nobody does (or the bus cannot tell).
    QCoro::Task<QString> nameOwner(QString name);
    // Whether the service can be reached: running, or startable on demand (full access), refused
    // by the bus (denied), or neither (restricted).
    QCoro::Task<CalendarStoreAuthorizationStatus> reachability();

    // Ends every question under way; later ones fail at once.
    void close();

private:
    // The reply of one call to the bus itself, or the call's error.
    struct Reply {
        GVariant* value = nullptr;
        GErrorHolder error;
        Reply() = default;
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;
        ~Reply();
    };

    QCoro::Task<GObjectRef<GDBusConnection>> connection();
    QCoro::Task<std::shared_ptr<Reply>> callBus(const char* method, GVariant* parameters);
    QCoro::Task<std::optional<bool>> isRunningOrActivatable(const char* method, bool* denied);

    QByteArray m_address;
    GCancellable* m_cancellable = g_cancellable_new();
    GObjectRef<GDBusConnection> m_connection;
};

} // namespace quorvane::eds
