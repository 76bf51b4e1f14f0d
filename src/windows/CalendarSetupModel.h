#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "records/CalendarDescriptor.h"
#include "records/CalendarFingerprint.h"
#include "windows/CalendarAccountsModel.h"

#include <algorithm>

namespace quorvane {

// What the onboarding window and the Calendars settings page read of the application model and
// ask of it, beyond the accounts they embed. Same rules as `CalendarAccountsModel`.
class CalendarSetupModel : public CalendarAccountsModel {
    Q_OBJECT
public:
    using CalendarAccountsModel::CalendarAccountsModel;

    virtual bool hasUsableCalendarSource() const = 0;
    virtual QList<CalendarGroup> calendarGroups() const = 0;
    // False after the last reload of the calendar list failed: the empty list shown then says
    // nothing about which calendars there are.
    virtual bool isCalendarListRead() const = 0;
    // The onboarding flag, read afresh.
    virtual bool hasCompletedOnboarding() const = 0;
    // The same, with nothing while another program holds the preferences locked: what depends on
    // the flag waits for it.
    virtual std::optional<bool> onboardingCompletion() const = 0;
    // The saved calendar selection: absent means every calendar.
    virtual std::optional<QList<CalendarSelectionRecord>> savedCalendarSelection() const = 0;
    // False while the settings have not been read (another program holds the preferences
    // locked): the saved selection is then not the user's.
    virtual bool isSavedCalendarSelectionKnown() const = 0;
    // The same after reading the settings again when a lock kept them from being read. Each read
    // may wait a while for the lock: asked for on the user's steps, not on every redraw.
    virtual bool readSavedCalendarSelectionAgain() = 0;
    virtual QList<CalendarSourceHealthIssue> calendarSourceHealthIssues() const = 0;
    // The desktop calendar fails while its source's health issue stands for the whole source;
    // calendars that cannot be opened while the others answer are told on their own rows.
    bool isDesktopCalendarFailing() const override
    {
        const auto issues = calendarSourceHealthIssues();
        return std::any_of(issues.begin(), issues.end(), [](const CalendarSourceHealthIssue& issue) {
            return issue.source.kind() == CalendarSourceHealthIssue::Source::Kind::local
                   && issue.failedCalendarIdentifiers.isEmpty();
        });
    }
    virtual QList<CalendarReconciliationIssue> calendarReconciliationIssues() const = 0;
    virtual QList<CalendarReconciliationIssue> calendarSelectionIssues() const = 0;
    virtual QList<CalendarReconciliationIssue> persistenceReconciliationIssues() const = 0;
    virtual bool isCalendarEnabled(const QString& calendarIdentifier) const = 0;

    virtual QCoro::Task<void> reload() = 0;
    virtual QCoro::Task<void> refresh() = 0;
    virtual QCoro::Task<bool> completeOnboarding(QSet<QString> selectedCalendarIdentifiers) = 0;
    virtual QCoro::Task<void> setCalendar(QString calendarIdentifier, bool enabled) = 0;
    virtual QCoro::Task<bool> discardIncompatibleCalendarData() = 0;
    // Starts the desktop's calendar program; false when none is installed.
    virtual QCoro::Task<bool> openCalendarApp() = 0;
};

} // namespace quorvane
