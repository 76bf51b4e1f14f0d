/*
 * Converts the tray item's icon, tooltip and menu values to and from D-Bus structures, and
 * registers those types with Qt's D-Bus. Each writer and its reader walk the same fields in the
 * same order inside one structure, so the two must change together. A menu layout entry nests its
 * children as variants, which the writer wraps and the reader unwraps recursively.
 * registerStatusNotifierWireTypes has to run before any of these types crosses the bus.
 * namesStatusNotifierItem matches an item name given by a watcher against this connection's names.
 */
#include "platform/StatusNotifierWire.h"

#include <QDBusMetaType>

namespace quorvane {

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    // The field order is the wire signature (iiay), so reordering it here or in the reader breaks
    // the exchange with the other end.
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The entries below travel as variants, each holding a structure like this one.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    // An item without children still writes an empty array, which keeps the av field in the
    // structure.
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    // Cleared first, so reading into a reused item does not keep its old children.
    item.children.clear();
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // An empty array leaves children empty.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem entry;
        // Received from the bus, a nested structure comes as an argument still to be read.
        const QVariant value = child.variant();
        // When neither conversion applies, a default entry (id 0, no properties) is still
        // appended, so the number of children matches the array.
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> entry;
        else if (value.canConvert<DBusMenuLayoutItem>())
            entry = value.value<DBusMenuLayoutItem>();
        item.children.append(entry);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument << keys.id << keys.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument >> keys.id >> keys.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

bool namesStatusNotifierItem(const QString& named, const QString& serviceName, const QString& uniqueName)
{
    // For ":1.42/StatusNotifierItem", slash is 4, busName is ":1.42" and the suffix matches. A
    // name without a slash is used whole as the bus name. Any other path after the slash rejects
    // the name.
    const qsizetype slash = named.indexOf(QLatin1Char('/'));
    const QStringView busName = slash < 0 ? QStringView(named) : QStringView(named).left(slash);
    if (slash >= 0 && QStringView(named).mid(slash) != QLatin1String("/StatusNotifierItem"))
        return false;
    // A name with nothing before its slash is rejected, so an empty serviceName or uniqueName
    // cannot match it.
    return !busName.isEmpty() && (busName == serviceName || busName == uniqueName);
}

void registerStatusNotifierWireTypes()
{
    // The lambda initializes a function-local static, so it runs once, with C++'s thread-safe
    // initialization, and later calls register nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<int>>();
        qDBusRegisterMetaType<QList<QStringList>>();
        // Qt's D-Bus finds the types of an exported method's parameters by the names its
        // declaration spells; a list known only as QList<...> leaves a method written with the
        // short name off the bus.
        qRegisterMetaType<StatusNotifierPixmaps>("quorvane::StatusNotifierPixmaps");
        qRegisterMetaType<DBusMenuItemList>("quorvane::DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("quorvane::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("quorvane::DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace quorvane
