#include "app/StatusItemController.h"

#include "app/StatusMenuStyle.h"
#include "app/StatusMenuSymbols.h"
#include "app/TrayAttentionIcon.h"
#include "platform/DesktopNotifications.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayHosts.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace quorvane {

namespace {

// The program's own icon, built into the program.
const QString programIconResource = QStringLiteral(":/quorvane/com.zentrel.Quorvane.svg");
const QString programId = QStringLiteral("com.zentrel.Quorvane");

// A title as a Qt menu is to draw it: a lone ampersand would mark a mnemonic and vanish, so every
// one is doubled (meeting titles and addresses carry them: "R&D", "?a=1&b=2").
QString drawnLiterally(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The longest title a StatusNotifier host is given to draw: hosts draw a menu as wide as its
// longest label, whatever the screen. A longer one is cut, and the host is given it whole as the
// entry's accessible description.
constexpr qsizetype hostTitleLength = 80;

// The title as written, from the text a Qt menu draws: "&&" is an ampersand, a lone one a mark.
QString writtenTitle(const QString& text)
{
    QString title;
    title.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size())
            break;
        title += text[i];
    }
    return title;
}

} // namespace

StatusItemController::StatusItemController(Connections connections, bool showTrayIcon, QObject* parent)
    : QObject(parent), m_connections(std::move(connections)), m_style(new StatusMenuStyle),
      m_menu(std::make_unique<QMenu>())
{
    m_style->setParent(this);
    m_menu->setStyle(m_style);
    m_menu->setToolTipsVisible(true);
    m_menu->installEventFilter(this);
    // An opening menu always shows the current state.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::menuOpening);
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] { m_menuAnchor = QRect(); });
    rebuildMenu();
    if (!showTrayIcon)
        return;

    // The item for StatusNotifier hosts, spoken by the program itself, so that it follows the
    // watcher wherever and whenever one appears. Qt's own tray icon is the XEmbed one: Qt decides
    // once per process whether it speaks StatusNotifierItem instead, so it is made only while no
    // watcher is there, and hidden while a watcher shows this item.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const bool watcherAtStart =
        bus.isConnected() && bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
    m_statusNotifier =
        new StatusNotifierItem(bus, QStringLiteral("com.zentrel.Quorvane"), QStringLiteral("Quorvane"), this);
    m_statusNotifier->setIcon(icon(QStringLiteral("calendar.badge.clock")));
    m_statusNotifier->setAttentionIcon(trayAttentionIcon(icon(QStringLiteral("calendar.badge.clock"))));
    connect(m_statusNotifier, &StatusNotifierItem::registeredChanged, this, &StatusItemController::followTrayHosts);
    connect(m_statusNotifier, &StatusNotifierItem::menuAboutToOpen, this, &StatusItemController::menuOpening);
    connect(m_statusNotifier, &StatusNotifierItem::entryChosen, this, [this](int id) {
        if (const QPointer<QAction> action = m_entryActions.value(id); action && action->isEnabled())
            action->trigger();
    });
    connect(m_statusNotifier, &StatusNotifierItem::menuRequested, this,
            [this](QPoint where) { popUpMenu(QRect(where, QSize(1, 1))); });
    m_statusNotifier->start();
    publishMenu();
    if (!watcherAtStart)
        followTrayHosts();
    if (!m_connections.announceFailure)
        announceByNotification(bus);
}

void StatusItemController::announceByNotification(const QDBusConnection& bus)
{
    // A notice shows whichever tray draws the menu, and the menu's own host may close it.
    m_notifications = new DesktopNotifications(bus, QStringLiteral("Quorvane"), programId, this);
    m_connections.announceFailure = [notifications = m_notifications](const StatusMenuFailure& failure,
                                                                      std::function<void(bool)> told) {
        DesktopNotifications::Notice notice{
            .summary = QStringLiteral("Quorvane"), .body = failure.text, .bodyWithoutButtons = {}, .actions = {}};
        if (failure.address) {
            notice.actions.append({.label = QCoreApplication::translate("StatusMenu", "Copy Address"),
                                   .run = [address = failure.address->toString()] { copyAddress(address); }});
            // A service that shows no buttons drops the copy button: the text says where else
            // the address is.
            notice.bodyWithoutButtons =
                failure.text + QLatin1Char('\n')
                + QCoreApplication::translate("StatusMenu", "The address can be copied from the Quorvane menu in the "
                                                            "tray.");
        }
        notifications->show(std::move(notice), std::move(told));
    };
}

StatusItemController::Outcome StatusItemController::nothingFailed()
{
    co_return std::nullopt;
}

