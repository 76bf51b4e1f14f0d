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

#include <algorithm>
#include <functional>
#include <utility>

namespace quorvane {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

// The sizes a host may want, from a panel's small icons to a large one on a high-density screen.
StatusNotifierPixmaps drawPixmaps(const QIcon& icon)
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

QByteArray drawPng(const QIcon& icon)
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

using IconData = std::function<QByteArray(const QIcon&)>;

QVariantMap properties(const StatusNotifierItem::MenuEntry& entry, const IconData& iconData)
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
    if (!entry.accessibleDescription.isEmpty())
        map.insert(QStringLiteral("accessible-desc"), entry.accessibleDescription);
    if (!entry.enabled)
        map.insert(QStringLiteral("enabled"), false);
    if (!entry.icon.isNull()) {
        if (!entry.icon.name().isEmpty())
            map.insert(QStringLiteral("icon-name"), entry.icon.name());
        map.insert(QStringLiteral("icon-data"), iconData(entry.icon));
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

DBusMenuLayoutItem layout(int id, const QVariantMap& entryProperties,
                          const QList<StatusNotifierItem::MenuEntry>& children, int depth, const QStringList& names,
                          const IconData& iconData)
{
    DBusMenuLayoutItem item{.id = id, .properties = only(entryProperties, names)};
    if (depth == 0)
        return item;
    for (const StatusNotifierItem::MenuEntry& child : children)
        item.children.append(layout(child.id, properties(child, iconData), child.children,
                                    depth < 0 ? depth : depth - 1, names, iconData));
    return item;
}

QString statusName(StatusNotifierItem::Status status)
{
    return status == StatusNotifierItem::Status::needsAttention ? QStringLiteral("NeedsAttention")
                                                                : QStringLiteral("Active");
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
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(quorvane::StatusNotifierPixmaps AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(quorvane::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    StatusNotifierItemAdaptor(QObject* object, StatusNotifierItem& item) : QDBusAbstractAdaptor(object), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item.m_id; }
    QString title() const { return m_item.m_title; }
    QString status() const { return statusName(m_item.m_status); }
    int windowId() const { return 0; }
    QString none() const { return {}; }
    QString iconName() const { return m_item.m_icon.name(); }
    StatusNotifierPixmaps iconPixmap() const { return m_item.iconPixmaps(); }
    QString attentionIconName() const { return m_item.m_attentionIcon.name(); }
    // Drawn only while the item asks for attention: a host that reads every property at each
    // change would otherwise take the picture twice over for nothing.
    StatusNotifierPixmaps attentionIconPixmap() const
    {
        return m_item.m_status == StatusNotifierItem::Status::needsAttention ? m_item.attentionIconPixmaps()
                                                                             : noPixmaps();
    }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const
    {
        return {.iconName = iconName(), .pixmaps = {}, .title = m_item.m_title, .description = m_item.m_toolTip};
    }
    // Hosts that draw menus open it on any click; the others ask the program.
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    void ContextMenu(int x, int y) { m_item.requestMenu(QPoint(x, y)); }
    void Activate(int x, int y) { m_item.requestMenu(QPoint(x, y)); }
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
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   quorvane::DBusMenuLayoutItem& item)
    {
        const IconData iconData = [this](const QIcon& icon) { return m_item.iconData(icon); };
        if (parentId == 0) {
            item = layout(0, rootProperties(), m_item.m_entries, recursionDepth, propertyNames, iconData);
        } else if (const StatusNotifierItem::MenuEntry* entry = m_item.entry(parentId)) {
            item = layout(entry->id, properties(*entry, iconData), entry->children, recursionDepth, propertyNames,
                          iconData);
        } else {
            // An entry of a menu that has since been replaced: the host reads the new one.
            item = DBusMenuLayoutItem{.id = parentId};
        }
        return m_item.m_revision;
    }

    quorvane::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        const IconData iconData = [this](const QIcon& icon) { return m_item.iconData(icon); };
        DBusMenuItemList items;
        for (const int id : ids) {
            if (id == 0)
                items.append({0, only(rootProperties(), propertyNames)});
            else if (const StatusNotifierItem::MenuEntry* entry = m_item.entry(id))
                items.append({id, only(properties(*entry, iconData), propertyNames)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const StatusNotifierItem::MenuEntry* entry = m_item.entry(id);
        if (!entry && id != 0)
            return QDBusVariant(QVariant(QString()));
        const IconData iconData = [this](const QIcon& icon) { return m_item.iconData(icon); };
        return QDBusVariant((entry ? properties(*entry, iconData) : rootProperties()).value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { handleEvent(id, eventId); }

    QList<int> EventGroup(const quorvane::DBusMenuEventList& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events) {
            if (event.id != 0 && !m_item.entry(event.id))
                unknown.append(event.id);
            else
                handleEvent(event.id, event.eventId);
        }
        return unknown;
    }

    // Only the top menu is built on demand; the entries below it come with it.
    bool AboutToShow(int id) { return id == 0 && m_item.refreshMenuForHost(); }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        // However many times a group names the top menu, it is refreshed once.
        bool top = false;
        for (const int id : ids) {
            if (id == 0)
                top = true;
            else if (!m_item.entry(id))
                idErrors.append(id);
        }
        QList<int> updates;
        if (top && m_item.refreshMenuForHost())
            updates.append(0);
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
        // The top menu opened or closed in the host.
        if (id == 0 && (eventId == QLatin1String("opened") || eventId == QLatin1String("closed"))) {
            m_item.setMenuShownByHost(eventId == QLatin1String("opened"));
            return;
        }
        if (eventId != QLatin1String("clicked"))
            return;
        const StatusNotifierItem::MenuEntry* entry = m_item.entry(id);
        if (!entry || !entry->enabled || entry->separator || !entry->children.isEmpty())
            return;
        m_item.chooseEntry(id);
    }

    StatusNotifierItem& m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_id(std::move(id)), m_title(std::move(title))
{
    registerStatusNotifierWireTypes();
    static int items = 0;
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++items);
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
                m_reRegistrations = 0;
                m_registerAgain = false;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    m_bus.connect(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                  QStringLiteral("StatusNotifierItemUnregistered"), this, SLOT(watcherDroppedItem(QString)));
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::watcherDroppedItem(const QString& item)
{
    if (!namesStatusNotifierItem(item, m_serviceName, m_bus.baseService()))
        return;
    // A watcher may take the item and then lose it (a shell that failed to read it drops it
    // again), and the host shows nothing. The item asks again after a pause, a few times in a
    // row, then at a slow pace for as long as the losses go on: a watcher that keeps dropping it
    // at once is not kept busy with it, and one whose cause passes has it back without waiting
    // for the shell to restart. A loss after the item stayed listed a while is a passing one,
    // however many came before it.
    if (m_registered && m_listedFor.isValid() && std::chrono::milliseconds(m_listedFor.elapsed()) >= m_freshCountAfter)
        m_reRegistrations = 0;
    setRegistered(false);
    const bool quickly = m_reRegistrations < reRegistrationsInARow;
    if (quickly)
        ++m_reRegistrations;
    const std::chrono::milliseconds pause = quickly ? m_reRegistrationPace : m_slowReRegistrationPace;
    QTimer::singleShot(pause, this, [this, registration = m_registration] {
        if (registration == m_registration && !m_registered)
            registerWithWatcher();
    });
}

void StatusNotifierItem::registerWithWatcher()
{
    // One registration under way at a time. A call goes to whichever watcher owns the name when
    // it arrives, so one sent for a watcher that has since restarted reaches the new one; asking
    // that one again at the same time would give it the item twice at once, which a watcher may
    // take for two items and lose both. The next call waits for the answer to this one.
    if (m_registering) {
        m_registerAgain = true;
        return;
    }
    m_registering = true;
    m_registerAgain = false;
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // No watcher yet is the usual answer at login, not a fault: the item waits for one.
    call.setAutoStartService(false);
    const quint64 registration = ++m_registration;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(registrationTimeout.count())), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, registration](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        m_registering = false;
        if (registration != m_registration) {
            // The watcher went, or went and came back, while this call was under way: the one
            // there now is asked afresh.
            if (m_registerAgain)
                registerWithWatcher();
            return;
        }
        if (!answer->isError()) {
            m_retryDelay = 0;
            setRegistered(true);
            return;
        }
        // No watcher on the bus: the next one that takes the name is asked then.
        if (const QDBusError error = answer->error();
            error.type() == QDBusError::ServiceUnknown
            || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return;
        // A watcher takes its name on the bus before its object is there to answer, and a shell
        // still starting its tray may turn items away: asked in between it refuses. As long as
        // the same watcher owns the name the item asks again, from a quarter of a second, each
        // wait twice the last up to a longest wait, so that a tray that is ready late still
        // shows the item moments later, however late.
        m_retryDelay = m_retryDelay == 0 ? 250 : std::min<int>(m_retryDelay * 2, int(longestRegistrationRetry.count()));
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
    if (registered)
        m_listedFor.start();
    Q_EMIT registeredChanged(registered);
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    m_iconPixmaps.reset();
    if (m_itemAdaptor)
        Q_EMIT m_itemAdaptor->NewIcon();
}

void StatusNotifierItem::setAttentionIcon(const QIcon& icon)
{
    m_attentionIcon = icon;
    m_attentionIconPixmaps.reset();
    if (m_itemAdaptor)
        Q_EMIT m_itemAdaptor->NewAttentionIcon();
}

void StatusNotifierItem::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (!m_itemAdaptor)
        return;
    if (status == Status::needsAttention)
        Q_EMIT m_itemAdaptor->NewAttentionIcon();
    Q_EMIT m_itemAdaptor->NewStatus(statusName(status));
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    if (m_itemAdaptor)
        Q_EMIT m_itemAdaptor->NewToolTip();
}

void StatusNotifierItem::setMenu(QList<MenuEntry> entries)
{
    m_entries = std::move(entries);
    m_entryIndex.clear();
    const std::function<void(const QList<MenuEntry>&)> index = [&](const QList<MenuEntry>& list) {
        for (const MenuEntry& candidate : list) {
            m_entryIndex.insert(candidate.id, &candidate);
            index(candidate.children);
        }
    };
    index(std::as_const(m_entries));
    // The menu's images are drawn once for all hosts and all their calls; an image that is no
    // longer in the menu is let go.
    QHash<qint64, QByteArray> drawn;
    for (const MenuEntry* candidate : std::as_const(m_entryIndex))
        if (const auto found = m_iconData.constFind(candidate->icon.cacheKey()); found != m_iconData.cend())
            drawn.insert(found.key(), found.value());
    m_iconData = std::move(drawn);
    ++m_revision;
    if (m_menuAdaptor)
        Q_EMIT m_menuAdaptor->LayoutUpdated(m_revision, 0);
}

const StatusNotifierItem::MenuEntry* StatusNotifierItem::entry(int id) const
{
    return m_entryIndex.value(id, nullptr);
}

StatusNotifierPixmaps StatusNotifierItem::iconPixmaps() const
{
    if (!m_iconPixmaps)
        m_iconPixmaps = drawPixmaps(m_icon);
    return *m_iconPixmaps;
}

StatusNotifierPixmaps StatusNotifierItem::attentionIconPixmaps() const
{
    if (!m_attentionIconPixmaps)
        m_attentionIconPixmaps = m_attentionIcon.isNull() ? iconPixmaps() : drawPixmaps(m_attentionIcon);
    return *m_attentionIconPixmaps;
}

QByteArray StatusNotifierItem::iconData(const QIcon& icon) const
{
    auto found = m_iconData.find(icon.cacheKey());
    if (found == m_iconData.end())
        found = m_iconData.insert(icon.cacheKey(), drawPng(icon));
    return found.value();
}

bool StatusNotifierItem::refreshMenuForHost()
{
    // A host asks before each opening; a host that asks a thousand times a second gets the menu
    // of a moment ago, which the program's own changes keep current anyway.
    if (m_menuRefreshed.isValid() && !m_menuRefreshed.hasExpired(menuRefreshInterval.count()))
        return false;
    const quint32 before = m_revision;
    Q_EMIT menuAboutToOpen();
    m_menuRefreshed.start();
    return m_revision != before;
}

void StatusNotifierItem::setMenuShownByHost(bool shown)
{
    const bool closed = m_menuShownByHost && !shown;
    m_menuShownByHost = shown;
    if (closed)
        Q_EMIT menuClosedByHost();
}

void StatusNotifierItem::requestMenu(QPoint where)
{
    // Clicks that come faster than the program turns to them open the menu once, at the last
    // place asked.
    m_menuRequestPoint = where;
    if (m_menuRequestPending)
        return;
    m_menuRequestPending = true;
    QTimer::singleShot(0, this, [this] {
        m_menuRequestPending = false;
        Q_EMIT menuRequested(m_menuRequestPoint);
    });
}

void StatusNotifierItem::chooseEntry(int id)
{
    // After the answer to the host has gone out; an entry chosen again before that runs once.
    if (m_chosenEntries.contains(id))
        return;
    m_chosenEntries.append(id);
    if (m_chosenEntries.size() > 1)
        return;
    QTimer::singleShot(0, this, [this] {
        const QList<int> chosen = std::exchange(m_chosenEntries, {});
        QPointer<StatusNotifierItem> self(this);
        for (const int chosenId : chosen) {
            if (!self)
                return;
            Q_EMIT entryChosen(chosenId);
        }
    });
}

} // namespace quorvane

#include "StatusNotifierItem.moc"
