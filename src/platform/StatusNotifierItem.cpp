#include "platform/StatusNotifierItem.h"

#include "platform/StatusNotifierWire.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <functional>

namespace quorvane {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

// The sizes a host may want, from a panel's small icons to a large one on a high-density screen.
StatusNotifierPixmaps pixmaps(const QIcon& icon)
{
    StatusNotifierPixmaps result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        QByteArray pixels(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<quint32*>(pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append({image.width(), image.height(), pixels});
    }
    return result;
}

QByteArray png(const QIcon& icon)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(QSize(16, 16)).toImage().save(&buffer, "PNG");
    return bytes;
}

// A shortcut as the D-Bus menu writes it: each key's modifiers, then the key, Qt's names with
// the modifiers the menu's hosts know.
QList<QStringList> shortcut(const QKeySequence& sequence)
{
    QList<QStringList> keys;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QStringList parts;
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::ControlModifier)
            parts << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier)
            parts << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier)
            parts << QStringLiteral("Shift");
        if (modifiers & Qt::MetaModifier)
            parts << QStringLiteral("Super");
        parts << QKeySequence(combination.key()).toString(QKeySequence::PortableText);
        keys.append(parts);
    }
    return keys;
}

QVariantMap properties(const StatusNotifierItem::MenuEntry& entry)
{
    QVariantMap map;
    if (entry.separator) {
        map.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return map;
    }
    // An underscore marks a mnemonic in a menu label; titles show theirs as written.
    QString label = entry.title;
    label.replace(QLatin1Char('_'), QStringLiteral("__"));
    map.insert(QStringLiteral("label"), label);
    if (!entry.enabled)
        map.insert(QStringLiteral("enabled"), false);
    if (!entry.icon.isNull()) {
        if (!entry.icon.name().isEmpty())
            map.insert(QStringLiteral("icon-name"), entry.icon.name());
        map.insert(QStringLiteral("icon-data"), png(entry.icon));
    }
    if (!entry.shortcut.isEmpty())
        map.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcut(entry.shortcut)));
    if (!entry.children.isEmpty())
        map.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return map;
}

QVariantMap only(QVariantMap map, const QStringList& names)
{
    if (names.isEmpty())
        return map;
    for (auto it = map.begin(); it != map.end();)
        it = names.contains(it.key()) ? std::next(it) : map.erase(it);
    return map;
}

DBusMenuLayoutItem layout(int id, const QVariantMap& entryProperties, const QList<StatusNotifierItem::MenuEntry>& children,
                          int depth, const QStringList& names)
{
    DBusMenuLayoutItem item {.id = id, .properties = only(entryProperties, names)};
    if (depth == 0)
        return item;
    for (const StatusNotifierItem::MenuEntry& child : children)
        item.children.append(layout(child.id, properties(child), child.children, depth < 0 ? depth : depth - 1, names));
    return item;
}

