/*
 * Turns the calendar setup model's state into the texts and flags that the Calendars page shows,
 * and forwards the page's requests to the model as detached tasks. The model's change signal is
 * passed on as the controller's own. The one state held here, whether the removal confirmation
 * shows, is raised by requestRemoval and lowered by finishRecoveryConfirmation, and each announces
 * a change. Switches are read and written only once the saved calendar selection is known.
 */
#include "windows/CalendarSettingsController.h"

#include "calendar/CalendarReconciliationRecoveryTargets.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "windows/CalendarSetupModel.h"
#include "windows/WindowTasks.h"

#include <QSet>
#include <QStringList>

namespace quorvane {

CalendarSettingsController::CalendarSettingsController(CalendarSetupModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    // Forwarding lets the page listen to one object for both the model's changes and this
    // controller's own.
    QObject::connect(&model, &CalendarSetupModel::changed, this, &CalendarSettingsController::changed);
}

QString CalendarSettingsController::groupTitle(const CalendarGroup& group)
{
    return group.sourceTitle.isEmpty() ? tr("On This Computer") : group.sourceTitle;
}

QString CalendarSettingsController::healthIssueText(const CalendarSourceHealthIssue& issue)
{
    return issue.requiresReauthentication ? tr("Reconnect this account to resume sync.") : issue.message;
}

// Collects the distinct kinds of issue, so three snooze issues add one phrase. With selection and
// snooze issues, the action reads "replace the unresolved calendar selection with the calendars
// currently shown, remove the incompatible snoozes", followed by the repeat note.
QString CalendarSettingsController::incompatibleDataMessage(const QList<CalendarReconciliationIssue>& issues)
{
    using Component = CalendarReconciliationComponent;
    QSet<Component> kinds;
    for (const CalendarReconciliationIssue& issue : issues)
        kinds.insert(issue.component());
    QStringList phrases;
    if (kinds.contains(Component::calendarSelection))
        phrases << tr("replace the unresolved calendar selection with the calendars currently shown");
    if (kinds.contains(Component::exclusion))
        phrases << tr("remove the incompatible meeting exclusions");
    if (kinds.contains(Component::delivery))
        phrases << tr("remove the incompatible reminder history");
    if (kinds.contains(Component::snooze))
        phrases << tr("remove the incompatible snoozes");
    const QString action =
        phrases.isEmpty() ? tr("remove the incompatible saved items") : phrases.join(QStringLiteral(", "));
    // Only delivery history or snoozes can make a reminder fire again, so only those kinds add the
    // warning.
    const QString repeatNote = kinds.contains(Component::delivery) || kinds.contains(Component::snooze)
                                   ? tr(" Removing reminder history or snoozes may cause a reminder to repeat.")
                                   : QString();
    return tr("This will only %1. All other settings, exclusions, reminder history, and snoozes stay intact.%2 This "
              "cannot be undone.")
        .arg(action, repeatNote);
}

// Chooses by which issues exist: no selection issues, only selection issues, or both. With 0 and 0
// the first text is chosen.
QString CalendarSettingsController::reviewText(qsizetype selectionIssues, qsizetype otherIssues)
{
    if (selectionIssues == 0)
        return tr("A calendar identifier used by saved exclusions, reminder history, or snoozes changed. Alerts are "
                  "paused to avoid applying that data to the wrong meeting.");
    if (otherIssues == 0)
        return tr("A saved calendar cannot be matched uniquely. Alerts are paused to avoid using the wrong calendar.");
    return tr("Calendar identifiers used by the selection and alert-safety data changed. Alerts are paused to avoid "
              "using the wrong meeting.");
}

QString CalendarSettingsController::reviewText() const
{
    return reviewText(m_model->calendarSelectionIssues().size(), m_model->persistenceReconciliationIssues().size());
}

// Removal is offered only when the recovery targets built from the issues leave
// unscopedPersistentIdentities empty.
bool CalendarSettingsController::offersIncompatibleDataRemoval() const
{
    return CalendarReconciliationRecoveryTargets(m_model->calendarReconciliationIssues())
        .unscopedPersistentIdentities.isEmpty();
}

namespace {

// An issue that names no failed calendars stands for its whole source.
bool failsWhole(const CalendarSourceHealthIssue& issue)
{
    return issue.failedCalendarIdentifiers.isEmpty();
}

} // namespace

// Only whole-source failures count against a source. With full access, the local source failing
// whole and one usable remote account not failing, some source still answers and the first text is
// chosen. With no usable account, the second text is chosen.
QString CalendarSettingsController::healthSummary() const
{
    QSet<QString> failing;
    for (const CalendarSourceHealthIssue& issue : m_model->calendarSourceHealthIssues()) {
        if (failsWhole(issue))
            failing.insert(issue.id());
    }
    bool someAnswer = m_model->authorizationState() == CalendarAuthorizationState::fullAccess
                      && !failing.contains(CalendarSourceHealthIssue::Source::local().id());
    for (const RemoteCalendarAccountMetadata& account : m_model->remoteAccounts()) {
        const QString id = CalendarSourceHealthIssue::Source::remote(account.provider, account.id).id();
        someAnswer = someAnswer || (m_model->usableRemoteAccountIDs().contains(account.id) && !failing.contains(id));
    }
    if (someAnswer)
        return tr("Alerts continue from healthy sources. Failed sources will retry automatically.");
    return tr("Alerts continue from the meetings read last. Failed sources will retry automatically.");
}

// The line is dropped when it contains a health issue's message, since the health banner already
// shows that text.
std::optional<QString> CalendarSettingsController::errorLine() const
{
    const std::optional<QString> line = m_model->pageErrorLine();
    if (!line)
        return std::nullopt;
    for (const CalendarSourceHealthIssue& issue : m_model->calendarSourceHealthIssues()) {
        if (!issue.message.isEmpty() && line->contains(issue.message))
            return std::nullopt;
    }
    return line;
}

// A calendar named among an issue's failed calendars gets the first text. Otherwise a whole-source
// issue marks its source's calendars: a local issue marks non-remote identifiers, and a remote one
// marks those whose decoded account id matches. The first matching issue in model order wins.
std::optional<QString> CalendarSettingsController::calendarProblem(const QString& identifier) const
{
    const bool remote = RemoteCalendarIdentityNamespace::isRemoteIdentifier(identifier);
    const auto decoded = RemoteCalendarIdentityNamespace::decode(identifier);
    for (const CalendarSourceHealthIssue& issue : m_model->calendarSourceHealthIssues()) {
        if (issue.failedCalendarIdentifiers.contains(identifier))
            return tr("Could not be opened. Quorvane keeps trying.");
        if (!failsWhole(issue))
            continue;
        const bool ofSource = issue.source.kind() == CalendarSourceHealthIssue::Source::Kind::local
                                  ? !remote
                                  : decoded && decoded->accountID == issue.source.accountID();
        if (ofSource)
            return tr("Not responding");
    }
    return std::nullopt;
}

bool CalendarSettingsController::waitsForSavedSelection() const
{
    return !m_model->isSavedCalendarSelectionKnown();
}

bool CalendarSettingsController::isCalendarEnabled(const QString& identifier) const
{
    // Not a stand-in for the saved choice: every box stays empty until it has been read.
    return !waitsForSavedSelection() && m_model->isCalendarEnabled(identifier);
}

// A toggle made while the saved choice is unread is dropped, so it can never overwrite a choice
// not yet read.
void CalendarSettingsController::setCalendarEnabled(const QString& identifier, bool enabled)
{
    if (waitsForSavedSelection())
        return;
    runDetached(m_model->setCalendar(identifier, enabled));
}

void CalendarSettingsController::refresh()
{
    runDetached(m_model->refresh());
}

void CalendarSettingsController::dismissError()
{
    m_model->dismissLastError();
}

// Only raises the flag and announces it. The page sees showsRecoveryConfirmation on its next
// redraw and opens the dialog.
void CalendarSettingsController::requestRemoval()
{
    m_showsRecoveryConfirmation = true;
    Q_EMIT changed();
}

namespace {
QCoro::Task<void> discard(QPointer<CalendarSetupModel> model)
{
    // The model reports the outcome through its issues and its error line.
    static_cast<void>(co_await model->discardIncompatibleCalendarData());
}
} // namespace

// The flag drops whether or not the user confirmed; only a confirmation starts the discard.
void CalendarSettingsController::finishRecoveryConfirmation(bool confirmed)
{
    m_showsRecoveryConfirmation = false;
    Q_EMIT changed();
    if (confirmed)
        runDetached(discard(m_model));
}

} // namespace quorvane
