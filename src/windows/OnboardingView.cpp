/*
 * Draws the onboarding controller's state as widgets and sends the user's presses back to it. A
 * fixed header band (name, step title, step counter, an optional quit button) sits above a page
 * area whose content is thrown away and built again whenever `structureKey` changes; any other
 * redraw only refreshes enabled states, ticks and the selection count through `updateStates`. Each
 * `changed` signal from the controller runs `redraw`, which also queues `presentDialogs` to open
 * the direct-account sheet or the empty-selection question that the controller's flags ask for.
 * Page builders go through `button`, which records the default button, the buttons disabled while
 * working, and a name by which focus can be found again after a rebuild.
 */
#include "windows/OnboardingView.h"

#include "windows/ButtonTitleRoom.h"
#include "windows/CalendarSetupModel.h"
#include "windows/DesktopKeys.h"
#include "windows/FocusKeeper.h"
#include "windows/FocusRing.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/RemoteCalendarAccountsView.h"
#include "windows/SetupPalette.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowTeardown.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

using namespace SetupWidgets;
using WindowStyle::TextSize;

namespace {

// Scales the widget's own font. A font set in pixels reports a point size of -1, so the base falls
// back to 10 points; with factor 2.0 a 10-point font becomes 20 points.
QFont scaledFont(const QWidget* widget, qreal factor, QFont::Weight weight)
{
    QFont font = widget->font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * factor);
    font.setWeight(weight);
    return font;
}

// Twice the parent's point size, bold, wrapping; pages that want a smaller title override the font
// afterwards.
QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(scaledFont(parent, 2.0, QFont::Bold));
    return label;
}

// The introductory paragraph under a headline, 1.15 times the parent's size at normal weight.
QLabel* lead(const QString& text, QWidget* parent)
{
    QLabel* label = WindowStyle::label(text, parent);
    label->setFont(scaledFont(parent, 1.15, QFont::Normal));
    return label;
}

// Every page keeps its content, and its row of buttons at the bottom, this far from the column's
// edges, so that the buttons stay in place from one step to the next.
constexpr int pageMargin = 30;

// Lines much longer than at the window's smallest size are hard to follow: a wider window keeps
// its content at this width, centred.
constexpr int readableWidth = 760;

// A row as wide as the window with `content` in its middle, no wider than readableWidth.
QWidget* readableRow(QWidget* content, QWidget* parent)
{
    // `content` is reparented into the row and may expand up to readableWidth; the two empty
    // stretches on either side take the rest of a wider row, which keeps the content centred.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(row);
    content->setMaximumWidth(readableWidth);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    layout->addStretch(0);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return row;
}

// A layout cannot carry a maximum width itself, so it gets a holder widget that can.
QWidget* readableRow(QLayout* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setLayout(content);
    return readableRow(holder, parent);
}

// A sunken horizontal rule that separates the header from the pages and the calendar list from its
// buttons.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The controller is a child of the view and lives as long as it does. The page area gets all extra
// height (stretch 1), while the header and divider keep their natural heights.
OnboardingView::OnboardingView(CalendarSetupModel& model, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), m_controller(new OnboardingController(model, std::move(onFinish), this))
{
    setMinimumSize(680, 580);
    new FocusRing(this);
    new ButtonTitleRoom(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(divider(this));
    m_pageArea = new QVBoxLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_pageArea, 1);
    // The lambda reads m_defaultButton on every call, so the keys always reach the default button
    // of whichever page was last built, not the one present at construction.
    new DesktopKeys(this, [this] { return m_defaultButton.data(); });
    connect(m_controller, &OnboardingController::changed, this, &OnboardingView::redraw);
    // The first draw: m_structure is still empty, so the page is built and focus goes to its main
    // button.
    redraw();
}

