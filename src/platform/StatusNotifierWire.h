#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The values of the StatusNotifierItem and D-Bus menu interfaces as they travel on the bus.
namespace quorvane {

// One size of an icon: ARGB32 pixels in network byte order, (iiay).
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// (sa(iiay)ss): an icon name, its pixmaps, a title and a description.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString description;
};

// One entry of a menu with its entries below it, (ia{sv}av).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An entry's properties, (ia{sv}).
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// The names of an entry's properties that were removed, (ias).
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// One event of a group of events, (isvu).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Whether an item a watcher names (in StatusNotifierItemUnregistered, say) is the one this
// connection put on the bus under `serviceName`. Watchers name an item by the bus name it
// registered with or by the unique name of its connection, alone or followed by the item's
// object path.
bool namesStatusNotifierItem(const QString& named, const QString& serviceName, const QString& uniqueName);

// Makes the types known to Qt's D-Bus, under their short names too; call it before the
// item or its menu is put on the bus. Safe to call more than once.
void registerStatusNotifierWireTypes();

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::StatusNotifierPixmap)
Q_DECLARE_METATYPE(quorvane::StatusNotifierToolTip)
Q_DECLARE_METATYPE(quorvane::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(quorvane::DBusMenuItem)
Q_DECLARE_METATYPE(quorvane::DBusMenuItemKeys)
Q_DECLARE_METATYPE(quorvane::DBusMenuEvent)
