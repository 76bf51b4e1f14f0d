/*
 * Turns the settings model's list of unreadable stores into the recovery page's texts and carries
 * out the reset the user confirms. The explanation, cards and confirmation are recomputed from the
 * model on each call, so each reflects the model's list at that moment; the only choice kept
 * between calls is the pending reset, which askToReset sets and cancel or confirm clears. confirm
 * hands the reset to the model without waiting. For a whole-file failure, a coroutine resets every
 * store that shares the file, one after another; any other failure resets just the one store.
 */
#include "windows/PersistenceRecoveryController.h"

#include "windows/SettingsWindowModel.h"
#include "windows/WindowTasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace quorvane {

namespace {

// Uses the view's translation context, so these texts are translated together with the page that
// shows them.
QString tr(const char* text)
{
    return QCoreApplication::translate("PersistenceRecoveryView", text);
}

bool isWholeFileFailure(const PersistenceReadFailure& failure)
{
    // Only the unreadableStorage kind counts; every other kind describes a problem with one
    // store's own record.
    return failure.kind() == PersistenceReadFailure::Kind::unreadableStorage;
}

// When the preferences file itself could not be read, the first reset sets it aside and every
// store starts afresh; the stores that shared it are reset with it, one after another, so that
// the user confirms once and no store is left pointing at a file that is gone. A failure stops
// the sequence: the error line shows it and the remaining cards stay.
QCoro::Task<void> resetTogether(QPointer<SettingsWindowModel> model, QList<PersistenceComponent> components)
{
    // The components are reset in list order, and confirm puts the one the user chose first.
    for (const PersistenceComponent component : components) {
        // The model is held through a QPointer, so it is checked before and after each await. If
        // the model is destroyed while a reset is awaited, the loop stops instead of touching it.
        if (!model)
            co_return;
        co_await model->resetUnreadableStoredData(component);
        if (!model)
            co_return;
        // A reset counts as done only when its component has left the model's unreadable list; the
        // list is read again after each await to find out.
        const QList<PersistenceIssue> left = model->unreadableStoredDataComponents();
        if (std::any_of(left.begin(), left.end(),
                        [component](const PersistenceIssue& issue) { return issue.component == component; }))
            co_return;
    }
}

} // namespace

QString readFailureDescription(const PersistenceReadFailure& failure)
{
    // Each kind maps to one sentence. The unreadableStorage case, and any value outside the enum,
    // fall through to the text after the switch.
    switch (failure.kind()) {
    case PersistenceReadFailure::Kind::unsupportedSchemaVersion:
        // The version is inserted as a decimal number, so a record at schema version 7 reads
        // "unsupported schema version 7".
        return tr("This record uses unsupported schema version %1. A newer compatible app may be able to read it "
                  "without resetting.")
            .arg(QString::number(failure.schemaVersion()));
    case PersistenceReadFailure::Kind::invalidStoredType:
        return tr("The stored value has an unexpected format.");
    case PersistenceReadFailure::Kind::malformedEnvelope:
        return tr("The stored record is malformed.");
    case PersistenceReadFailure::Kind::invalidPayload:
        return tr("The record version is recognized, but its contents are invalid.");
    case PersistenceReadFailure::Kind::unreadableStorage:
        break;
    }
    // Only damage in bytes SQLite could read makes the whole file unreadable; a disk that failed
    // to read it, or a file this user may not reach, is told and tried again instead.
    return tr("The preferences file that holds this record is damaged: what it holds could not be read.");
}

QString PersistenceRecoveryController::displayName(PersistenceComponent component)
{
    // delivery and any unlisted value share the fallback after the switch, which keeps every path
    // returning a string.
    switch (component) {
    case PersistenceComponent::settings:
        return tr("Settings");
    case PersistenceComponent::exclusions:
        return tr("Meeting exclusions");
    case PersistenceComponent::delivery:
        break;
    }
    return tr("Reminder history and snoozes");
}

QString PersistenceRecoveryController::resetWarning(PersistenceComponent component)
{
    switch (component) {
    case PersistenceComponent::settings:
        return tr("Resetting restores default alert preferences and calendar selection.");
    case PersistenceComponent::exclusions:
        return tr("Resetting removes every exclusion, so previously excluded meetings may alert.");
    case PersistenceComponent::delivery:
        break;
    }
    return tr("Resetting removes snoozes and reminder history, so reminders may repeat.");
}

