// The settings the user changes and the recovery of stored data the program cannot use.

#include "app/AppModel.h"
#include "app/CalendarRecoveryError.h"
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarReconciliationRecoveryTargets.h"
#include "records/DeliveryStore.h"
#include "records/ErrorDescription.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"

#include <cmath>

namespace quorvane {

QCoro::Task<void> AppModel::resetUnreadableStoredData(PersistenceComponent component)
{
    const QPointer<AppModel> self(this);
    const QList<PersistenceIssue> unreadable = unreadableStoredDataComponents();
    const bool isUnreadable = std::any_of(unreadable.begin(), unreadable.end(),
                                          [component](const auto& issue) { return issue.component == component; });
    // Readable data is never reset: only what the user was shown as unreadable.
    if (!isUnreadable)
        co_return;

    try {
        switch (component) {
        case PersistenceComponent::settings:
            m_services.settingsStore->recoverUnreadableData();
            break;
        case PersistenceComponent::exclusions:
            m_services.exclusionStore->recoverUnreadableData();
            break;
        case PersistenceComponent::delivery:
            m_services.deliveryStore->recoverUnreadableData();
            break;
        }
    } catch (...) {
        reportFailure(std::current_exception());
        co_return;
    }
    setLastError(std::nullopt);
    announceChange();

    // Another store still unreadable keeps everything paused.
    if (pauseIfStoredDataUnreadable())
        co_return;
    const std::shared_ptr<CalendarProviding> repository = m_services.repository;
    const CalendarAuthorizationState state = co_await repository->authorizationState();
    if (!self)
        co_return;
    if (applyAuthorization(state))
        co_await reloadCalendarsAndStartIfReady();
}

QCoro::Task<std::optional<QString>>
AppModel::updateSettings(std::optional<double> alertLeadTimeMinutes, std::optional<EligibilityMode> eligibilityMode,
                         std::optional<std::optional<QList<CalendarSelectionRecord>>> selectedCalendars)
{
    // The fields left as they are come from the settings as read, never from a lock's defaults.
    // The refusal is answered as a copy of the error line: a task moves out of a named value.
    if (!settingsAreRead())
        co_return std::optional<QString>(m_lastError);
    const NotifierSettings stored = m_services.settingsStore->settings();
    const double minutes = alertLeadTimeMinutes.value_or(stored.alertLeadTime() / 60.0);
    // Clamped, never rounded: 1.5 minutes are 90 seconds.
    const double seconds = NotifierSettings::clampedAlertLeadTime(minutes * 60.0);
    try {
        m_services.settingsStore->save(NotifierSettings(seconds, selectedCalendars.value_or(stored.selectedCalendars),
                                                        eligibilityMode.value_or(stored.eligibilityMode),
                                                        stored.launchAtLogin, stored.showsOnAllDisplays));
    } catch (...) {
        reportFailure(std::current_exception());
        co_return std::optional<QString>(m_lastError);
    }
    announceChange();
    co_await refreshScheduling();
    co_return std::nullopt;
}

QCoro::Task<void> AppModel::setCalendar(QString calendarIdentifier, bool enabled)
{
    if (!settingsAreRead())
        co_return;
    // Every toggle ends in an explicit list: from "every calendar", the calendars shown now,
    // which hold a failing source's calendars as it last listed them. While such a source's
    // calendars are not known at all, "every calendar" stands: a list without them would leave
    // them out for good.
    const std::optional<QList<CalendarSelectionRecord>> stored = m_services.settingsStore->settings().selectedCalendars;
    if (!stored && m_listedGroups.missesFailingSource(m_calendarSourceHealthIssues)) {
        setLastError(tr("Calendars can be chosen once every calendar source answers: the calendars of a source "
                        "that is not responding are not known yet. Until then every calendar stays selected."));
        // Told until the calendars are read again.
        m_calendarReadFailureLine = m_lastError;
        co_return;
    }
    QList<CalendarSelectionRecord> working = stored.value_or(currentCalendarSelectionRecords());
    if (!enabled) {
        working.removeIf([&](const auto& record) { return record.calendarIdentifier == calendarIdentifier; });
    } else {
        const bool present = std::any_of(working.begin(), working.end(), [&](const auto& record) {
            return record.calendarIdentifier == calendarIdentifier;
        });
        if (!present) {
            for (const auto& calendar : currentCalendars()) {
                if (calendar.identifier == calendarIdentifier) {
                    working.append(CalendarSelectionRecord::forCalendar(calendar));
                    break;
                }
            }
        }
    }
    // A refusal is the error line's, which the Calendars page shows.
    static_cast<void>(co_await updateSettings(std::nullopt, std::nullopt,
                                              std::optional<std::optional<QList<CalendarSelectionRecord>>>(working)));
}

bool AppModel::isCalendarEnabled(const QString& calendarIdentifier) const
{
    const auto selection = m_services.settingsStore->settings().selectedCalendars;
    if (!selection)
        return true;
    return std::any_of(selection->begin(), selection->end(),
                       [&](const auto& record) { return record.calendarIdentifier == calendarIdentifier; });
}

QCoro::Task<bool> AppModel::discardIncompatibleCalendarData()
{
    const QList<CalendarReconciliationIssue> issues = m_calendarReconciliationIssues;
    if (issues.isEmpty())
        co_return true;

    const CalendarReconciliationRecoveryTargets targets(issues);
    if (!targets.unscopedPersistentIdentities.isEmpty()) {
        setLastError(tr("This calendar record cannot be tied to a specific saved item, so no data was changed. "
                        "Refresh after Desktop Calendar finishes syncing or reinstall a compatible app version."));
        co_return false;
    }

    const bool selectionAffected = std::any_of(issues.begin(), issues.end(), [](const auto& issue) {
        return issue.record.component() == CalendarReconciliationComponent::calendarSelection;
    });
    const QList<CalendarSelectionRecord> allCurrent = currentCalendarSelectionRecords();

    try {
        // Every check before the first write, so that a refused recovery writes nothing.
        if (selectionAffected && m_services.settingsStore->readState().isUnreadable())
            throw CalendarRecoveryError::unreadableComponent(QStringLiteral("settings"));
        if (!targets.exclusionRecordIDs.isEmpty() && m_services.exclusionStore->readState().isUnreadable())
            throw CalendarRecoveryError::unreadableComponent(QStringLiteral("meeting exclusions"));
        if (!targets.deliveryAndSnoozeIdentities.isEmpty() && m_services.deliveryStore->readState().isUnreadable())
            throw CalendarRecoveryError::unreadableComponent(QStringLiteral("reminder history and snoozes"));
        if (selectionAffected && allCurrent.isEmpty())
            throw CalendarRecoveryError::noCurrentCalendars();

        if (selectionAffected)
            saveSelection(allCurrent);
        m_services.exclusionStore->removeExclusions(targets.exclusionRecordIDs);
        m_services.deliveryStore->removeAll(targets.deliveryAndSnoozeIdentities);
    } catch (...) {
        setLastError(tr("Calendar recovery failed without resetting unrelated data: ")
                     + localizedDescription(std::current_exception()));
        co_return false;
    }

    setCalendarReconciliationIssues({});
    setLastError(std::nullopt);
    announceChange();
    co_await refreshScheduling();
    co_return true;
}

} // namespace quorvane
