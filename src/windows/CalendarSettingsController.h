#pragma once

#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "records/CalendarDescriptor.h"
#include "windows/CalendarSetupModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace quorvane {

// The Calendars settings page's rules, without widgets: the banners' texts, the calendar toggles
// and the confirmation before incompatible calendar data is removed. Its only state is whether
// that confirmation shows; everything else is read from the model when drawn.
class CalendarSettingsController : public QObject {
    Q_OBJECT
public:
    explicit CalendarSettingsController(CalendarSetupModel& model, QObject* parent = nullptr);

    CalendarSetupModel& model() const { return *m_model; }
    bool showsRecoveryConfirmation() const { return m_showsRecoveryConfirmation; }

    static QString groupTitle(const CalendarGroup& group);
    static QString healthIssueText(const CalendarSourceHealthIssue& issue);
    static QString incompatibleDataMessage(const QList<CalendarReconciliationIssue>& issues);
    static QString reviewText(qsizetype selectionIssues, qsizetype otherIssues);
    QString reviewText() const;
    // Removal is offered unless some record cannot be tied to one stored item.
    bool offersIncompatibleDataRemoval() const;
    // What the health banner says of the alerts: they continue from the sources that answer, or,
    // with none answering, from the meetings read last.
    QString healthSummary() const;
    // The model's error line, unless it only restates a failure the health banner shows.
    std::optional<QString> errorLine() const;
    // What is wrong with one calendar, said on its row: it cannot be opened while its source
    // answers, or its whole source does not respond; none while it answers.
    std::optional<QString> calendarProblem(const QString& identifier) const;

    // The saved selection could not be read yet (another program holds the preferences locked):
    // no calendar shows ticked and none can be switched until it has been.
    bool waitsForSavedSelection() const;
    bool isCalendarEnabled(const QString& identifier) const;
    void setCalendarEnabled(const QString& identifier, bool enabled);
    void refresh();
    void dismissError();
    void requestRemoval();
    // The confirmation closed, by either button; `confirmed` starts the removal.
    void finishRecoveryConfirmation(bool confirmed);

Q_SIGNALS:
    void changed();

private:
    QPointer<CalendarSetupModel> m_model;
    bool m_showsRecoveryConfirmation = false;
};

} // namespace quorvane
