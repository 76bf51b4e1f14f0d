#include "app/StatusItemController.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <map>

namespace quorvane {

namespace {

// The program's own icon, built into the program.
const QString programIconResource = QStringLiteral(":/quorvane/com.zentrel.Quorvane.svg");

} // namespace

StatusItemController::StatusItemController(Connections connections, bool showTrayIcon, QObject* parent)
    : QObject(parent)
    , m_connections(std::move(connections))
    , m_menu(std::make_unique<QMenu>())
    , m_trayIcon(new QSystemTrayIcon(this))
{
    m_trayIcon->setIcon(icon(QStringLiteral("calendar.badge.clock")));
    m_trayIcon->setToolTip(QStringLiteral("Quorvane"));
    m_trayIcon->setContextMenu(m_menu.get());
    // An opening menu always shows the current state.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::rebuildMenu);
    // A left click opens the same menu, as the one item of a tray icon is expected to, beside
    // the icon where the tray tells where that is, else at the pointer.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        const QRect iconGeometry = m_trayIcon->geometry();
        const QScreen* screen = iconGeometry.isValid() ? QGuiApplication::screenAt(iconGeometry.center()) : nullptr;
        if (!screen) {
            m_menu->popup(QCursor::pos());
            return;
        }
        m_menu->ensurePolished();
        m_menu->popup(menuPosition(iconGeometry, m_menu->sizeHint(), screen->geometry()));
    });
    rebuildMenu();
    if (showTrayIcon)
        m_trayIcon->show();
}

StatusItemController::~StatusItemController()
{
    m_trayIcon->setContextMenu(nullptr);
}

QIcon StatusItemController::icon(const QString& symbol)
{
    static const std::map<QString, QString> themeNames = {
        {QStringLiteral("calendar.badge.exclamationmark"), QStringLiteral("dialog-warning")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("avatar-default")},
        {QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), QStringLiteral("view-refresh")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("video"), QStringLiteral("camera-web")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
    };
    if (symbol == QLatin1String("calendar.badge.clock") || symbol == QLatin1String("clock.badge.exclamationmark.fill"))
        return QIcon::fromTheme(QStringLiteral("com.zentrel.Quorvane"), QIcon(programIconResource));
    const auto found = themeNames.find(symbol);
    return found == themeNames.end() ? QIcon() : QIcon::fromTheme(found->second);
}

QPoint StatusItemController::menuPosition(const QRect& iconGeometry, const QSize& menuSize, const QRect& screen)
{
    const int x = std::max(screen.left(), std::min(iconGeometry.left(), screen.right() + 1 - menuSize.width()));
    const bool fitsBelow = iconGeometry.bottom() + 1 + menuSize.height() <= screen.bottom() + 1;
    const int y = fitsBelow ? iconGeometry.bottom() + 1 : iconGeometry.top() - menuSize.height();
    return {x, std::max(screen.top(), y)};
}

void StatusItemController::scheduleMenuRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] { rebuildMenu(); });
}

void StatusItemController::rebuildMenu()
{
    m_rebuildPending = false;
    // The new items go in before the old ones leave: an open menu that is emptied, even for a
    // moment, shrinks and closes under the user's pointer. The old items and their submenus are
    // deleted once control is back in the event loop, as one of them may be the sender of the
    // signal that led here.
    const QList<QAction*> previous = m_menu->actions();
    fill(m_menu.get(), StatusMenuModel::build(m_connections.state(), m_connections.now(), QLocale(), QTimeZone::systemTimeZone()));
    for (QAction* action : previous) {
        m_menu->removeAction(action);
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == m_menu.get())
            submenu->deleteLater();
        if (action->parent() == m_menu.get())
            action->deleteLater();
    }
}

void StatusItemController::fill(QMenu* menu, const QList<StatusMenuItem>& items)
{
    for (const StatusMenuItem& item : items) {
        if (item.kind == StatusMenuItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!item.submenu.isEmpty()) {
            // Owned by the menu, so clearing the menu removes it too.
            auto* submenu = new QMenu(item.title, menu);
            fill(submenu, item.submenu);
            action = menu->addMenu(submenu);
        } else {
            action = menu->addAction(item.title);
        }
        action->setEnabled(item.enabled);
        if (!item.icon.isEmpty())
            action->setIcon(icon(item.icon));
        if (!item.shortcut.isEmpty())
            action->setShortcut(item.shortcut);
        if (item.action != StatusMenuCommand::none) {
            const StatusMenuCommand command = item.action;
            const std::optional<MeetingOccurrence> meeting = item.meeting;
            connect(action, &QAction::triggered, this, [this, command, meeting] {
                // Later, so the menu closes before the command runs.
                QTimer::singleShot(0, this, [this, command, meeting] { m_connections.perform(command, meeting); });
            });
        }
    }
}

} // namespace quorvane
