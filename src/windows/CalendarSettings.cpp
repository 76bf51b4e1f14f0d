/*
 * Builds the Calendars settings page from the controller's view of the model and redraws it on
 * each change. The accounts view sits at the top of a readable column. Below it is a layout of
 * blocks: health banner, review banner, error row and calendar list. These blocks are torn down
 * and built anew only when a key of everything they show changes; otherwise a redraw only updates
 * the switches' checked and enabled states. The confirmation for removing incompatible data opens
 * from a zero-delay timer, and a flag keeps a second one from opening while the first is up.
 */
#include "windows/CalendarSettings.h"

#include "windows/CalendarSettingsController.h"
#include "windows/CalendarSetupModel.h"
#include "windows/FocusKeeper.h"
#include "windows/RemoteCalendarAccountsView.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowTeardown.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

using namespace SetupWidgets;
using WindowStyle::TextSize;

namespace {

// Makes a tinted frame and hands its column layout back through `content` for the caller to fill.
// The `QFrame#banner` selector keeps the tint on this frame alone rather than on the labels and
// buttons inside it.
QWidget* banner(const QColor& tint, QWidget* parent, QVBoxLayout** content, int spacing)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("banner"));
    QColor fill = tint;
    fill.setAlphaF(tint.alphaF());
    frame->setStyleSheet(QStringLiteral("QFrame#banner { background: rgba(%1, %2, %3, %4); }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alphaF()));
    *content = new QVBoxLayout(frame);
    (*content)->setContentsMargins(WindowStyle::pageMargin, 10, WindowStyle::pageMargin, 10);
    (*content)->setSpacing(spacing);
    return frame;
}

} // namespace

CalendarSettings::CalendarSettings(CalendarSetupModel& model, QWidget* parent)
    : QWidget(parent), m_controller(new CalendarSettingsController(model, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The blocks stand in the readable column of every settings page, their content at the
    // page's margin, so that it starts where the other pages' content does.
    auto* holder = new QWidget(this);
    QWidget* column = WindowStyle::readableColumn(holder);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);
    // The accounts view takes the page margin itself, as the blocks below do, so their content
    // lines up.
    m_accounts = new RemoteCalendarAccountsView(model, column);
    m_accounts->layout()->setContentsMargins(WindowStyle::pageMargin, 10, WindowStyle::pageMargin, 10);
    blocks->addWidget(m_accounts);
    // rebuild() clears and refills only this layout, so the accounts view above it survives every
    // rebuild.
    m_blocks = new QVBoxLayout;
    m_blocks->setSpacing(0);
    // Stretch 1 gives the spare height to the blocks, so the calendar list grows while the
    // accounts view keeps its size.
    blocks->addLayout(m_blocks, 1);
    layout->addWidget(holder, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* bar = new QHBoxLayout;
    m_bottomBar = bar;
    // The standard inset, as the settings window's own bars have it.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    bar->setContentsMargins(margin, margin, margin, margin);
    bar->setSpacing(8);
    // The leading stretch pushes Refresh, and any button the settings window adds after it, to the
    // trailing edge.
    bar->addStretch(1);
    auto* refresh = new QPushButton(tr("Refresh"), this);
    refresh->setAutoDefault(false);
    connect(refresh, &QPushButton::clicked, m_controller, &CalendarSettingsController::refresh);
    bar->addWidget(refresh);
    layout->addLayout(bar);

    // Every change the controller passes on, including each of the model's, leads to a redraw.
    connect(m_controller, &CalendarSettingsController::changed, this, &CalendarSettings::redraw);
    redraw();
}

// Joins every text and count that decides what the blocks contain. This covers group and calendar
// ids and titles, each health issue with its text and failed calendars, the review text, the
// reconciliation issue count, whether removal is offered, the error line, the health summary and
// whether the saved choice is still unread. Checked states are left out because redraw sets them
// without a rebuild.
QString CalendarSettings::structureKey() const
{
    const CalendarSetupModel& model = m_controller->model();
    QStringList parts;
    for (const CalendarGroup& group : model.calendarGroups()) {
        parts << group.sourceIdentifier << group.sourceTitle;
        for (const CalendarDescriptor& calendar : group.calendars)
            parts << calendar.identifier << calendar.title;
    }
    // Each bar marks where a list of varying length ends. Without them, texts moving from one
    // section to the next could still give the same key.
    parts << QStringLiteral("|");
    for (const CalendarSourceHealthIssue& issue : model.calendarSourceHealthIssues())
        parts << issue.id() << issue.displayName << CalendarSettingsController::healthIssueText(issue)
              << issue.failedCalendarIdentifiers.join(QLatin1Char(','));
    // The error line counts twice: once as text, with '-' for none, and once as a flag. An error
    // that literally says '-' therefore still differs from no error.
    parts << QStringLiteral("|") << m_controller->reviewText()
          << QString::number(model.calendarReconciliationIssues().size())
          << QString::number(m_controller->offersIncompatibleDataRemoval())
          << m_controller->errorLine().value_or(QStringLiteral("-"))
          << QString::number(m_controller->errorLine().has_value()) << m_controller->healthSummary()
          << QString::number(m_controller->waitsForSavedSelection());
    return parts.join(QChar(0x1f));
}

// Rebuilds only when the key changed, so flipping a switch keeps the widgets and the keyboard
// focus. It then sets every surviving switch from the controller.
void CalendarSettings::redraw()
{
    if (WindowTeardown::isUnderway(this))
        return;
    const QString key = structureKey();
    if (key != m_structure) {
        m_structure = key;
        rebuild();
    }
    const bool waiting = m_controller->waitsForSavedSelection();
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        // A switch may have gone with its block; the QPointer then reads as null and it is
        // skipped.
        if (it.value()) {
            // The blocker keeps setChecked from firing toggled. Otherwise the model's own value
            // would be written back through setCalendarEnabled.
            const QSignalBlocker blocker(it.value());
            it.value()->setChecked(m_controller->isCalendarEnabled(it.key()));
            it.value()->setEnabled(!waiting);
        }
    }
    // The dialog opens from the event loop rather than inside redraw, which runs from the change
    // signal. Several timers may queue before the first fires, so presentConfirmation checks
    // again.
    if (m_controller->showsRecoveryConfirmation() && !m_confirming)
        QTimer::singleShot(0, this, &CalendarSettings::presentConfirmation);
}