QCoro::Task<void> StatusItemController::tellOutcome(QPointer<StatusItemController> self, Outcome outcome)
{
    const std::optional<StatusMenuFailure> failure = co_await std::move(outcome);
    if (self && failure && !failure->text.isEmpty())
        self->announce(*failure);
}

void StatusItemController::announce(const StatusMenuFailure& failure)
{
    const QPointer<StatusItemController> self(this);
    // Where no notice could tell it, the item asks for attention, and the menu shows the failure
    // on top once the user opens it. The menu never opens by itself: it would take the keyboard
    // and the pointer from whatever the user is doing, the full-screen alert included.
    const auto askUnlessTold = [self, failure](bool told) {
        if (self && !told)
            self->askForAttention(failure);
    };
    if (m_connections.announceFailure)
        m_connections.announceFailure(failure, askUnlessTold);
    else
        askUnlessTold(false);
}

void StatusItemController::askForAttention(const StatusMenuFailure& failure)
{
    // A failure the menu no longer shows (another has taken its place meanwhile) is not asked for.
    const StatusMenuState state = m_connections.state();
    if (state.errorLine != failure.text)
        return;
    // An open menu shows it on top, grown by it as it came: the user has seen it there, and a
    // call for attention would outlast the menu for a failure already seen.
    if (isMenuShown()) {
        rebuildMenu();
        return;
    }
    m_attention = failure;
    showAttention();
}

bool StatusItemController::isMenuShown() const
{
    return m_menu->isVisible() || (m_statusNotifier && m_statusNotifier->isMenuShownByHost());
}

void StatusItemController::endAttention()
{
    if (!m_attention)
        return;
    m_attention.reset();
    showAttention();
}

void StatusItemController::menuOpening()
{
    endAttention();
    rebuildMenu();
    // Held to the width of the screen it opens on, also where the tray host places it itself.
    const QScreen* screen = m_menuAnchor.isValid() ? QGuiApplication::screenAt(m_menuAnchor.center())
                                                   : QGuiApplication::screenAt(QCursor::pos());
    if (screen)
        fitMenuWidth(screen->availableGeometry());
}

void StatusItemController::showAttention()
{
    const QString programIconName = QStringLiteral("calendar.badge.clock");
    const QString toolTip = m_attention ? QStringLiteral("Quorvane\n") + m_attention->text : QStringLiteral("Quorvane");
    if (m_statusNotifier) {
        m_statusNotifier->setStatus(m_attention ? StatusNotifierItem::Status::needsAttention
                                                : StatusNotifierItem::Status::active);
        m_statusNotifier->setToolTip(m_attention ? m_attention->text : QString());
    }
    if (m_trayIcon) {
        m_trayIcon->setIcon(m_attention ? trayAttentionIcon(icon(programIconName)) : icon(programIconName));
        m_trayIcon->setToolTip(toolTip);
    }
}

void StatusItemController::copyAddress(const QString& address)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(address, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(address, QClipboard::Selection);
}

void StatusItemController::runCommand(StatusMenuCommand command, const std::optional<MeetingOccurrence>& meeting,
                                      const QString& address)
{
    if (command == StatusMenuCommand::copyAddress) {
        copyAddress(address);
        return;
    }
    tellOutcome(QPointer<StatusItemController>(this), m_connections.perform(command, meeting));
}

StatusItemController::~StatusItemController()
{
    if (m_trayIcon)
        m_trayIcon->setContextMenu(nullptr);
}

void StatusItemController::followTrayHosts()
{
    const bool shownByWatcher = m_statusNotifier && m_statusNotifier->isRegistered();
    if (!shownByWatcher && !m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(this);
        m_trayIcon->setIcon(icon(QStringLiteral("calendar.badge.clock")));
        m_trayIcon->setToolTip(QStringLiteral("Quorvane"));
        m_trayIcon->setContextMenu(m_menu.get());
        // A left click opens the same menu, as the one item of a tray icon is expected to.
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                popUpMenu(m_trayIcon->geometry());
        });
    }
    if (m_trayIcon && m_attention)
        showAttention();
    if (m_trayIcon)
        m_trayIcon->setVisible(!shownByWatcher);
}

