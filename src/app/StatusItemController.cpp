#include "app/StatusItemController.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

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
    // A left click opens the same menu, as the one item of a tray icon is expected to.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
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
    m_menu->clear();
    fill(m_menu.get(), StatusMenuModel::build(m_connections.state(), m_connections.now(), QLocale(), QTimeZone::systemTimeZone()));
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
