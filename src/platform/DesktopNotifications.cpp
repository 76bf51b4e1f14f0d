#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace quorvane {

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");

// The bus may start the service: several desktops' services run only once asked. The bus answers
// at once where it has none to start, and the call's timeout bounds the wait for one that starts.
QDBusMessage call(const QString& method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(DesktopNotifications::service, path, DesktopNotifications::service, method);
    message.setAutoStartService(true);
    return message;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QString iconName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)), m_iconName(std::move(iconName))
{
    m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                  SLOT(serviceInvokedAction(uint, QString)));
    auto* owner = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::serviceOwnerChanged);
}

void DesktopNotifications::serviceOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    // The bus tells of every change, also of those before the service that answered was asked,
    // whose news may come after its answer: only the answering service's going, or another's
    // coming, makes what it said stale.
    if (m_capabilities && oldOwner != m_capabilities->owner
        && (newOwner.isEmpty() || newOwner == m_capabilities->owner))
        return;
    m_capabilities.reset();
    // The notice on show was the old service's: its number means nothing to the new one.
    m_shownId = 0;
    m_shownActions.clear();
}

void DesktopNotifications::show(Notice notice, std::function<void(bool taken)> taken)
{
    if (!m_bus.isConnected()) {
        taken(false);
        return;
    }
    // One notice on its way at a time: the next one replaces it once the service has numbered
    // it, rather than showing beside it. Of those that wait, the latest alone is sent.
    if (m_sending) {
        if (std::optional<Waiting> superseded = std::exchange(m_waiting, Waiting{std::move(notice), std::move(taken)}))
            superseded->taken(true);
        return;
    }
    m_sending = true;
    std::function<void(bool)> done = [this, taken = std::move(taken)](bool took) {
        m_sending = false;
        taken(took);
        if (std::optional<Waiting> next = std::exchange(m_waiting, std::nullopt))
            show(std::move(next->notice), std::move(next->taken));
    };
    if (!m_capabilities) {
        askCapabilities(std::move(notice), std::move(done));
        return;
    }
    notify(notice, std::move(done));
}

void DesktopNotifications::askCapabilities(Notice notice, std::function<void(bool)> taken)
{
    auto* pending =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetCapabilities")), callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, notice = std::move(notice), taken = std::move(taken)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *answer;
                if (capabilities.isError()) {
                    taken(false);
                    return;
                }
                m_capabilities = Capabilities{
                    .owner = answer->reply().service(),
                    .bodyMarkup = capabilities.value().contains(QStringLiteral("body-markup")),
                    .actions = capabilities.value().contains(QStringLiteral("actions")),
                };
                notify(notice, taken);
            });
}

void DesktopNotifications::notify(const Notice& notice, std::function<void(bool)> taken)
{
    // A service without buttons would drop them, or show them as text that does nothing.
    const bool buttons = m_capabilities->actions;
    const QList<Action> noticeActions = buttons ? notice.actions : QList<Action>();
    QString body = notice.body;
    if (!buttons && !notice.actions.isEmpty() && !notice.bodyWithoutButtons.isEmpty())
        body = notice.bodyWithoutButtons;
    // A service that reads markup would take an address's "&" for the start of an entity.
    if (m_capabilities->bodyMarkup)
        body = body.toHtmlEscaped();
    QStringList actions;
    for (qsizetype i = 0; i < noticeActions.size(); ++i)
        actions << QString::number(i) << noticeActions[i].label;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_iconName},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << m_appName << m_shownId << m_iconName << notice.summary << body << actions << hints << -1;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, noticeActions, taken = std::move(taken)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<uint> id = *answer;
                if (id.isError()) {
                    taken(false);
                    return;
                }
                m_shownId = id.value();
                m_shownActions = noticeActions;
                taken(true);
            });
}

void DesktopNotifications::serviceInvokedAction(uint id, const QString& key)
{
    if (id != m_shownId || m_shownId == 0)
        return;
    bool isIndex = false;
    const int index = key.toInt(&isIndex);
    if (!isIndex || index < 0 || index >= m_shownActions.size())
        return;
    // The action may show another notice, which replaces the actions of this one.
    const std::function<void()> run = m_shownActions[index].run;
    if (run)
        run();
}

} // namespace quorvane
