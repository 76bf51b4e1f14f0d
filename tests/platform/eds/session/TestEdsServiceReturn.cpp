#include "EdsTestCalendar.h"

#include "platform/eds/EdsCalendarConnection.h"
#include "platform/eds/EdsCalendarStore.h"
#include "platform/eds/EdsChangeWatcher.h"

#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <signal.h>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::processEventsUntil;

// The calendar service coming back on the session bus is told to the observers at once, and once
// more when it has settled, so that a pass that missed the calendars runs now rather than at its
// next back-off retry. A name the test owns and gives up stands in for the service's own.
TEST(EdsServiceReturn, ACalendarServiceNameThatComesBackTellsTheObservers)
{
    const QString name = QStringLiteral("org.quorvane.test.CalendarServiceStandIn");
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const auto connection = std::make_shared<eds::CalendarConnection>();
    const auto watcher = eds::ChangeWatcher::create(connection, {name});
    int told = 0;
    const auto token = watcher->addObserver([&] { ++told; });

    ASSERT_TRUE(processEventsUntil([&] { return watcher->serviceNameOwned(name) == false; }));
    const int beforeReturn = told;
    ASSERT_TRUE(bus.registerService(name));
    EXPECT_TRUE(processEventsUntil([&] { return told > beforeReturn; })) << "told when it appears";
    const int first = told;
    EXPECT_TRUE(processEventsUntil([&] { return told > first; })) << "and once more when it has settled";

    // Gone and back again.
    ASSERT_TRUE(bus.unregisterService(name));
    ASSERT_TRUE(processEventsUntil([&] { return watcher->serviceNameOwned(name) == false; }));
    const int beforeSecondReturn = told;
    ASSERT_TRUE(bus.registerService(name));
    EXPECT_TRUE(processEventsUntil([&] { return told > beforeSecondReturn; }));

    // Without observers the names are not followed.
    watcher->removeObserver(token);
    EXPECT_EQ(watcher->serviceNameOwned(name), std::nullopt);
    bus.unregisterService(name);
    connection->close();
}

// The calendar service's process ends and is started again: the store tells its observers, and
// its calendars are watched and listed again.
TEST(EdsServiceReturn, TheCalendarServiceStartedAgainIsWatchedAndListedAgain)
{
    using testing::runTask;
    auto registry = runTask(testing::connectRegistry());
    auto calendar =
        runTask(testing::EdsTestCalendar::create(registry, QStringLiteral("Return"), QStringLiteral("#00ff00")));
    EdsCalendarStore store;
    int told = 0;
    const auto token = store.addChangeObserver([&] { ++told; });
    ASSERT_TRUE(processEventsUntil([&] { return store.isWatchingCalendar(calendar.uid()); }));

    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : eds::ChangeWatcher::serviceBusNames()) {
        SCOPED_TRACE(name.toStdString());
        const auto pid = bus->servicePid(name);
        ASSERT_TRUE(pid.isValid());
        const int before = told;
        ASSERT_EQ(::kill(pid_t(pid.value()), SIGTERM), 0);
        ASSERT_TRUE(processEventsUntil([&] { return !bus->isServiceRegistered(name).value(); }));
        bus->startService(name);
        EXPECT_TRUE(processEventsUntil([&] { return told > before && bus->isServiceRegistered(name).value(); }));
        EXPECT_TRUE(processEventsUntil([&] { return store.isWatchingCalendar(calendar.uid()); }));
        const auto calendars = runTask(store.eventCalendars());
        EXPECT_TRUE(std::any_of(calendars.begin(), calendars.end(),
                                [&](const auto& c) { return c.identifier == calendar.uid(); }));
    }
    store.removeChangeObserver(token);
    runTask(calendar.remove());
}

} // namespace
} // namespace quorvane