void StatusItemController::popUpMenu(const QRect& iconGeometry)
{
    // A menu that is open already stays where it is: a host that asks again and again opens it
    // once.
    if (m_menu->isVisible())
        return;
    // Beside the icon where the tray tells where that is, else at the pointer.
    const QScreen* screen = iconGeometry.isValid() && !iconGeometry.topLeft().isNull()
                                ? QGuiApplication::screenAt(iconGeometry.center())
                                : nullptr;
    if (!screen) {
        if (const QScreen* under = QGuiApplication::screenAt(QCursor::pos()))
            fitMenuWidth(under->availableGeometry());
        m_menu->popup(QCursor::pos());
        keepMenuOnScreen();
        return;
    }
    m_menu->ensurePolished();
    fitMenuWidth(screen->availableGeometry());
    m_menu->popup(menuPosition(iconGeometry, m_menu->sizeHint(), screen->availableGeometry()));
    // Placed for the size it had before it was brought up to date as it opened.
    m_menuAnchor = iconGeometry;
    keepMenuOnScreen();
}

void StatusItemController::keepMenuOnScreen()
{
    if (!m_menu->isVisible())
        return;
    const QRect anchor = m_menuAnchor;
    const QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : m_menu->screen();
    if (!screen)
        screen = m_menu->screen();
    fitMenuWidth(screen->availableGeometry());
    if (m_menu->size() != m_menu->sizeHint())
        m_menu->resize(m_menu->sizeHint());
    // An open menu takes the size of what it holds as soon as that changes; where it stands is
    // left to do.
    const QPoint place = placeOnScreen(anchor, m_menu->pos(), m_menu->size(), screen->availableGeometry());
    if (place != m_menu->pos())
        m_menu->move(place);
}

QIcon StatusItemController::icon(const QString& symbol)
{
    // The tray shows the program's own icon; the menu's items carry symbols of one style.
    if (symbol == QLatin1String("calendar.badge.clock"))
        return QIcon::fromTheme(QStringLiteral("com.zentrel.Quorvane"), QIcon(programIconResource));
    const QPalette palette = QGuiApplication::palette();
    return StatusMenuSymbols::icon(symbol, palette.color(QPalette::WindowText),
                                   palette.color(QPalette::HighlightedText));
}

QIcon StatusItemController::menuIcon(const QString& symbol)
{
    // The same image object from one rebuild to the next, so that it is drawn once, not on every
    // rebuild; a change of the palette's text colours or of the icon theme draws them anew.
    const QPalette palette = QGuiApplication::palette();
    const QString key = symbol + QLatin1Char('/') + palette.color(QPalette::WindowText).name() + QLatin1Char('/')
                        + palette.color(QPalette::HighlightedText).name() + QLatin1Char('/') + QIcon::themeName();
    auto found = m_icons.find(key);
    if (found == m_icons.end()) {
        if (m_icons.size() > 64)
            m_icons.clear();
        found = m_icons.insert(key, icon(symbol));
    }
    return found.value();
}

bool StatusItemController::isShownByTrayHost() const
{
    if (m_statusNotifier && m_statusNotifier->isRegistered())
        return true;
    return m_trayIcon && TrayHosts::hasXEmbedManager();
}

void StatusItemController::publishMenu()
{
    if (!m_statusNotifier)
        return;
    m_entryActions.clear();
    const std::function<QList<StatusNotifierItem::MenuEntry>(const QMenu*)> entries = [&](const QMenu* menu) {
        QList<StatusNotifierItem::MenuEntry> list;
        for (QAction* action : menu->actions()) {
            const int id = ++m_lastEntryId;
            m_entryActions.insert(id, action);
            const QString title = writtenTitle(action->text());
            const bool cut = title.size() > hostTitleLength;
            StatusNotifierItem::MenuEntry entry{.id = id,
                                                .separator = action->isSeparator(),
                                                .title = cut ? title.left(hostTitleLength - 1) + QChar(0x2026) : title,
                                                .accessibleDescription = cut ? title : QString(),
                                                .enabled = action->isEnabled(),
                                                .shortcut = action->shortcut(),
                                                .icon = action->icon()};
            if (const QMenu* submenu = action->menu())
                entry.children = entries(submenu);
            list.append(std::move(entry));
        }
        return list;
    };
    m_statusNotifier->setMenu(entries(m_menu.get()));
}

