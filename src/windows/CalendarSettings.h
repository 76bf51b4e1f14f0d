#pragma once

#include "windows/BottomBarHosting.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;

namespace quorvane {

class CalendarSettingsController;
class CalendarSetupModel;
class RemoteCalendarAccountsView;

// The Calendars page of the settings window: the accounts, the banners for failed sources and
// for stored data that needs review, the model's error line, the calendars with their switches,
// and "Refresh" at the bottom.
class CalendarSettings : public QWidget, public BottomBarHosting {
    Q_OBJECT
public:
    explicit CalendarSettings(CalendarSetupModel& model, QWidget* parent = nullptr);

    CalendarSettingsController& controller() const { return *m_controller; }
    RemoteCalendarAccountsView* accountsView() const { return m_accounts; }
    QHBoxLayout* bottomBar() const override { return m_bottomBar; }

private:
    void redraw();
    QString structureKey() const;
    void rebuild();
    QWidget* healthBanner();
    QWidget* reviewBanner();
    QWidget* errorRow();
    QWidget* calendarList();
    QWidget* calendarProblemRow(const QString& problem, const QString& identifier, QWidget* parent);
    void presentConfirmation();

    CalendarSettingsController* m_controller;
    RemoteCalendarAccountsView* m_accounts = nullptr;
    QVBoxLayout* m_blocks = nullptr;
    QHBoxLayout* m_bottomBar = nullptr;
    QString m_structure;
    QHash<QString, QPointer<QCheckBox>> m_toggles;
    bool m_confirming = false;
};

} // namespace quorvane