// The subtitle and step counter start empty; `rebuildPage` fills them for each step.
QWidget* OnboardingView::header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(30, 20, 30, 20);
    row->setSpacing(14);
    row->addWidget(clockSymbol(40, header));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new QLabel(QStringLiteral("Quorvane"), header);
    name->setFont(scaledFont(header, 1.4, QFont::Bold));
    column->addWidget(name);
    m_subtitle = WindowStyle::label(QString(), header, TextSize::callout);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    m_stepCounter = WindowStyle::label(QString(), header, TextSize::caption);
    m_stepCounter->setWordWrap(false);
    row->addWidget(m_stepCounter, 0, Qt::AlignVCenter);
    // Without a tray icon the windows are the only way to end the program.
    m_quit = new QPushButton(tr("Quit Quorvane"), header);
    // Not auto-default, so Enter on the page never triggers quitting.
    m_quit->setAutoDefault(false);
    FocusKeeper::neverStandIn(m_quit);
    // Hidden until `rebuildPage` finds that the background presence offers quitting.
    m_quit->hide();
    connect(m_quit, &QPushButton::clicked, this, [this] {
        // The callback may be unset, so it is checked before the call.
        if (m_presence.quit)
            m_presence.quit();
    });
    row->addWidget(m_quit, 0, Qt::AlignVCenter);
    // The tinted band spans the window; its content stays with the page's.
    QWidget* band = readableRow(header, this);
    band->setObjectName(QStringLiteral("onboardingHeader"));
    band->setAttribute(Qt::WA_StyledBackground);
    const QColor surface = SetupPalette::surface();
    // The selector names only the band, so the faint tint (6% opacity of the surface colour) is
    // not inherited by the labels and button inside it.
    band->setStyleSheet(QStringLiteral("QWidget#onboardingHeader { background: rgba(%1, %2, %3, 0.06); }")
                            .arg(surface.red())
                            .arg(surface.green())
                            .arg(surface.blue()));
    return band;
}

// A fingerprint of everything that changes which widgets a page has; ticks, the working flag and
// the selection count are left out because `updateStates` sets them on the existing widgets.
QString OnboardingView::structureKey() const
{
    const CalendarSetupModel& model = m_controller->model();
    // The step comes first, so `redraw` can tell a step change from a redraw of the same page by
    // comparing only the first field.
    QStringList parts{QString::number(int(m_controller->step())),
                      QString::number(int(model.authorizationState())),
                      QString::number(model.hasUsableCalendarSource()),
                      QString::number(model.hasCompletedOnboarding()),
                      QString::number(m_controller->waitsForOnboardingFlag()),
                      model.pageErrorLine().value_or(QString()),
                      QString::number(model.pageErrorLine().has_value()),
                      QString::number(m_presence.offersQuit())};
    // The calendar list matters only on the calendars page; on other pages a change in calendars
    // causes no rebuild.
    if (m_controller->step() == OnboardingStep::calendars) {
        for (const CalendarGroup& group : model.calendarGroups()) {
            parts << group.sourceIdentifier << group.sourceTitle;
            for (const CalendarDescriptor& calendar : group.calendars)
                parts << calendar.identifier << calendar.title;
        }
    }
    // The unit separator (0x1f) is unlikely to occur in calendar titles, so fields cannot run into
    // one another.
    return parts.join(QChar(0x1f));
}

// Whether quitting is offered changes the header button and the complete page's text, and it is
// part of the structure key, so the redraw rebuilds the page.
void OnboardingView::setBackgroundPresence(BackgroundPresence presence)
{
    m_presence = std::move(presence);
    redraw();
}

