// A host that floods the tray item with calls: for each method of the item and its menu, a second
// process calls it at a fixed rate for a while, and this one, the program's side, reports how
// long the last answer came after the flood, the memory held, and how late a wall-clock timer
// (the one the program's alerts use) fired meanwhile. Run it in a session bus of its own:
//
//   dbus-run-session -- build/bench/statusitem_flood_bench [seconds] [calls per second] [method...]
//
// The methods are named as on the bus (Activate, GetAll, AboutToShowGroup, ...); without any,
// every method is flooded in turn.

#include "app/StatusItemController.h"
#include "platform/StatusNotifierItem.h"
#include "platform/StatusNotifierWire.h"
#include "scheduling/RunLoopAlertTimerScheduler.h"
#include "support/ResidentMemory.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace quorvane;

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

const QStringList allMethods = {
    QStringLiteral("Activate"),
    QStringLiteral("ContextMenu"),
    QStringLiteral("SecondaryActivate"),
    QStringLiteral("Scroll"),
    QStringLiteral("GetAll"),
    QStringLiteral("IconPixmap"),
    QStringLiteral("GetLayout"),
    QStringLiteral("GetGroupProperties"),
    QStringLiteral("GetProperty"),
    QStringLiteral("Event"),
    QStringLiteral("EventGroup"),
    QStringLiteral("AboutToShow"),
    QStringLiteral("AboutToShowGroup"),
};

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The call a flooding host makes; `entry` is an entry of the menu that runs nothing (the product
// line).
QDBusMessage floodCall(const QString& service, const QString& method, int entry, int groupSize)
{
    const auto call = [&](const QString& path, const QString& interface, const QString& member,
                          const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
        message.setArguments(args);
        return message;
    };
    const QVariant anyData = QVariant::fromValue(QDBusVariant(QString()));
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    if (method == QLatin1String("Activate") || method == QLatin1String("ContextMenu")
        || method == QLatin1String("SecondaryActivate"))
        return call(itemPath, itemInterface, method, {20, 20});
    if (method == QLatin1String("Scroll"))
        return call(itemPath, itemInterface, method, {1, QStringLiteral("vertical")});
    if (method == QLatin1String("GetAll"))
        return call(itemPath, properties, method, {itemInterface});
    if (method == QLatin1String("IconPixmap"))
        return call(itemPath, properties, QStringLiteral("Get"), {itemInterface, method});
    if (method == QLatin1String("GetLayout"))
        return call(menuPath, menuInterface, method, {0, -1, QStringList()});
    if (method == QLatin1String("GetGroupProperties"))
        return call(menuPath, menuInterface, method, {QVariant::fromValue(QList<int>{0, entry}), QStringList()});
    if (method == QLatin1String("GetProperty"))
        return call(menuPath, menuInterface, method, {entry, QStringLiteral("label")});
    if (method == QLatin1String("Event"))
        return call(menuPath, menuInterface, method, {entry, QStringLiteral("clicked"), anyData, 0u});
    if (method == QLatin1String("EventGroup"))
        return call(
            menuPath, menuInterface, method,
            {QVariant::fromValue(DBusMenuEventList{
                {.id = entry, .eventId = QStringLiteral("clicked"), .data = QDBusVariant(QString()), .timestamp = 0}})});
    if (method == QLatin1String("AboutToShow"))
        return call(menuPath, menuInterface, method, {0});
    QList<int> ids(groupSize, 0);
    return call(menuPath, menuInterface, QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(ids)});
}

// The flooding host: calls `method` at `rate` a second for `seconds`, then waits up to 60 s for
// the answers. Prints: calls, answers, errors, and the milliseconds from the flood's end to the
// last answer.
int flood(const QString& service, const QString& method, double seconds, int rate, int groupSize)
{
    registerStatusNotifierWireTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage layoutCall =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("GetLayout"));
    layoutCall.setArguments({0, 1, QStringList()});
    const QDBusMessage layout = bus.call(layoutCall);
    DBusMenuLayoutItem root;
    if (layout.arguments().size() == 2)
        layout.arguments().at(1).value<QDBusArgument>() >> root;
    const int entry = root.children.isEmpty() ? 1 : root.children.first().id;
    const QDBusMessage message = floodCall(service, method, entry, groupSize);

    const qint64 total = qint64(std::llround(seconds * rate));
    qint64 sent = 0;
    qint64 answered = 0;
    qint64 errors = 0;
    qint64 lastAnswer = 0;
    QString firstError;
    QElapsedTimer clock;
    clock.start();
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const qint64 due = std::min(total, qint64(clock.nsecsElapsed() / 1e9 * rate));
        for (; sent < due; ++sent) {
            auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(message, 120000));
            QObject::connect(pending, &QDBusPendingCallWatcher::finished, [&](QDBusPendingCallWatcher* answer) {
                ++answered;
                if (answer->isError() && errors++ == 0)
                    firstError = answer->error().message();
                lastAnswer = clock.elapsed();
                answer->deleteLater();
            });
        }
        if (sent == total)
            pace.stop();
    });
    pace.start(1);
    waitUntil([&] { return sent == total; }, int(seconds * 1000) + 60000);
    const qint64 floodEnd = clock.elapsed();
    waitUntil([&] { return answered == total; }, 60000);
    std::printf("%lld %lld %lld %lld %s\n", static_cast<long long>(total), static_cast<long long>(answered),
                static_cast<long long>(errors), static_cast<long long>(std::max<qint64>(0, lastAnswer - floodEnd)),
                qPrintable(firstError.left(80).replace(QLatin1Char(' '), QLatin1Char('_'))));
    return 0;
}

