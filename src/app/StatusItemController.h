#pragma once

#include "app/StatusMenuModel.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QMenu;
class QPoint;
class QRect;
class QSize;
class QAction;
class QDBusConnection;
class QSystemTrayIcon;

namespace quorvane {

class DesktopNotifications;
class StatusMenuStyle;
class StatusNotifierItem;

// A failure the menu tells of: the error line, and the address it says did not open.
struct StatusMenuFailure {
    QString text;
    std::optional<QUrl> address;

    friend bool operator==(const StatusMenuFailure&, const StatusMenuFailure&) = default;
};

// The tray icon and its menu, the program's one permanent presence. The menu keeps no state of
// its own: it is rebuilt whole from the application's state when it is about to open and after
// every change of that state, so a command always acts on what the menu showed. Main thread only.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    // What a command of the menu came to: nothing, or the failure it met. The command's own
    // answer, so that only its own failure is told as its failure.
    using Outcome = QCoro::Task<std::optional<StatusMenuFailure>>;

    struct Connections {
        // The application's state as the menu shows it, read on every rebuild.
        std::function<StatusMenuState()> state;
        // Carries out a chosen command; meeting commands come with the meeting the menu showed.
        // A command that opens a window answers nothing: the window says what went wrong.
        std::function<Outcome(StatusMenuCommand, const std::optional<MeetingOccurrence>&)> perform;
        // The clock that decides which meetings are today.
        std::function<Date()> now;
        // Tells the user at once, away from the menu, that a command of the menu failed, with a
        // way to copy the address that did not open; calls back whether it could. Left empty,
        // a controller with a tray icon tells it by a desktop notification.
        std::function<void(const StatusMenuFailure&, std::function<void(bool told)>)> announceFailure;
    };

    // The answer of a command that met no failure.
    static Outcome nothingFailed();

    // `showTrayIcon` false leaves the icon hidden (tests without a tray). Otherwise the icon goes
    // to every tray host that appears: a StatusNotifier host on the session bus, else an XEmbed
    // tray on X11.
    explicit StatusItemController(Connections connections, bool showTrayIcon = true, QObject* parent = nullptr);
    ~StatusItemController() override;

    // The failure a command met that nothing else told (no notification service answered):
    // the item asks for attention with it until the user opens the menu, which shows it on top,
    // or the error line no longer says it. One that comes while the menu is open is seen there
    // and asks for nothing. The menu itself never opens unasked.
    std::optional<StatusMenuFailure> attentionFailure() const { return m_attention; }

    // Puts the address on the clipboard (and in the primary selection, where there is one).
    static void copyAddress(const QString& address);

    // A rebuild in a later turn of the loop, after the announced change has been applied; several
    // announcements in one turn give one rebuild.
    void scheduleMenuRebuild();
    void rebuildMenu();

    QMenu* menu() const { return m_menu.get(); }
    // The XEmbed tray icon, made while no StatusNotifier host shows the item.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    StatusNotifierItem* statusNotifierItem() const { return m_statusNotifier; }

    // Whether a tray host shows the icon now: a StatusNotifier host on the session bus, or an
    // XEmbed tray on X11.
    bool isShownByTrayHost() const;

    // The program's icon for the tray ("calendar.badge.clock"); for a symbol name of the menu
    // model, its symbol in the menu's one style (StatusMenuSymbols) and the palette's text colour.
    static QIcon icon(const QString& symbol);

    // Where the menu opened by a click on the icon goes, inside `screen` (its available part):
    // an icon in a panel outside that part (a panel that keeps its room) has the menu beside the
    // panel, at the edge of the part the panel borders, next to the icon; an icon inside it has
    // the menu just below it, or just above it when it would not fit below. Never over the icon
    // itself, which a tray host that keeps itself above other windows would otherwise draw over
    // the menu's corner, nor over the panel.
    static QPoint menuPosition(const QRect& iconGeometry, const QSize& menuSize, const QRect& screen);

    // The widest the menu is on a screen whose available part is `screen`: a share of it that
    // leaves the menu whole beside an icon at any edge.
    static int menuWidthLimit(const QRect& screen);

    // Opens the menu beside the icon at `iconGeometry`, as a click on the icon does; at the
    // pointer when the geometry is unknown (invalid or at the origin).
    void popUpMenu(const QRect& iconGeometry);

    // Where an open menu of `menuSize` goes so that it lies whole on `screen` (its available
    // part): beside the icon it was opened at, as above, when that is known (valid), else where it
    // stands (`current`), moved no more than it takes to come onto the screen.
    static QPoint placeOnScreen(const QRect& iconGeometry, QPoint current, const QSize& menuSize, const QRect& screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QMenu* menu, const QList<StatusMenuItem>& items);
    QIcon menuIcon(const QString& symbol);
    void followTrayHosts();
    // Holds the menu's rows to the width limit of `screen`; longer texts are cut at their end.
    void fitMenuWidth(const QRect& screen);
    // An open menu that has grown or shrunk (a line added as it opened) is placed again at its
    // new size, whole on its screen.
    void keepMenuOnScreen();
    void runCommand(StatusMenuCommand command, const std::optional<MeetingOccurrence>& meeting, const QString& address);
    static QCoro::Task<void> tellOutcome(QPointer<StatusItemController> self, Outcome outcome);
    void announceByNotification(const QDBusConnection& bus);
    void announce(const StatusMenuFailure& failure);
    void askForAttention(const StatusMenuFailure& failure);
    // The user opens the menu: it shows the failure on top, which ends the call for attention.
    void menuOpening();
    // Whether the menu is open now: the program's own, or a StatusNotifier host's that says so.
    bool isMenuShown() const;
    void endAttention();
    // Shows the attention state on the item as trays draw it: the StatusNotifier status with its
    // attention icon and tooltip, and the XEmbed icon's picture and tooltip.
    void showAttention();
    // Hands the menu as it now stands to the StatusNotifier item.
    void publishMenu();

    Connections m_connections;
    StatusMenuStyle* m_style = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    StatusNotifierItem* m_statusNotifier = nullptr;
    DesktopNotifications* m_notifications = nullptr;
    std::optional<StatusMenuFailure> m_attention;
    // The actions behind the entries of the menu last handed to the StatusNotifier item.
    QHash<int, QPointer<QAction>> m_entryActions;
    QHash<QString, QIcon> m_icons;
    // The icon the open menu was opened beside; invalid when it opened elsewhere or is closed.
    QRect m_menuAnchor;
    int m_lastEntryId = 0;
    bool m_rebuildPending = false;
};

} // namespace quorvane