// Called for every controller change; the rebuild, refocus and calendar preparation run only when
// needed, but states and dialogs are always checked.
void OnboardingView::redraw()
{
    // Nothing is drawn into a window that is being torn down.
    if (WindowTeardown::isUnderway(this))
        return;
    const QString key = structureKey();
    if (key != m_structure) {
        // On the first draw the old key is empty, so its first field ("") differs from any step
        // number and counts as a step change.
        const bool stepChanged = m_structure.section(QChar(0x1f), 0, 0) != key.section(QChar(0x1f), 0, 0);
        m_structure = key;
        rebuildPage();
        // Each page opens with the keyboard on its main button; a page drawn again keeps it
        // where the user left it (on the control of the same name).
        if (stepChanged)
            focusMainButton();
        // The page prepares the selection each time it comes into view.
        if (stepChanged && m_controller->step() == OnboardingStep::calendars)
            QTimer::singleShot(0, m_controller, &OnboardingController::prepareCalendarSelection);
    }
    updateStates();
    // Queued on every redraw; the guards in `presentDialogs` keep repeated calls from opening a
    // second sheet or question.
    QTimer::singleShot(0, this, &OnboardingView::presentDialogs);
}

void OnboardingView::rebuildPage()
{
    // Everything the previous page registered is dropped before the new page registers its own
    // buttons, toggles and links.
    clear(m_pageArea);
    m_workingButtons.clear();
    m_defaultButton.clear();
    m_toggles.clear();
    m_selectionLinks.clear();
    const OnboardingStep step = m_controller->step();
    m_subtitle->setText(OnboardingController::stepTitle(step));
    m_quit->setVisible(m_presence.offersQuit());
    const std::optional<int> number = OnboardingController::stepNumber(step);
    // Only the numbered steps show a counter; the complete page has none, so it hides.
    m_stepCounter->setVisible(number.has_value());
    if (number) {
        // "of 3" matches the three numbered steps: welcome, access and calendars.
        m_stepCounter->setText(tr("Step %1 of 3").arg(*number));
        m_stepCounter->setAccessibleName(tr("Setup step %1 of 3").arg(*number));
    }
    switch (step) {
    case OnboardingStep::welcome:
        m_pageArea->addWidget(readableRow(welcomePage(), this));
        break;
    case OnboardingStep::access:
        m_pageArea->addWidget(readableRow(accessPage(), this));
        break;
    // Its dividing line spans the window: the page centres its rows itself.
    case OnboardingStep::calendars:
        // Not wrapped in readableRow, so its divider can span the window.
        m_pageArea->addWidget(calendarsPage());
        break;
    case OnboardingStep::complete:
        m_pageArea->addWidget(readableRow(completePage(), this));
        break;
    }
}

void OnboardingView::updateStates()
{
    // The entries are guarded pointers, so a button already deleted with its page is skipped.
    for (const QPointer<QPushButton>& button : m_workingButtons) {
        if (button)
            button->setEnabled(!m_controller->isWorking());
    }
    // While the saved selection cannot be read the boxes stay empty and cannot be ticked.
    const bool waiting = m_controller->waitsForSavedSelection();
    for (const QPointer<QPushButton>& link : m_selectionLinks) {
        if (link)
            link->setEnabled(!waiting);
    }
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        if (it.value()) {
            // Without the blocker, setting the tick would emit `toggled` and call `setCalendar`
            // back into the controller, writing the shown value back as if the user had clicked.
            const QSignalBlocker blocker(it.value());
            it.value()->setChecked(m_controller->isCalendarSelected(it.key()));
            it.value()->setEnabled(!waiting);
        }
    }
    if (m_selectionCount) {
        // With 3 of 5 visible calendars ticked the text reads "3 of 5 selected"; while the saved
        // selection is unreadable the waiting text is shown instead.
        m_selectionCount->setText(waiting ? waitingForSavedChoiceText()
                                          : tr("%1 of %2 selected")
                                                .arg(m_controller->selectedCalendarIdentifiers().size())
                                                .arg(m_controller->visibleCalendarIdentifiers().size()));
    }
}

