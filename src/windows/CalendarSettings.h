#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace quorvane {

class CalendarSettingsController;
class CalendarSetupModel;
class RemoteCalendarAccountsView;

// The Calendars page of the settings window: the accounts, the banners for failed sources and
// for stored data that needs review, the model's error line, the calendars with their switches,
// and "Refresh" at the bottom.
class CalendarSettings : public QWidget {
    Q_OBJECT
public:
    explicit CalendarSettings(CalendarSetupModel& model, QWidget* parent = nullptr);

    CalendarSettingsController& controller() const { return *m_controller; }
    RemoteCalendarAccountsView* accountsView() const { return m_accounts; }

private:
    void redraw();
    QString structureKey() const;
    void rebuild();
    QWidget* healthBanner();
    QWidget* reviewBanner();
    QWidget* errorRow();
    QWidget* calendarList();
    void presentConfirmation();

    CalendarSettingsController* m_controller;
    RemoteCalendarAccountsView* m_accounts = nullptr;
    QVBoxLayout* m_blocks = nullptr;
    QString m_structure;
    QHash<QString, QPointer<QCheckBox>> m_toggles;
    bool m_confirming = false;
};

} // namespace quorvane
