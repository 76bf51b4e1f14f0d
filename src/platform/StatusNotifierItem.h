#pragma once

#include "platform/StatusNotifierWire.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvane {

class StatusNotifierItemAdaptor;
class StatusNotifierMenuAdaptor;

// The program's tray item as the freedesktop StatusNotifierItem, with its menu spoken as a
// D-Bus menu (com.canonical.dbusmenu), for the tray hosts of current desktops (KDE Plasma, GNOME
// with the AppIndicator extension, swaybar, Waybar). The item follows the host's watcher
// (org.kde.StatusNotifierWatcher): whenever one appears on the bus, also long after the program
// started (the desktop's shell starting after the program at login), the item registers with it.
// The menu is plain data; the host draws it and reports the chosen entry by its identifier.
// Main thread only.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    struct MenuEntry {
        // Unique within the item's life, so that a host holding an older menu cannot choose an
        // entry of a newer one by mistake.
        int id = 0;
        bool separator = false;
        QString title;
        // Read by assistive technologies: the whole title of an entry whose title is cut.
        QString accessibleDescription;
        bool enabled = true;
        QKeySequence shortcut;
        QIcon icon;
        QList<MenuEntry> children;
    };

    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    // Hosts that ask again within this time get the menu they were given.
    static constexpr std::chrono::milliseconds menuRefreshInterval{100};
    // How long a watcher has to answer a registration before the item counts it as refused.
    static constexpr std::chrono::milliseconds registrationTimeout{10000};
    // The longest wait before asking a watcher that refused again.
    static constexpr std::chrono::milliseconds longestRegistrationRetry{2000};
    // How long the item waits before registering again with a watcher that took it and then
    // dropped it, and how many such losses in a row it answers so.
    static constexpr std::chrono::milliseconds reRegistrationPace{2000};
    static constexpr int reRegistrationsInARow = 5;
    // After that many, the wait before each further registration: a watcher that kept dropping
    // the item for a passing cause (a shell extension reloading, a theme still loading) has it
    // back within a minute of the cause passing, and one that never takes it is asked seldom.
    static constexpr std::chrono::milliseconds slowReRegistrationPace{60000};
    // A loss after the item stayed listed this long is no part of a row: a shell that loses its
    // items now and then over a long session has the item back every time.
    static constexpr std::chrono::seconds listedLongEnoughForAFreshCount{60};

    // `id` names the program to the host (its application identifier).
    StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Takes the item's name on the bus, puts the item and its menu there and begins to follow the
    // watcher. False when the bus refused (no session bus, the name taken).
    bool start();

    // Active: the item as usual. NeedsAttention: something wants the user's eye; hosts show the
    // attention icon in place of the icon, some with a highlight of their own.
    enum class Status { active, needsAttention };

    void setIcon(const QIcon& icon);
    void setAttentionIcon(const QIcon& icon);
    void setStatus(Status status);
    // The text under the item's title in its tooltip; empty: the title alone.
    void setToolTip(const QString& text);
    Status status() const { return m_status; }
    // Replaces the whole menu; a host that shows it is told to read it again.
    void setMenu(QList<MenuEntry> entries);

    // Replace the waits before registering again with a watcher that dropped the item: the one
    // after each of the first losses in a row, and the one after each loss beyond them.
    void setReRegistrationPace(std::chrono::milliseconds pace) { m_reRegistrationPace = pace; }
    void setSlowReRegistrationPace(std::chrono::milliseconds pace) { m_slowReRegistrationPace = pace; }
    // Replaces how long the item stays listed before a loss starts a fresh count.
    void setListedLongEnoughForAFreshCount(std::chrono::milliseconds span) { m_freshCountAfter = span; }

    // Whether a watcher has taken the item, so that a tray host shows it.
    bool isRegistered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }
    quint32 menuRevision() const { return m_revision; }
    // Whether a host shows the menu now, as far as it tells (the menu's "opened" and "closed"
    // events; hosts that send none leave it false).
    bool isMenuShownByHost() const { return m_menuShownByHost; }

Q_SIGNALS:
    void registeredChanged(bool registered);
    // A host is about to show the menu: the menu may be refreshed now (setMenu). Hosts that ask
    // again within the refresh interval are not passed on.
    void menuAboutToOpen();
    // A host that showed the menu has closed it.
    void menuClosedByHost();
    // The user chose a menu entry in the host's menu.
    void entryChosen(int id);
    // The user clicked the item in a host that leaves the menu to the program (primary click,
    // or a context-menu request of a host that draws no menus), at this point of the desktop.
    // Requests that come before the program turns to them are passed on as one.
    void menuRequested(QPoint where);

private Q_SLOTS:
    // The watcher announced that an item is no longer listed.
    void watcherDroppedItem(const QString& item);

private:
    friend class StatusNotifierItemAdaptor;
    friend class StatusNotifierMenuAdaptor;

    void registerWithWatcher();
    void setRegistered(bool registered);
    const MenuEntry* entry(int id) const;
    StatusNotifierPixmaps iconPixmaps() const;
    StatusNotifierPixmaps attentionIconPixmaps() const;
    // An entry's image as PNG, drawn once per image.
    QByteArray iconData(const QIcon& icon) const;
    // Lets the program refresh the menu before a host shows it; true when the menu changed.
    bool refreshMenuForHost();
    void requestMenu(QPoint where);
    void chooseEntry(int id);
    void setMenuShownByHost(bool shown);

    QDBusConnection m_bus;
    QString m_id;
    QString m_title;
    QString m_serviceName;
    QIcon m_icon;
    QIcon m_attentionIcon;
    Status m_status = Status::active;
    QString m_toolTip;
    QList<MenuEntry> m_entries;
    QHash<int, const MenuEntry*> m_entryIndex;
    mutable std::optional<StatusNotifierPixmaps> m_iconPixmaps;
    mutable std::optional<StatusNotifierPixmaps> m_attentionIconPixmaps;
    mutable QHash<qint64, QByteArray> m_iconData;
    QElapsedTimer m_menuRefreshed;
    QPoint m_menuRequestPoint;
    bool m_menuRequestPending = false;
    bool m_menuShownByHost = false;
    QList<int> m_chosenEntries;
    quint32 m_revision = 1;
    bool m_started = false;
    bool m_registered = false;
    // Answers to registrations sent to a watcher that has since gone are ignored.
    quint64 m_registration = 0;
    // The wait before asking a watcher that refused again, in milliseconds; 0 before a refusal.
    int m_retryDelay = 0;
    // Registrations again after losses that followed each other closely, and the wait before each.
    int m_reRegistrations = 0;
    std::chrono::milliseconds m_reRegistrationPace = reRegistrationPace;
    std::chrono::milliseconds m_slowReRegistrationPace = slowReRegistrationPace;
    std::chrono::milliseconds m_freshCountAfter = listedLongEnoughForAFreshCount;
    // Since the watcher last took the item.
    QElapsedTimer m_listedFor;
    // A registration call is under way; another is wanted once it is answered.
    bool m_registering = false;
    bool m_registerAgain = false;
    QObject* m_itemObject = nullptr;
    QObject* m_menuObject = nullptr;
    StatusNotifierItemAdaptor* m_itemAdaptor = nullptr;
    StatusNotifierMenuAdaptor* m_menuAdaptor = nullptr;
};

} // namespace quorvane