// Builds a page button and registers it with the view's bookkeeping; `operation` may be null when
// the caller connects the click itself.
QPushButton* OnboardingView::button(const QString& text, QWidget* parent, void (OnboardingController::*operation)(),
                                    bool prominent, bool disabledWhileWorking)
{
    auto* button = new QPushButton(text, parent);
    // Its name finds it again when the page is drawn anew.
    button->setObjectName(text);
    if (prominent) {
        // The prominent button becomes the page's default, the one Enter and DesktopKeys act on,
        // and the one focused when a page opens.
        makeDefault(button);
        m_defaultButton = button;
    } else {
        // Other buttons never become default merely by holding focus, so Enter keeps going to the
        // main button.
        button->setAutoDefault(false);
    }
    if (operation)
        connect(button, &QPushButton::clicked, m_controller, operation);
    // These are enabled or disabled on each `updateStates` by the controller's working flag.
    if (disabledWhileWorking)
        m_workingButtons << button;
    return button;
}

void OnboardingView::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system (for example restoring a minimised window)
    // and leaves focus alone.
    QWidget::showEvent(event);
    // Placing the view in its window took the focus away from the page.
    if (!event->spontaneous() && !isAncestorOf(window()->focusWidget()))
        focusMainButton();
}

// Does nothing on a page without a prominent button.
void OnboardingView::focusMainButton()
{
    // Before the window is active this names the widget that gets the keyboard once it is.
    if (m_defaultButton)
        m_defaultButton->setFocus(Qt::OtherFocusReason);
}

// One feature of the welcome card: a symbol beside a bold title and a smaller detail line.
QWidget* OnboardingView::featureRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The accent colour marks the feature symbols.
    auto* glyph = iconLabel(SetupWidgets::symbol(symbol, SetupPalette::accent()), 24, row);
    // Top-aligned, so the symbol stays beside the title when the detail wraps onto several lines.
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* heading = new QLabel(title, row);
    heading->setFont(WindowStyle::font(row, TextSize::body, QFont::DemiBold));
    column->addWidget(heading);
    column->addWidget(WindowStyle::label(detail, row, TextSize::callout));
    layout->addLayout(column, 1);
    return row;
}

QLabel* OnboardingView::flagWaitingNote(QWidget* page)
{
    // Whether setup was finished is read from the preferences file; the next page follows from it.
    QLabel* note = WindowStyle::label(waitingForSavedChoiceText(), page, TextSize::caption);
    // Right-aligned, so it sits just above the main button it delays.
    note->setAlignment(Qt::AlignRight);
    return note;
}

// Stacks headline, lead text, the feature card and the Continue button, with a stretch that keeps
// the button at the bottom.
QWidget* OnboardingView::welcomePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    layout->setSpacing(26);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(9);
    intro->addWidget(headline(tr("Never miss the start"), page));
    intro->addWidget(lead(tr("Quorvane takes over your active display just before an eligible event begins, then gets "
                             "out of the way when you dismiss, join, or snooze it."),
                          page));
    layout->addLayout(intro);

    auto* features = new QVBoxLayout;
    features->setContentsMargins(22, 22, 22, 22);
    features->setSpacing(18);
    features->addWidget(featureRow(QStringLiteral("calendar"), tr("Flexible calendar sources"),
                                   tr("Use calendars already in Desktop Calendar, then optionally connect Google "
                                      "Calendar or Outlook directly from Settings."),
                                   page));
    features->addWidget(featureRow(QStringLiteral("lock-shield"), tr("Private by design"),
                                   tr("There is no analytics service. Direct connections are read-only, use the "
                                      "provider's browser sign-in, and keep refresh tokens in the system keyring."),
                                   page));
    features->addWidget(featureRow(QStringLiteral("eye"), tr("Full access, read-only behavior"),
                                   tr("The desktop calendar service offers no read-only access to event details. "
                                      "Quorvane reads through the desktop's own calendar access but never creates, "
                                      "edits, or deletes events."),
                                   page));
    layout->addWidget(card(features, page, 16));
    layout->addStretch(1);
    // While the onboarding flag is unreadable, pressing Continue only waits; the note says why.
    if (m_controller->waitsForOnboardingFlag())
        layout->addWidget(flagWaitingNote(page));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Continue is not disabled while working; only the access and calendar actions are.
    QPushButton* next = button(tr("Continue"), page, &OnboardingController::continueFromWelcome, true);
    buttons->addWidget(next);
    layout->addLayout(buttons);
    return page;
}