QString PersistenceRecoveryController::title()
{
    return tr("Alerts paused to protect your choices");
}

QString PersistenceRecoveryController::explanation() const
{
    // One whole-file failure among the issues is enough to choose the file-level text, even when
    // other stores failed only on their own records.
    const QList<PersistenceIssue> issues = m_model.unreadableStoredDataComponents();
    const bool wholeFile = std::any_of(issues.begin(), issues.end(),
                                       [](const PersistenceIssue& issue) { return isWholeFileFailure(issue.failure); });
    if (wholeFile)
        return tr("The preferences file cannot be read. No meetings will alert until it is recovered. Resetting "
                  "sets the damaged file aside, where it is kept, and starts a fresh one.");
    return tr("One or more stored safety records cannot be read. No meetings will alert until every item below is "
              "recovered. The original bytes remain untouched unless you explicitly reset that item.");
}

QList<PersistenceRecoveryController::Card> PersistenceRecoveryController::cards() const
{
    QList<Card> cards;
    // One card per listed issue, in the model's order. The strings are built now, so a later model
    // change needs a new call.
    for (const PersistenceIssue& issue : m_model.unreadableStoredDataComponents())
        cards.append({issue.component, displayName(issue.component), readFailureDescription(issue.failure),
                      resetWarning(issue.component)});
    return cards;
}

std::optional<QString> PersistenceRecoveryController::errorLine() const
{
    return m_model.lastError();
}

std::optional<PersistenceIssue> PersistenceRecoveryController::issue(PersistenceComponent component) const
{
    // Returns the first entry for the component. Once the store has been read or reset, nothing is
    // found, and callers then treat the reset as an ordinary one.
    for (const PersistenceIssue& issue : m_model.unreadableStoredDataComponents())
        if (issue.component == component)
            return issue;
    return std::nullopt;
}

PersistenceRecoveryController::Confirmation PersistenceRecoveryController::confirmation() const
{
    // With nothing pending, the dialog gets a generic title and an empty message.
    if (!m_pendingReset)
        return {tr("Reset stored data?"), QString()};
    const PersistenceComponent component = *m_pendingReset;
    const QString name = displayName(component);
    // For example, exclusions gives the title "Reset Meeting exclusions?", and the ordinary
    // message then ends with "the unreadable meeting exclusions data" through the lower-cased
    // name.
    const QString title = tr("Reset %1?").arg(name);
    const std::optional<PersistenceIssue> pending = issue(component);
    if (pending && isWholeFileFailure(pending->failure)) {
        // The whole file goes aside, so the reset reaches far beyond this one store.
        const QFileInfo file(m_model.preferencesFilePath());
        return {title,
                resetWarning(component) + QLatin1Char(' ')
                    + tr("The preferences file itself cannot be read, so this starts a fresh one: the "
                         "settings, meeting exclusions, reminder history and snoozes, connected calendar "
                         "accounts, OAuth client IDs and the finished setup are all reset together. The damaged file "
                         "is kept in %1 as %2.damaged- followed by the date and time.")
                          .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName())};
    }
    return {title, resetWarning(component) + QLatin1Char(' ')
                       + tr("This overwrites only the unreadable %1 data and cannot be undone.").arg(name.toLower())};
}

void PersistenceRecoveryController::confirm()
{
    // A confirm with no pending reset, such as a second click, does nothing.
    if (!m_pendingReset)
        return;
    const PersistenceComponent component = *m_pendingReset;
    // The pending reset is cleared before the reset starts, so a redraw caused by the model while
    // it works finds nothing pending.
    m_pendingReset.reset();
    const std::optional<PersistenceIssue> pending = issue(component);
    if (pending && isWholeFileFailure(pending->failure)) {
        // Every other store that also reports the whole-file failure joins the sequence after the
        // chosen one, since all of them live in the file that is set aside.
        QList<PersistenceComponent> together{component};
        for (const PersistenceIssue& other : m_model.unreadableStoredDataComponents())
            if (other.component != component && isWholeFileFailure(other.failure))
                together.append(other.component);
        // &m_model becomes a QPointer here, which lets the detached coroutine notice if the model
        // is destroyed.
        runDetached(resetTogether(&m_model, together));
        return;
    }
    // A record-level failure resets only this store, started without waiting for it.
    runDetached(m_model.resetUnreadableStoredData(component));
}

} // namespace quorvane