QVariantMap rootProperties()
{
    return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
}

} // namespace

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(quorvane::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(quorvane::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(quorvane::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(quorvane::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    StatusNotifierItemAdaptor(QObject* object, StatusNotifierItem& item) : QDBusAbstractAdaptor(object), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item.m_id; }
    QString title() const { return m_item.m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString none() const { return {}; }
    QString iconName() const { return m_item.m_icon.name(); }
    StatusNotifierPixmaps iconPixmap() const { return pixmaps(m_item.m_icon); }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {.iconName = iconName(), .pixmaps = {}, .title = m_item.m_title}; }
    // Hosts that draw menus open it on any click; the others ask the program.
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    void ContextMenu(int x, int y) { Q_EMIT m_item.menuRequested(QPoint(x, y)); }
    void Activate(int x, int y) { Q_EMIT m_item.menuRequested(QPoint(x, y)); }
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem& m_item;
};

// com.canonical.dbusmenu at /MenuBar.
class StatusNotifierMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    StatusNotifierMenuAdaptor(QObject* object, StatusNotifierItem& item) : QDBusAbstractAdaptor(object), m_item(item) {}

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, quorvane::DBusMenuLayoutItem& item)
    {
        if (parentId == 0) {
            item = layout(0, rootProperties(), m_item.m_entries, recursionDepth, propertyNames);
        } else if (const StatusNotifierItem::MenuEntry* entry = m_item.entry(parentId)) {
            item = layout(entry->id, properties(*entry), entry->children, recursionDepth, propertyNames);
        } else {
            // An entry of a menu that has since been replaced: the host reads the new one.
            item = DBusMenuLayoutItem {.id = parentId};
        }
        return m_item.m_revision;
    }

    quorvane::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        DBusMenuItemList items;
        for (const int id : ids) {
            if (id == 0)
                items.append({0, only(rootProperties(), propertyNames)});
            else if (const StatusNotifierItem::MenuEntry* entry = m_item.entry(id))
                items.append({id, only(properties(*entry), propertyNames)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const StatusNotifierItem::MenuEntry* entry = m_item.entry(id);
        if (!entry && id != 0)
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant((entry ? properties(*entry) : rootProperties()).value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { handleEvent(id, eventId); }

    QList<int> EventGroup(const quorvane::DBusMenuEventList& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events) {
            if (!m_item.entry(event.id))
                unknown.append(event.id);
            else
                handleEvent(event.id, event.eventId);
        }
        return unknown;
    }

    bool AboutToShow(int id)
    {
        if (id != 0)
            return false;
        const quint32 before = m_item.m_revision;
        Q_EMIT m_item.menuAboutToOpen();
        return m_item.m_revision != before;
    }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        QList<int> updates;
        for (const int id : ids) {
            if (id != 0 && !m_item.entry(id))
                idErrors.append(id);
            else if (AboutToShow(id))
                updates.append(id);
        }
        return updates;
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const quorvane::DBusMenuItemList& updatedProps,
                                const quorvane::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    void handleEvent(int id, const QString& eventId)
    {
        if (eventId != QLatin1String("clicked"))
            return;
        const StatusNotifierItem::MenuEntry* entry = m_item.entry(id);
        if (!entry || !entry->enabled || entry->separator || !entry->children.isEmpty())
            return;
        // After the answer to the host has gone out.
        QPointer<StatusNotifierItem> item(&m_item);
        QTimer::singleShot(0, &m_item, [item, id] {
            if (item)
                Q_EMIT item->entryChosen(id);
        });
    }

    StatusNotifierItem& m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_id(std::move(id)), m_title(std::move(title))
{
    registerStatusNotifierWireTypes();
    static int items = 0;
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++items);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_started)
        return;
    m_bus.unregisterObject(itemPath);
    m_bus.unregisterObject(menuPath);
    m_bus.unregisterService(m_serviceName);
}

bool StatusNotifierItem::start()
{
    if (m_started)
        return true;
    if (!m_bus.isConnected())
        return false;
    m_itemObject = new QObject(this);
    m_itemAdaptor = new StatusNotifierItemAdaptor(m_itemObject, *this);
    m_menuObject = new QObject(this);
    m_menuAdaptor = new StatusNotifierMenuAdaptor(m_menuObject, *this);
    if (!m_bus.registerObject(itemPath, m_itemObject) || !m_bus.registerObject(menuPath, m_menuObject)) {
        m_bus.unregisterObject(itemPath);
        return false;
    }
    if (!m_bus.registerService(m_serviceName)) {
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
        return false;
    }
    m_started = true;
    // A watcher that appears later, or comes back after its desktop shell restarted, takes the
    // item then.
    auto* watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                setRegistered(false);
                m_retryDelay = 0;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // No watcher yet is the usual answer at login, not a fault: the item waits for one.
    call.setAutoStartService(false);
    const quint64 registration = ++m_registration;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, registration](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (registration != m_registration)
            return;
        if (!answer->isError()) {
            m_retryDelay = 0;
            setRegistered(true);
            return;
        }
        // A watcher takes its name on the bus before its object is there to answer: asked in
        // between it refuses. While its name is owned the item asks again, from a quarter of a
        // second, each wait twice the last, for about a quarter of a minute in all.
        if (answer->error().type() == QDBusError::ServiceUnknown || m_retryDelay >= 8000)
            return;
        m_retryDelay = m_retryDelay == 0 ? 250 : m_retryDelay * 2;
        QTimer::singleShot(m_retryDelay, this, [this, registration] {
            if (registration == m_registration && !m_registered)
                registerWithWatcher();
        });
    });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    if (!registered)
        ++m_registration;
    if (registered == m_registered)
        return;
    m_registered = registered;
    Q_EMIT registeredChanged(registered);
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    if (m_itemAdaptor)
        Q_EMIT m_itemAdaptor->NewIcon();
}

void StatusNotifierItem::setMenu(QList<MenuEntry> entries)
{
    m_entries = std::move(entries);
    ++m_revision;
    if (m_menuAdaptor)
        Q_EMIT m_menuAdaptor->LayoutUpdated(m_revision, 0);
}

const StatusNotifierItem::MenuEntry* StatusNotifierItem::entry(int id) const
{
    // Depth first through a few dozen entries at most.
    std::function<const MenuEntry*(const QList<MenuEntry>&)> find = [&](const QList<MenuEntry>& entries) -> const MenuEntry* {
        for (const MenuEntry& candidate : entries) {
            if (candidate.id == id)
                return &candidate;
            if (const MenuEntry* below = find(candidate.children))
                return below;
        }
        return nullptr;
    };
    return find(m_entries);
}

} // namespace quorvane

#include "StatusNotifierItem.moc"