// Blocks go in a fixed order, and only the list takes the spare height. The switch map is emptied
// with the blocks, so redraw reaches only switches of the new list.
void CalendarSettings::rebuild()
{
    clear(m_blocks);
    m_toggles.clear();
    const CalendarSetupModel& model = m_controller->model();
    if (!model.calendarSourceHealthIssues().isEmpty())
        m_blocks->addWidget(healthBanner());
    if (!model.calendarReconciliationIssues().isEmpty())
        m_blocks->addWidget(reviewBanner());
    if (m_controller->errorLine())
        m_blocks->addWidget(errorRow());
    m_blocks->addWidget(calendarList(), 1);
}

QWidget* CalendarSettings::healthBanner()
{
    QVBoxLayout* content = nullptr;
    QWidget* frame = banner(QColor::fromRgbF(1.0f, 0.58f, 0.0f, 0.08f), this, &content, 7);
    content->addLayout(titleRow(tr("Some calendars could not sync"),
                                symbol(QStringLiteral("arrow-circlepath"), cautionColor(frame)), frame));
    content->addWidget(WindowStyle::label(m_controller->healthSummary(), frame, TextSize::caption));
    for (const CalendarSourceHealthIssue& issue : m_controller->model().calendarSourceHealthIssues()) {
        // A source's name is the calendar's or the account's own text, never markup.
        auto* name = new QLabel(frame);
        name->setTextFormat(Qt::PlainText);
        name->setText(issue.displayName);
        name->setFont(WindowStyle::font(frame, TextSize::caption, QFont::DemiBold));
        content->addWidget(name);
        QLabel* text = WindowStyle::label(CalendarSettingsController::healthIssueText(issue), frame, TextSize::caption);
        // The blocks are drawn anew on every change: the names find the keyboard's control again.
        text->setObjectName(QStringLiteral("healthIssue:") + issue.id());
        // Selectable so the user can copy a source's failure text.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        content->addWidget(text);
    }
    return frame;
}

QWidget* CalendarSettings::reviewBanner()
{
    QVBoxLayout* content = nullptr;
    QWidget* frame = banner(QColor::fromRgbF(1.0f, 0.8f, 0.0f, 0.12f), this, &content, 8);
    content->addLayout(titleRow(tr("Calendar data needs review"),
                                symbol(QStringLiteral("exclamationmark-triangle-fill"), cautionColor(frame)), frame));
    content->addWidget(WindowStyle::label(m_controller->reviewText(), frame, TextSize::caption));
    // The removal button appears only when the controller offers it; otherwise a caption says
    // nothing is reset automatically.
    if (m_controller->offersIncompatibleDataRemoval()) {
        auto* remove = new QPushButton(tr("Remove Incompatible Data…"), frame);
        remove->setObjectName(QStringLiteral("removeIncompatibleData"));
        remove->setAutoDefault(false);
        FocusKeeper::neverStandIn(remove);
        connect(remove, &QPushButton::clicked, m_controller, &CalendarSettingsController::requestRemoval);
        auto* row = new QHBoxLayout;
        row->addWidget(remove);
        row->addStretch(1);
        content->addLayout(row);
    } else {
        content->addWidget(WindowStyle::label(
            tr("One record cannot be matched safely. No unrelated data will be reset automatically."), frame,
            TextSize::caption));
    }
    return frame;
}