// The access page: title with symbol, a status message for the current authorization state, the
// card of promises, an optional error, and the buttons chosen by the controller.
QWidget* OnboardingView::accessPage()
{
    const CalendarSetupModel& model = m_controller->model();
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    layout->setSpacing(24);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(9);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(iconLabel(symbol(QStringLiteral("calendar-plus"), symbolColor(page)), 32, page));
    QLabel* title = headline(tr("Connect your calendars"), page);
    // Replaces the headline's doubled size with 1.75 times, slightly smaller than the welcome
    // headline.
    title->setFont(scaledFont(page, 1.75, QFont::Bold));
    titleRow->addWidget(title, 1);
    intro->addLayout(titleRow);
    intro->addWidget(lead(OnboardingController::accessStatusMessage(model.authorizationState()), page));
    layout->addLayout(intro);

    layout->addWidget(accessPoints(page));
    // The error row appears only while the model has an error line; because the line is in the
    // structure key, its arrival or departure rebuilds the page.
    if (model.pageErrorLine())
        layout->addWidget(errorRow(*model.pageErrorLine(), page));
    layout->addStretch(1);
    if (m_controller->waitsForOnboardingFlag())
        layout->addWidget(flagWaitingNote(page));

    layout->addLayout(accessButtons(page));
    return page;
}

// Three fixed statements of what the program reads and does not do, each with a check mark.
QWidget* OnboardingView::accessPoints(QWidget* page)
{
    auto* points = new QVBoxLayout;
    points->setContentsMargins(20, 20, 20, 20);
    points->setSpacing(12);
    const QStringList texts = {
        tr("Reads calendar names, meeting times, attendee status, location, notes, and conferencing links."),
        tr("Does not modify Desktop Calendar or transmit those local event details."),
        tr("You can disconnect calendar accounts in the desktop's Online Accounts settings at any time."),
    };
    for (const QString& text : texts) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(iconLabel(symbol(QStringLiteral("checkmark-circle"), symbolColor(page)), 16, page), 0,
                       Qt::AlignTop);
        row->addWidget(WindowStyle::label(text, page, TextSize::callout, false), 1);
        points->addLayout(row);
    }
    return card(points, page, 16);
}

// Builds the access page's button row: the optional Back button, the direct-account button on the
// left, then the primary action on the right.
QBoxLayout* OnboardingView::accessButtons(QWidget* page)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_controller->showsAccessBack())
        buttons->addWidget(button(tr("Back"), page, &OnboardingController::backToWelcome));
    buttons->addWidget(button(tr("Connect Google or Outlook…"), page, nullptr));
    // The button just added is the layout's last item, so `itemAt(count - 1)` finds it; its click
    // only raises the controller's flag, and the sheet opens on the next `presentDialogs`.
    connect(static_cast<QPushButton*>(buttons->itemAt(buttons->count() - 1)->widget()), &QPushButton::clicked, this,
            [this] { m_controller->setShowsDirectAccountSetup(true); });
    buttons->addStretch(1);
    QPushButton* primary = nullptr;
    // Each of the four actions assigns `primary`. Allow and Check Again are disabled while
    // working; Resume and Choose Calendars are not.
    switch (m_controller->accessAction()) {
    case OnboardingController::AccessAction::allowAccess:
        primary = button(tr("Allow Calendar Access"), page, &OnboardingController::allowCalendarAccess, true, true);
        break;
    case OnboardingController::AccessAction::openSettingsAndCheckAgain:
        // Only when access has to be granted outside the program does a second button open the
        // settings before Check Again.
        buttons->addWidget(button(tr("Open Online Accounts"), page, &OnboardingController::openPrivacySettings));
        primary = button(tr("Check Again"), page, &OnboardingController::checkAccessAgain, true, true);
        break;
    case OnboardingController::AccessAction::resume:
        primary = button(tr("Resume"), page, &OnboardingController::continueAfterAccess, true);
        break;
    case OnboardingController::AccessAction::chooseCalendars:
        primary = button(tr("Choose Calendars"), page, &OnboardingController::continueAfterAccess, true);
        break;
    }
    buttons->addWidget(primary);
    return buttons;
}

