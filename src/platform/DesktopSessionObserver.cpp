/*
 * Reports the machine's sleep, the login session's active state and the screensaver's state
 * through callback members that the owner sets before start. start subscribes to logind's
 * PrepareForSleep on the system bus. It then finds this process's session, or else the user's
 * display session, and subscribes to that session's property changes before reading Active once.
 * On the session bus it subscribes to ActiveChanged under both screensaver names and asks each for
 * its current state. Every call is asynchronous through whenAnswered, and each callback is checked
 * for emptiness before it is run.
 */
#include "platform/DesktopSessionObserver.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <unistd.h>

namespace quorvane {
namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString logindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString logindUser = QStringLiteral("org.freedesktop.login1.User");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Both names under which desktops offer the screensaver; GNOME answers on its own.
struct ScreenSaver {
    QString service;
    QString path;
};
// Both are subscribed and read; a desktop that offers only one leaves the other silent.
const ScreenSaver screenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
};

// Runs `done` with the reply when the call ends, unless the observer is gone by then.
template<class Done>
void whenAnswered(QObject* owner, const QDBusPendingCall& call, Done done)
{
    // The watcher is a child of `owner`, and `owner` is also the connection's context. If the
    // owner is destroyed first, the watcher goes with it and `done` never runs.
    auto* watcher = new QDBusPendingCallWatcher(call, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        done(QDBusMessage(watcher->reply()));
    });
}

QVariant unwrap(const QVariant& value)
{
    // Properties.Get wraps its answer in one variant; this removes a single level.
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace

DesktopSessionObserver::DesktopSessionObserver(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_systemBus(std::move(systemBus)), m_sessionBus(std::move(sessionBus))
{
}

DesktopSessionObserver::~DesktopSessionObserver() = default;

void DesktopSessionObserver::start()
{
    // Without a system bus there are neither sleep reports nor session reports.
    if (m_systemBus.isConnected()) {
        // Signals are taken only from the name's owner, so no other program can fake them.
        m_systemBus.connect(logindService, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
        findSession();
    }
    if (m_sessionBus.isConnected()) {
        for (const auto& saver : screenSavers) {
            m_sessionBus.connect(saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"), this,
                                 SLOT(screenSaverActiveChanged(bool)));
            readScreenSaver(saver.service, saver.path);
        }
    }
}

void DesktopSessionObserver::prepareForSleep(bool start)
{
    // logind sends true just before the machine sleeps and false after it wakes.
    if (onSleepingChanged)
        onSleepingChanged(start);
}

void DesktopSessionObserver::screenSaverActiveChanged(bool active)
{
    if (onScreenSaverActiveChanged)
        onScreenSaverActiveChanged(active);
}

void DesktopSessionObserver::findSession()
{
    auto call =
        QDBusMessage::createMethodCall(logindService, logindPath, logindManager, QStringLiteral("GetSessionByPID"));
    // logind looks the session up from this process's PID.
    call << static_cast<uint>(::getpid());
    whenAnswered(this, m_systemBus.asyncCall(call), [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // The reply's first argument is the session's object path.
            watchSession(reply.arguments().constFirst().value<QDBusObjectPath>().path());
            return;
        }
        // Programs started by the user's service manager (the desktop's launcher, autostart)
        // belong to no session: then the user's display session stands for it.
        findSessionOfUser();
    });
}

void DesktopSessionObserver::findSessionOfUser()
{
    auto call =
        QDBusMessage::createMethodCall(logindService, logindPath, logindManager, QStringLiteral("GetUserByPID"));
    call << static_cast<uint>(::getpid());
    whenAnswered(this, m_systemBus.asyncCall(call), [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QString userPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        // Reads the user's Display property, which names the user's graphical session.
        auto get = QDBusMessage::createMethodCall(logindService, userPath, propertiesInterface, QStringLiteral("Get"));
        get << logindUser << QStringLiteral("Display");
        whenAnswered(this, m_systemBus.asyncCall(get), [this](const QDBusMessage& displayReply) {
            if (displayReply.type() != QDBusMessage::ReplyMessage || displayReply.arguments().isEmpty())
                return;
            // (so): the session's identifier and its object; "/" when the user has no display.
            const auto argument = unwrap(displayReply.arguments().constFirst()).value<QDBusArgument>();
            QString identifier;
            QDBusObjectPath path;
            // The property is a (so) structure, so it is read as a structure: the identifier
            // first, then the path.
            argument.beginStructure();
            argument >> identifier >> path;
            argument.endStructure();
            // With "/" or an empty path no session is watched, so neither session-active callback
            // is ever called.
            if (!path.path().isEmpty() && path.path() != QLatin1String("/"))
                watchSession(path.path());
        });
    });
}

void DesktopSessionObserver::watchSession(const QString& path)
{
    // Kept so that readSessionActive can read Active again after an invalidation.
    m_sessionPath = path;
    m_systemBus.connect(logindService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // The first reading goes to onSessionActiveRead; later readings go to onSessionActiveChanged.
    readSessionActive(true);
}

void DesktopSessionObserver::readSessionActive(bool firstReading)
{
    auto get = QDBusMessage::createMethodCall(logindService, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get << logindSession << QStringLiteral("Active");
    whenAnswered(this, m_systemBus.asyncCall(get), [this, firstReading](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant active = unwrap(reply.arguments().constFirst());
        if (active.typeId() != QMetaType::Bool)
            return;
        // A reference to one of the two callbacks, chosen by whether this is the first reading.
        const auto& report = firstReading ? onSessionActiveRead : onSessionActiveChanged;
        if (report)
            report(active.toBool());
    });
}

void DesktopSessionObserver::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                      const QStringList& invalidated)
{
    // PropertiesChanged on the session's path can report other interfaces, and those are ignored.
    if (interfaceName != logindSession)
        return;
    // When the signal carries the new value, it is used at once without another call.
    const auto active = changed.find(QStringLiteral("Active"));
    if (active != changed.end()) {
        const QVariant value = unwrap(*active);
        if (value.typeId() == QMetaType::Bool && onSessionActiveChanged)
            onSessionActiveChanged(value.toBool());
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        // When Active is only listed as invalidated, the value is read again and reported as a
        // change.
        readSessionActive(false);
    }
}

void DesktopSessionObserver::readScreenSaver(const QString& service, const QString& path)
{
    const auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
    whenAnswered(this, m_sessionBus.asyncCall(call), [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant active = reply.arguments().constFirst();
        // Only an active screensaver is reported from this read. A false from one of the two names
        // gives no call, so it cannot hide a true from the other.
        if (active.typeId() == QMetaType::Bool && active.toBool() && onScreenSaverActiveChanged)
            onScreenSaverActiveChanged(true);
    });
}

} // namespace quorvane