bool StatusItemController::eventFilter(QObject* watched, QEvent* event)
{
    // The menu's own shortcuts act while the menu is open, and only then: a tray menu belongs to
    // no window, so Qt's shortcut map never offers them to it.
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (QAction* action : m_menu->actions()) {
        if (action->shortcut().isEmpty() || !action->isEnabled() || !action->isVisible()
            || action->shortcut().matches(pressed) != QKeySequence::ExactMatch)
            continue;
        // The open menus close first, from the one that has the keyboard to the tray menu.
        for (QWidget* open = menu; open; open = open->parentWidget())
            if (auto* openMenu = qobject_cast<QMenu*>(open))
                openMenu->hide();
        action->trigger();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

int StatusItemController::menuWidthLimit(const QRect& screen)
{
    return std::max(1, screen.width() / 2);
}

void StatusItemController::fitMenuWidth(const QRect& screen)
{
    const int limit = menuWidthLimit(screen);
    const auto limitRows = [this](int rowLimit) {
        if (m_style->rowWidthLimit() == rowLimit)
            return;
        m_style->setRowWidthLimit(rowLimit);
        // The menu measures its rows again.
        QEvent changed(QEvent::StyleChange);
        QCoreApplication::sendEvent(m_menu.get(), &changed);
    };
    limitRows(0);
    if (m_menu->sizeHint().width() <= limit)
        return;
    // What the menu adds beside its rows (its frame, margins and shortcut column), measured with
    // rows of no width, is left out of the rows' limit.
    limitRows(1);
    const int besideRows = m_menu->sizeHint().width() - 1;
    limitRows(std::max(1, limit - besideRows));
}

QPoint StatusItemController::menuPosition(const QRect& iconGeometry, const QSize& menuSize, const QRect& screen)
{
    const auto clampX = [&](int x) {
        return std::max(screen.left(), std::min(x, screen.right() + 1 - menuSize.width()));
    };
    const auto clampY = [&](int y) {
        return std::max(screen.top(), std::min(y, screen.bottom() + 1 - menuSize.height()));
    };
    // In a panel below, above, right or left of the available part: against that edge.
    if (iconGeometry.top() > screen.bottom())
        return {clampX(iconGeometry.left()), clampY(screen.bottom() + 1 - menuSize.height())};
    if (iconGeometry.bottom() < screen.top())
        return {clampX(iconGeometry.left()), clampY(screen.top())};
    if (iconGeometry.left() > screen.right())
        return {clampX(screen.right() + 1 - menuSize.width()), clampY(iconGeometry.top())};
    if (iconGeometry.right() < screen.left())
        return {clampX(screen.left()), clampY(iconGeometry.top())};
    const bool fitsBelow = iconGeometry.bottom() + 1 + menuSize.height() <= screen.bottom() + 1;
    const int y = fitsBelow ? iconGeometry.bottom() + 1 : iconGeometry.top() - menuSize.height();
    return {clampX(iconGeometry.left()), std::max(screen.top(), y)};
}

QPoint StatusItemController::placeOnScreen(const QRect& iconGeometry, QPoint current, const QSize& menuSize,
                                           const QRect& screen)
{
    if (iconGeometry.isValid())
        return menuPosition(iconGeometry, menuSize, screen);
    const int x = std::max(screen.left(), std::min(current.x(), screen.right() + 1 - menuSize.width()));
    const int y = std::max(screen.top(), std::min(current.y(), screen.bottom() + 1 - menuSize.height()));
    return {x, y};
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
    const StatusMenuState state = m_connections.state();
    // The failure is over once the error line no longer says it.
    if (m_attention && state.errorLine != m_attention->text)
        endAttention();
    QList<StatusMenuItem> items =
        StatusMenuModel::build(state, m_connections.now(), QLocale(), QTimeZone::systemTimeZone());
    StatusMenuModel::lineUpMeetingTitles(items, m_menu->fontMetrics());
    fill(m_menu.get(), items);
    for (QAction* action : previous) {
        m_menu->removeAction(action);
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == m_menu.get())
            submenu->deleteLater();
        if (action->parent() == m_menu.get())
            action->deleteLater();
    }
    keepMenuOnScreen();
    publishMenu();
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
            auto* submenu = new QMenu(drawnLiterally(item.title), menu);
            submenu->installEventFilter(this);
            fill(submenu, item.submenu);
            action = menu->addMenu(submenu);
        } else {
            action = menu->addAction(drawnLiterally(item.title));
        }
        action->setEnabled(item.enabled);
        // A row the menu may cut at its end (a meeting's title, a failure) shows it whole in
        // its tooltip; its accessible name is its whole text.
        if (!item.startTime.isEmpty() || item.title.size() > hostTitleLength / 2)
            action->setToolTip(Qt::convertFromPlainText(item.title, Qt::WhiteSpaceNormal));
        if (!item.icon.isEmpty())
            action->setIcon(menuIcon(item.icon));
        if (!item.shortcut.isEmpty())
            action->setShortcut(item.shortcut);
        if (item.action != StatusMenuCommand::none) {
            connect(action, &QAction::triggered, this,
                    [this, command = item.action, meeting = item.meeting, address = item.address] {
                        // Later, so the menu closes before the command runs.
                        QTimer::singleShot(
                            0, this, [this, command, meeting, address] { runCommand(command, meeting, address); });
                    });
        }
    }
}

} // namespace quorvane
