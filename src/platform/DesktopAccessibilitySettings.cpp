/*
 * Tracks the desktop's contrast and animation preferences through the portal's Settings interface
 * on the session bus. start subscribes to SettingChanged, then sends three asynchronous Read
 * calls. Both the Read replies and later change signals go through apply, which maps each known
 * namespace and key onto one of three flags. High contrast counts when either the portal's
 * appearance key or GNOME's own accessibility key asks for it.
 */
#include "platform/DesktopAccessibilitySettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace quorvane {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");

// Older portals wrap the value in a second variant.
QVariant unwrap(QVariant value)
{
    // Removes nested variants until none is left: a reply of variant(variant(uint 1)) becomes uint
    // 1 after two passes. The userType check stops at a value that only converts to QDBusVariant
    // and is not one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopAccessibilitySettings::DesktopAccessibilitySettings(QObject* parent) : QObject(parent) {}

void DesktopAccessibilitySettings::start(const QDBusConnection& sessionBus)
{
    // Without a bus there is no subscription and no read, so the default flags stay.
    if (!sessionBus.isConnected())
        return;
    QDBusConnection bus(sessionBus);
    // Subscribing before the reads means a change made between a read and its reply still arrives.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(bus, appearance, QStringLiteral("contrast"));
    read(bus, gnomeAccessibility, QStringLiteral("high-contrast"));
    read(bus, gnomeInterface, QStringLiteral("enable-animations"));
}

void DesktopAccessibilitySettings::read(const QDBusConnection& bus, const QString& settingNamespace, const QString& key)
{
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << settingNamespace << key;
    // The watcher is parented to this object, so it goes with it if the object is destroyed first.
    // Otherwise the slot's deleteLater frees it after its one answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, settingNamespace, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error reply or an empty one leaves the flag as it was.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(settingNamespace, key, reply.arguments().constFirst());
    });
}

void DesktopAccessibilitySettings::settingChanged(const QString& settingNamespace, const QString& key,
                                                  const QDBusVariant& value)
{
    apply(settingNamespace, key, value.variant());
}

void DesktopAccessibilitySettings::apply(const QString& settingNamespace, const QString& key, const QVariant& value)
{
    const QVariant plain = unwrap(value);
    if (settingNamespace == appearance && key == QLatin1String("contrast")) {
        // 1: the user asked for higher contrast; 0: no preference.
        bool ok = false;
        const uint contrast = plain.toUInt(&ok);
        // A value that is not a number, or any number other than 1, gives false: uint 1 gives
        // true, and 0 or 2 give false.
        m_highContrast = ok && contrast == 1;
    } else if (settingNamespace == gnomeAccessibility && key == QLatin1String("high-contrast")) {
        // Only a real bool true counts; a value of another type, even one that would convert to
        // true, gives false.
        m_gnomeHighContrast = plain.typeId() == QMetaType::Bool && plain.toBool();
    } else if (settingNamespace == gnomeInterface && key == QLatin1String("enable-animations")) {
        // Animations count as on unless a real bool false arrives; a value of any other type keeps
        // them on.
        m_animationsEnabled = plain.typeId() != QMetaType::Bool || plain.toBool();
    }
}

} // namespace quorvane