// The calendars page: intro, then either the selection bar and list or the empty state, an
// optional error, and a bottom row under a full-width divider.
QWidget* OnboardingView::calendarsPage()
{
    const CalendarSetupModel& model = m_controller->model();
    // Copied once so the emptiness check and the list are built from the same groups.
    const QList<CalendarGroup> groups = model.calendarGroups();
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* intro = new QVBoxLayout;
    intro->setContentsMargins(30, 26, 30, 16);
    intro->setSpacing(8);
    QLabel* title = headline(tr("Choose calendars to monitor"), page);
    title->setFont(scaledFont(page, 1.75, QFont::Bold));
    intro->addWidget(title);
    intro->addWidget(
        WindowStyle::label(tr("Only timed events in checked calendars can trigger a full-screen alert. You "
                              "can change this later in Settings."),
                           page));
    layout->addWidget(readableRow(intro, page));

    // The selection bar and list appear only when there are groups; otherwise the empty state
    // takes the extra height.
    if (!groups.isEmpty()) {
        layout->addWidget(selectionBar(page));
        layout->addWidget(calendarList(groups, page), 1);
    } else {
        layout->addWidget(noCalendars(page), 1);
    }

    if (model.pageErrorLine()) {
        auto* errorBox = new QVBoxLayout;
        errorBox->setContentsMargins(30, 8, 30, 8);
        errorBox->addWidget(errorRow(*model.pageErrorLine(), page));
        layout->addWidget(readableRow(errorBox, page));
    }
    layout->addWidget(divider(page));
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // Below its dividing line; the buttons stand where those of the other pages do.
    bottom->setContentsMargins(pageMargin, 20, pageMargin, pageMargin);
    bottom->addWidget(button(tr("Back"), page, &OnboardingController::backToAccess));
    // Refresh and the finish button are disabled while the controller works; Back stays available.
    bottom->addWidget(button(tr("Refresh"), page, &OnboardingController::refreshCalendars, false, true));
    bottom->addStretch(1);
    // The finish button's title comes from the controller, so it can change with the state without
    // a separate button.
    QPushButton* finish = button(m_controller->finishTitle(), page, &OnboardingController::finishSetup, true, true);
    bottom->addWidget(finish);
    layout->addWidget(readableRow(bottom, page));
    return page;
}

// A row with the selection count on the left and Select All and Clear styled as links on the
// right.
QWidget* OnboardingView::selectionBar(QWidget* page)
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(30, 0, 30, 8);
    // Only created here; `updateStates` writes its text on every redraw.
    m_selectionCount = WindowStyle::label(QString(), page, TextSize::caption);
    bar->addWidget(m_selectionCount, 1);
    QPushButton* all = button(tr("Select All"), page, &OnboardingController::selectAllCalendars);
    QPushButton* none = button(tr("Clear"), page, &OnboardingController::clearCalendarSelection);
    for (QPushButton* link : {all, none}) {
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 6px; } "
                           "QPushButton:disabled { color: %2; }")
                .arg(WindowStyle::linkColor(this).name(), palette().color(QPalette::Disabled, QPalette::Text).name()));
        bar->addWidget(link);
        // Registered so `updateStates` can disable both links while the saved selection cannot be
        // read.
        m_selectionLinks << link;
    }
    return readableRow(bar, page);
}