// The error text with a Dismiss button beside it. Dismissing clears the model's line, which
// changes the key, and the next rebuild drops this row.
QWidget* CalendarSettings::errorRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(WindowStyle::pageMargin, 7, WindowStyle::pageMargin, 7);
    // The empty fallback is not reached, because rebuild adds this row only while errorLine()
    // holds a value.
    QWidget* message = SetupWidgets::errorRow(m_controller->errorLine().value_or(QString()), row);
    layout->addWidget(message, 1);
    auto* dismiss = new QPushButton(tr("Dismiss"), row);
    dismiss->setObjectName(QStringLiteral("dismissError"));
    dismiss->setAutoDefault(false);
    connect(dismiss, &QPushButton::clicked, m_controller, &CalendarSettingsController::dismissError);
    layout->addWidget(dismiss, 0, Qt::AlignVCenter);
    return row;
}

QWidget* CalendarSettings::calendarList()
{
    const QList<CalendarGroup> groups = m_controller->model().calendarGroups();
    // With no groups the page shows a centred symbol, title and hint instead of an empty scroll
    // area, and m_toggles stays empty.
    if (groups.isEmpty()) {
        auto* empty = new QWidget(this);
        auto* layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        auto* symbol =
            iconLabel(SetupWidgets::symbol(QStringLiteral("calendar"), WindowStyle::secondaryColor(empty)), 40, empty);
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        // A source that fails has calendars that cannot be listed now, not none.
        const bool failing = !m_controller->model().calendarSourceHealthIssues().isEmpty();
        auto* title = new QLabel(failing ? tr("No calendars to show yet") : tr("No calendars found"), empty);
        title->setFont(WindowStyle::font(empty, TextSize::title, QFont::DemiBold));
        layout->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* description = WindowStyle::label(
            failing ? tr("A calendar source is not responding. Its calendars show here once it answers.")
                    : tr("Connect Desktop Calendar, Google, or Microsoft in Accounts above."),
            empty);
        description->setAlignment(Qt::AlignHCenter);
        layout->addWidget(description);
        layout->addStretch(1);
        return empty;
    }
    QScrollArea* scroll = WindowStyle::scrollArea(this);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(WindowStyle::pageMargin, 12, WindowStyle::pageMargin, 12);
    layout->setSpacing(4);
    // Until the saved choice is read, a caption says so and every switch is disabled. Waiting is
    // part of the structure key, so its end rebuilds the list.
    const bool waiting = m_controller->waitsForSavedSelection();
    if (waiting)
        layout->addWidget(WindowStyle::label(waitingForSavedChoiceText(), content, TextSize::caption));
    for (const CalendarGroup& group : groups) {
        // Spacing goes only before a group that follows the caption or another group, never above
        // the first item.
        if (layout->count() > 0)
            layout->addSpacing(8);
        layout->addWidget(groupHeading(CalendarSettingsController::groupTitle(group), content));
        for (const CalendarDescriptor& calendar : group.calendars) {
            QCheckBox* toggle = calendarToggle(calendar.title, content);
            toggle->setObjectName(QStringLiteral("calendar:") + calendar.identifier);
            toggle->setChecked(m_controller->isCalendarEnabled(calendar.identifier));
            toggle->setEnabled(!waiting);
            // The identifier is copied into the lambda, since `calendar` belongs to a list local
            // to this method.
            const QString identifier = calendar.identifier;
            connect(toggle, &QCheckBox::toggled, this,
                    [this, identifier](bool on) { m_controller->setCalendarEnabled(identifier, on); });
            // Kept by identifier so redraw can reach each switch without a rebuild.
            m_toggles.insert(identifier, toggle);
            layout->addWidget(toggle);
            // A calendar's problem line comes right under its own switch.
            if (const std::optional<QString> problem = m_controller->calendarProblem(identifier))
                layout->addWidget(calendarProblemRow(*problem, identifier, content));
        }
    }
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* CalendarSettings::calendarProblemRow(const QString& problem, const QString& identifier, QWidget* parent)
{
    // Under the calendar's own toggle, indented as far as its title.
    QLabel* label = WindowStyle::label(problem, parent, TextSize::caption);
    label->setObjectName(QStringLiteral("calendarProblem:") + identifier);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cautionColor(parent).name()));
    // The indent is the check box indicator's width plus its label spacing, where the switch's
    // title starts.
    label->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth)
                                  + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                              0, 0, 0);
    return label;
}

// Runs from the timer queued in redraw. Both conditions are rechecked, because the state may have
// changed, or an earlier timer may have opened the dialog, since it was queued.
void CalendarSettings::presentConfirmation()
{
    if (WindowTeardown::isUnderway(this))
        return;
    if (m_confirming || !m_controller->showsRecoveryConfirmation())
        return;
    // Set before opening, so any redraw while the dialog is up finds the flag and does not open a
    // second one.
    m_confirming = true;
    openConfirmation(
        QMessageBox::Warning, tr("Remove incompatible calendar data?"),
        CalendarSettingsController::incompatibleDataMessage(m_controller->model().calendarReconciliationIssues()),
        tr("Remove and Resume Alerts"), QMessageBox::DestructiveRole, this, [this](bool confirmed) {
            // Cleared before telling the controller, whose change signal leads to a redraw that
            // must see the dialog closed.
            m_confirming = false;
            m_controller->finishRecoveryConfirmation(confirmed);
        });
}

} // namespace quorvane
