/*
 * Builds the settings window: a tab-bar section picker on top, one page below it and a quit bar at
 * the bottom. SettingsNavigation holds the selected section: the picker writes to it and the
 * section keys step through it. Its change signal, like the model's, calls redraw. Redraw shows
 * the recovery page while any store is unreadable, otherwise the selected section's page, and
 * rebuilds the page only when the page kind changes. placeQuit then puts the quit button in the
 * page's own bottom bar when it has one, or else in the window's bar.
 */
#include "windows/SettingsView.h"

#include "windows/SetupWidgets.h"

#include "windows/BottomBarHosting.h"
#include "windows/ButtonTitleRoom.h"
#include "windows/DesktopKeys.h"
#include "windows/ExclusionSettings.h"
#include "windows/FocusKeeper.h"
#include "windows/FocusRing.h"
#include "windows/GeneralSettings.h"
#include "windows/LaunchAtLoginControlling.h"
#include "windows/PersistenceRecoveryView.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsWindowModel.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"
#include "windows/WindowTasks.h"
#include "windows/WindowTeardown.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Until the calendars page is there, its section says so.
QWidget* calendarsStandIn(SettingsWindowModel&, LaunchAtLoginControlling&)
{
    // Made without a parent. redraw adopts it into the page area like every other page.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(WindowStyle::label(
        QCoreApplication::translate("SettingsView", "Calendar choices are not available in this version yet."), page));
    column->addStretch(1);
    return page;
}

} // namespace