// One heading per group and one checkbox per calendar inside a scrolling, rounded frame that is no
// taller than its list.
QWidget* OnboardingView::calendarList(const QList<CalendarGroup>& groups, QWidget* page)
{
    // The list scrolls inside its own rounded frame; the rest of the page stays put.
    QScrollArea* scroll = WindowStyle::scrollArea(page);
    auto* listHolder = new QWidget(scroll);
    auto* list = new QVBoxLayout(listHolder);
    list->setContentsMargins(14, 10, 14, 10);
    list->setSpacing(4);
    for (const CalendarGroup& group : groups) {
        // Adds extra space before every group except the first.
        if (list->count() > 0)
            list->addSpacing(8);
        list->addWidget(
            groupHeading(group.sourceTitle.isEmpty() ? tr("On This Computer") : group.sourceTitle, listHolder));
        for (const CalendarDescriptor& calendar : group.calendars) {
            QCheckBox* toggle = calendarToggle(calendar.title, listHolder);
            // The name carries the identifier, so the box can be found again when the page is
            // rebuilt.
            toggle->setObjectName(QStringLiteral("calendar:") + calendar.identifier);
            // Copied for the lambda, which may run long after the loop's descriptor is gone.
            const QString identifier = calendar.identifier;
            connect(toggle, &QCheckBox::toggled, this,
                    [this, identifier](bool on) { m_controller->setCalendar(identifier, on); });
            // Keyed by identifier for `updateStates`; a later box with the same identifier
            // replaces the earlier one in the map.
            m_toggles.insert(identifier, toggle);
            list->addWidget(toggle);
        }
    }
    list->addStretch(1);
    scroll->setWidget(listHolder);
    // The frame's fill shows through.
    listHolder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* framed = new QVBoxLayout;
    // Room for the rounded corners around the scroll bar.
    framed->setContentsMargins(1, 6, 4, 6);
    framed->addWidget(scroll);
    QFrame* frame = card(framed, page, 10);
    // As tall as the list where the window has the room, never taller.
    const QMargins around = framed->contentsMargins();
    // The cap is the list's preferred height plus the frame's top and bottom margins and 2 more; a
    // list of 300 pixels gives a frame of at most 314.
    frame->setMaximumHeight(listHolder->sizeHint().height() + around.top() + around.bottom() + 2);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(30, 0, 30, 8);
    listColumn->addWidget(frame, 1);
    // The empty stretch below takes any height the capped frame does not use, so the frame stays
    // at the top.
    listColumn->addStretch(0);
    return readableRow(listColumn, page);
}

// The empty state: a symbol, a title, a description and three actions, vertically centred by
// stretches above and below.
QWidget* OnboardingView::noCalendars(QWidget* page)
{
    auto* empty = new QVBoxLayout;
    empty->setContentsMargins(30, 0, 30, 0);
    empty->setSpacing(12);
    empty->addStretch(1);
    empty->addWidget(
        iconLabel(symbol(QStringLiteral("calendar-exclamation"), WindowStyle::secondaryColor(page)), 40, page), 0,
        Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(tr("No calendars found"), page);
    emptyTitle->setFont(WindowStyle::font(page, TextSize::title, QFont::DemiBold));
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    QLabel* description = WindowStyle::label(tr("Add an account or local calendar in Desktop Calendar, connect Google "
                                                "or Outlook directly, then refresh. You can also finish now and "
                                                "enable calendars later."),
                                             page);
    description->setAlignment(Qt::AlignHCenter);
    empty->addWidget(description);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(button(tr("Open Calendar"), page, &OnboardingController::openCalendarApp));
    QPushButton* direct = button(tr("Connect Google or Outlook…"), page, nullptr);
    connect(direct, &QPushButton::clicked, this, [this] { m_controller->setShowsDirectAccountSetup(true); });
    actions->addWidget(direct);
    QPushButton* refresh = button(tr("Refresh"), page, &OnboardingController::refreshCalendars, false, true);
    // Renamed so it does not share the name "Refresh" with the bottom row's button and focus can
    // find each of them again.
    refresh->setObjectName(QStringLiteral("refreshEmptyList"));
    actions->addWidget(refresh);
    actions->addStretch(1);
    empty->addLayout(actions);
    empty->addStretch(1);
    return readableRow(empty, page);
}

// The complete page: a large check mark, the controller's title, a note about where the program
// keeps running, and Done.
QWidget* OnboardingView::completePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    layout->setSpacing(24);
    layout->addStretch(1);
    QLabel* check = iconLabel(symbol(QStringLiteral("checkmark-circle-fill"), SetupPalette::accent()), 72, page);
    layout->addWidget(check, 0, Qt::AlignHCenter);
    QLabel* title = headline(m_controller->completeTitle(), page);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    // The text depends on whether a tray icon exists: without one, the program can be reached
    // again only from the applications list.
    QLabel* text = lead(m_presence.offersQuit()
                            ? tr("Quorvane is running in the background. Your desktop shows no tray icons: open "
                                 "Quorvane again from your applications to change its settings or to quit it.")
                            : tr("Quorvane is running in the system tray. Use the calendar-and-clock icon to see "
                                 "upcoming meetings, change settings, or quit."),
                        page);
    text->setAlignment(Qt::AlignHCenter);
    // Narrower than the page, so that the centred lines stay short.
    text->setContentsMargins(40, 0, 40, 0);
    layout->addWidget(text);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* done = button(tr("Done"), page, &OnboardingController::finish, true);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    return page;
}

