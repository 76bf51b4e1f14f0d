#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace quorvane {

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage call(const QString& method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(DesktopNotifications::service, path, DesktopNotifications::service, method);
    // A desktop without a notification service has none to start.
    message.setAutoStartService(false);
    return message;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QString iconName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)), m_iconName(std::move(iconName))
{
    m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                  SLOT(serviceInvokedAction(uint, QString)));
}

void DesktopNotifications::show(Notice notice, std::function<void(bool taken)> taken)
{
    if (!m_bus.isConnected()) {
        taken(false);
        return;
    }
    if (!m_bodyMarkup) {
        askCapabilities(std::move(notice), std::move(taken));
        return;
    }
    notify(notice, std::move(taken));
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
                m_bodyMarkup = capabilities.value().contains(QStringLiteral("body-markup"));
                notify(notice, taken);
            });
}

void DesktopNotifications::notify(const Notice& notice, std::function<void(bool)> taken)
{
    // A service that reads markup would take an address's "&" for the start of an entity.
    const QString body = *m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    QStringList actions;
    for (qsizetype i = 0; i < notice.actions.size(); ++i)
        actions << QString::number(i) << notice.actions[i].label;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_iconName},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << m_appName << m_shownId << m_iconName << notice.summary << body << actions << hints << -1;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, noticeActions = notice.actions, taken = std::move(taken)](QDBusPendingCallWatcher* answer) {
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