// The program's side: a menu with a few meetings, as a working day has.
StatusMenuState workingDayMenu(Date now)
{
    StatusMenuState state{.hasCompletedOnboarding = true,
                          .hasUsableCalendarSource = true,
                          .authorizationState = CalendarAuthorizationState::fullAccess};
    for (int i = 0; i < 8; ++i) {
        MeetingOccurrence occurrence;
        occurrence.title = QStringLiteral("Meeting %1").arg(i);
        occurrence.startDate = now.addingTimeInterval(900.0 * (i + 1));
        occurrence.endDate = occurrence.startDate.addingTimeInterval(1800.0);
        if (i % 2 == 0)
            occurrence.meetingURL = QUrl(QStringLiteral("https://meet.example.com/%1").arg(i));
        state.upcoming.append(occurrence);
    }
    return state;
}

// An alert due at every whole second: how late does it fire while the flood runs?
struct SecondlyAlert {
    RunLoopAlertTimerScheduler timers;
    double latest = 0;
    std::unique_ptr<AlertTimerToken> alert;

    void arm()
    {
        const Date due(std::floor(timers.now().timeIntervalSinceReferenceDate()) + 1.0);
        alert = timers.schedule(due, [this, due] {
            latest = std::max(latest, timers.now().timeIntervalSince(due));
            arm();
        });
    }
};

// One flood of `method` by a host of its own, with the program's memory and the alert's lateness.
void floodWith(StatusItemController& controller, SecondlyAlert& alert, const QString& method, int groupSize,
               double seconds, int rate)
{
    waitUntil([] { return false; }, 500);
    const qint64 before = residentKiB();
    qint64 peak = before;
    alert.latest = 0;
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--flood"), controller.statusNotifierItem()->serviceName(), method,
                QString::number(seconds), QString::number(rate), QString::number(groupSize)});
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sample.start(100);
    waitUntil([&] { return host.state() == QProcess::NotRunning; }, int(seconds * 1000) + 120000);
    // The memory 15 s after the flood's last answer.
    waitUntil([] { return false; }, 15000);
    sample.stop();
    const QStringList result = QString::fromUtf8(host.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    const QString name = groupSize > 1 ? QStringLiteral("%1(%2 ids)").arg(method).arg(groupSize) : method;
    std::printf("%-19s %7s %7s %6s %12s %9.1f %9.1f %9.1f %8.0fms %s\n", qPrintable(name), qPrintable(result.value(0)),
                qPrintable(result.value(1)), qPrintable(result.value(2)), qPrintable(result.value(3)), before / 1024.0,
                peak / 1024.0, residentKiB() / 1024.0, alert.latest * 1000.0, qPrintable(result.value(4)));
    std::fflush(stdout);
    if (QMenu* menu = controller.menu())
        menu->hide();
}

// One group naming the top menu many times, as a single call.
void floodWithOneGroup(const StatusNotifierItem& item, int groupSize)
{
    QProcess host;
    QElapsedTimer clock;
    clock.start();
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--flood"), item.serviceName(), QStringLiteral("AboutToShowGroup"),
                QStringLiteral("0.001"), QStringLiteral("1000"), QString::number(groupSize)});
    const qint64 before = residentKiB();
    waitUntil([&] { return host.state() == QProcess::NotRunning; }, 300000);
    std::printf("one AboutToShowGroup of %d ids: host done after %lld ms (%s), RSS %.1f -> %.1f MiB\n", groupSize,
                static_cast<long long>(clock.elapsed()),
                qPrintable(QString::fromUtf8(host.readAllStandardOutput()).trimmed()), before / 1024.0,
                residentKiB() / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--flood"))
        return flood(arguments.value(1), arguments.value(2), arguments.value(3).toDouble(), arguments.value(4).toInt(),
                     arguments.value(5).toInt());

    const double seconds = arguments.value(0, QStringLiteral("10")).toDouble();
    const int rate = arguments.value(1, QStringLiteral("1000")).toInt();
    const QStringList methods = arguments.size() > 2 ? arguments.mid(2) : allMethods;
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run it under dbus-run-session\n");
        return 1;
    }

    const StatusMenuState state = workingDayMenu(Date::now());
    StatusItemController controller(
        {.state = [&] { return state; },
         .perform = [](StatusMenuCommand,
                       const std::optional<MeetingOccurrence>&) { return StatusItemController::nothingFailed(); },
         .now = [] { return Date::now(); }});
    // No watcher is needed: the host calls the item by its name.
    SecondlyAlert alert;
    alert.arm();

    std::printf("%-19s %7s %7s %6s %12s %9s %9s %9s %10s\n", "method", "calls", "answers", "errors", "last ans. ms",
                "RSS0 MiB", "peak MiB", "+15s MiB", "late alert");
    for (const QString& method : methods)
        for (const int groupSize : method == QLatin1String("AboutToShowGroup") ? QList<int>{1, 100} : QList<int>{1})
            floodWith(controller, alert, method, groupSize, seconds, rate);
    for (const int groupSize : {20000, 100000})
        floodWithOneGroup(*controller.statusNotifierItem(), groupSize);
    return 0;
}