// Opens the dialogs the controller's flags ask for; runs from the queued call in `redraw`, so
// never in the middle of a page rebuild.
void OnboardingView::presentDialogs()
{
    if (WindowTeardown::isUnderway(this))
        return;
    // m_sheet is checked first, so a sheet already open is not opened a second time.
    if (m_controller->showsDirectAccountSetup() && !m_sheet) {
        auto* sheet = new QDialog(window());
        m_sheet = sheet;
        // The sheet deletes itself when closed, which clears m_sheet, so a later request can open
        // a new sheet.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowTitle(tr("Connect a direct calendar account"));
        sheet->setFixedWidth(680);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        auto* title = new QLabel(tr("Connect a direct calendar account"), sheet);
        title->setFont(scaledFont(sheet, 1.4, QFont::Bold));
        layout->addWidget(title);
        layout->addWidget(WindowStyle::label(tr("Google and Outlook connections are read-only. Provider refresh tokens "
                                                "are stored in the system keyring."),
                                             sheet));
        layout->addWidget(new RemoteCalendarAccountsView(m_controller->model(), sheet,
                                                         RemoteCalendarAccountsView::Failures::toldHere));
        layout->addWidget(divider(sheet));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        auto* done = new QPushButton(tr("Done"), sheet);
        makeDefault(done);
        connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
        new DesktopKeys(sheet, [done = QPointer<QPushButton>(done)] { return done.data(); });
        new ReadingOrderTabs(sheet);
        row->addWidget(done);
        layout->addLayout(row);
        // Closing the sheet in any way clears the controller's flag; the resulting redraw then
        // finds the flag false and opens nothing.
        connect(sheet, &QDialog::finished, m_controller, [this] { m_controller->setShowsDirectAccountSetup(false); });
        // Opened window-modal without blocking, so this method returns at once and the view keeps
        // redrawing behind the sheet.
        sheet->open();
    }
    if (m_controller->showsEmptySelectionConfirmation() && !m_confirming) {
        // Set before opening, so redraws while the question is up do not ask again; the callback
        // clears it before reporting the answer.
        m_confirming = true;
        openConfirmation(QMessageBox::Question, tr("Finish without monitored calendars?"),
                         tr("No meetings will trigger an alert until you enable at least one calendar in Settings."),
                         tr("Finish Without Calendars"), QMessageBox::AcceptRole, this, [this](bool confirmed) {
                             m_confirming = false;
                             m_controller->finishEmptySelectionConfirmation(confirmed);
                         });
    }
}

} // namespace quorvane