SettingsView::SettingsView(SettingsWindowModel& model, LaunchAtLoginControlling& launchAtLogin,
                           SettingsNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(model), m_launchAtLogin(launchAtLogin), m_navigation(navigation),
      m_calendarsPage(calendarsStandIn)
{
    setMinimumSize(620, 480);
    new FocusRing(this);
    new ButtonTitleRoom(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_picker = makeSectionPicker();
    auto* pickerRow = new QVBoxLayout;
    // The style's layout margin is reused for both the picker row and the quit row.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    pickerRow->setContentsMargins(margin, margin, margin, margin);
    pickerRow->addWidget(m_picker, 0, Qt::AlignHCenter);
    stack->addLayout(pickerRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_pageArea = new QVBoxLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    // The page area takes all spare height, while the picker and the quit bar keep their natural
    // size.
    stack->addLayout(m_pageArea, 1);

    // Without a tray icon the windows are the only way to end the program.
    m_quitBar = new QWidget(this);
    auto* quitColumn = new QVBoxLayout(m_quitBar);
    quitColumn->setContentsMargins(0, 0, 0, 0);
    quitColumn->setSpacing(0);
    auto* quitDivider = new QFrame(m_quitBar);
    quitDivider->setFrameShape(QFrame::HLine);
    quitDivider->setFrameShadow(QFrame::Sunken);
    quitColumn->addWidget(quitDivider);
    auto* quitRow = new QHBoxLayout;
    quitRow->setContentsMargins(margin, margin, margin, margin);
    quitRow->addStretch(1);
    quitRow->addWidget(quitButton(m_quitBar));
    quitColumn->addLayout(quitRow);
    // Hidden until placeQuit decides whether a quit button is offered and where it goes.
    m_quitBar->hide();
    stack->addWidget(m_quitBar);

    connect(m_picker, &QTabBar::currentChanged, this, [this](int index) {
        // The tab's data holds the raw value set in makeSectionPicker. A section equal to the
        // current one is not set again, since setSelectedSection signals even for an equal value.
        if (const auto section = settingsSectionFromRawValue(m_picker->tabData(index).toString()))
            if (*section != m_navigation.selectedSection())
                m_navigation.setSelectedSection(*section);
    });
    // No page has a main button: Return runs the focused button and nothing else.
    new DesktopKeys(this, {});
    new ReadingOrderTabs(this);
    addSectionKeys();
    connect(&m_navigation, &SettingsNavigation::selectedSectionChanged, this, &SettingsView::redraw);
    connect(&m_model, &SettingsWindowModel::changed, this, &SettingsView::redraw);
    // The user may have changed the autostart entry in another program meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only while the window is visible, so activations while it is hidden trigger no refresh.
        if (state == Qt::ApplicationActive && isVisible())
            m_launchAtLogin.refresh();
    });
    redraw();
}

QTabBar* SettingsView::makeSectionPicker()
{
    auto* picker = new QTabBar(this);
    picker->setAccessibleName(tr("Settings section"));
    picker->setExpanding(false);
    picker->setDrawBase(false);
    picker->setDocumentMode(true);
    picker->setFocusPolicy(Qt::StrongFocus);
    SetupWidgets::makeSelectionReadable(picker);
    // The windows' own gear, calendar and crossed-out bell unless the theme has all three.
    QList<SetupWidgets::RowSymbol> symbols;
    for (const SettingsSection section : allSettingsSections) {
        const QString bundled = section == SettingsSection::general     ? QStringLiteral("gearshape")
                                : section == SettingsSection::calendars ? QStringLiteral("calendar")
                                                                        : QStringLiteral("bell-slash");
        symbols.append({symbolName(section), bundled});
    }
    const QList<QIcon> icons = SetupWidgets::symbolRow(symbols, SetupWidgets::symbolColor(this));
    for (const SettingsSection section : allSettingsSections) {
        // count() before adding equals the new tab's index. That matches the icon's position
        // because both loops walk allSettingsSections in the same order.
        const int index = picker->addTab(icons.at(picker->count()), title(section));
        picker->setTabData(index, rawValue(section));
        picker->setTabToolTip(index, title(section));
    }
    return picker;
}

void SettingsView::addSectionKeys()
{
    const auto add = [this](const QList<QKeySequence>& keys, int step) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        // WindowShortcut makes the keys work wherever the focus is in this window, including
        // inside a page.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { showNeighbourSection(step); });
    };
    add({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // The display server makes Shift+Tab a key of its own (Backtab), which the toolkit matches
    // both as Ctrl+Shift+Tab and as Ctrl+Backtab, never as Ctrl+Shift+Backtab. One of the two
    // alone: both would make the press ambiguous, and an ambiguous shortcut does nothing.
    add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, -1);
}

void SettingsView::showNeighbourSection(int step)
{
    const auto count = allSettingsSections.size();
    const auto at = allSettingsSections.indexOf(m_navigation.selectedSection());
    const QPointer<QWidget> page = m_page;
    QWidget* focused = QApplication::focusWidget();
    // The old page is only scheduled for deletion, so this pointer can still be compared with the
    // new page afterwards. While the recovery page stands for every section, the page is not
    // replaced and the focus stays where it was.
    const bool focusInPage = !focused || (page && page->isAncestorOf(focused));
    // Example with three sections: from general (0), a step of -1 gives (0 - 1 + 3) % 3 = 2, which
    // is exclusions. From exclusions, a step of 1 gives 0. The assignment redraws at once.
    m_navigation.setSelectedSection(allSettingsSections.at((at + step + count) % count));
    // The keyboard was on a page that is gone: it goes to the section picker, which shows where
    // the window now is.
    if (focusInPage && m_page != page)
        m_picker->setFocus(Qt::ShortcutFocusReason);
}

void SettingsView::setPageMaker(SettingsPage page, PageMaker maker)
{
    // Only the calendars maker is kept. For any page kind, a page of that kind now on screen is
    // thrown away so that redraw builds it anew.
    if (page == SettingsPage::calendars)
        m_calendarsPage = std::move(maker);
    if (m_shownPage == page && m_page) {
        m_page->hide();
        m_page->deleteLater();
        m_page.clear();
        // The page's quit button goes with the page, and placeQuit makes it again.
        m_pageQuit.clear();
    }
    redraw();
}

void SettingsView::setBackgroundPresence(BackgroundPresence presence)
{
    m_presence = std::move(presence);
    placeQuit();
}

QPushButton* SettingsView::quitButton(QWidget* parent)
{
    auto* quit = new QPushButton(tr("Quit Quorvane"), parent);
    quit->setAutoDefault(false);
    FocusKeeper::neverStandIn(quit);
    connect(quit, &QPushButton::clicked, this, [this] {
        // With no quit callback set, the button does nothing.
        if (m_presence.quit)
            m_presence.quit();
    });
    return quit;
}

void SettingsView::placeQuit()
{
    const bool offered = m_presence.offersQuit();
    auto* pageBar = dynamic_cast<BottomBarHosting*>(m_page.data());
    // The button is added to a page's bottom bar once per page. m_pageQuit is cleared whenever the
    // page is replaced.
    if (offered && pageBar && pageBar->bottomBar() && !m_pageQuit) {
        m_pageQuit = quitButton(m_page);
        pageBar->bottomBar()->addWidget(m_pageQuit);
    }
    if (m_pageQuit)
        m_pageQuit->setVisible(offered);
    // Example: if quit is offered and the page has a bottom bar, the page's button shows and the
    // window bar hides. A page without a bottom bar shows the window bar instead, and when quit is
    // not offered, both hide.
    m_quitBar->setVisible(offered && !m_pageQuit);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeQuit();
    // Once each time the window comes on screen; what it finds arrives through the model.
    if (!event->spontaneous())
        runDetached(m_model.refresh());
}

QWidget* SettingsView::makePage(SettingsPage page)
{
    switch (page) {
    case SettingsPage::recovery:
        // Pages are created without a parent. redraw gives them this view as parent.
        return new PersistenceRecoveryView(m_model);
    case SettingsPage::general:
        return new GeneralSettings(m_model, m_launchAtLogin);
    case SettingsPage::calendars:
        return m_calendarsPage(m_model, m_launchAtLogin);
    case SettingsPage::exclusions:
        break;
    }
    return new ExclusionSettings(m_model);
}

void SettingsView::redraw()
{
    if (WindowTeardown::isUnderway(this))
        return;
    const SettingsSection section = m_navigation.selectedSection();
    {
        const QSignalBlocker blocker(m_picker);
        // Signals are blocked so that moving the picker here does not come back through
        // currentChanged into the navigation.
        m_picker->setCurrentIndex(static_cast<int>(allSettingsSections.indexOf(section)));
    }
    const SettingsPage page = settingsPage(!m_model.unreadableStoredDataComponents().isEmpty(), section);
    // The same page kind keeps its widget and that widget's state. Only a change of kind rebuilds.
    if (m_page && page == m_shownPage)
        return;
    // A page keeps its own state (an open confirmation) only while it is shown.
    if (m_page) {
        m_page->hide();
        // Hidden at once but deleted only when control returns to the event loop, so code still
        // running inside the old page finishes on a live widget.
        m_page->deleteLater();
    }
    m_pageQuit.clear();
    m_shownPage = page;
    m_page = makePage(page);
    m_page->setParent(this);
    m_pageArea->addWidget(m_page);
    m_page->show();
    // The new page may have a bottom bar, so placeQuit runs again to place the quit button in it
    // or in the window's bar.
    placeQuit();
}

} // namespace quorvane
