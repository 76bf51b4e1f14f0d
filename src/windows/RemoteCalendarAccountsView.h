#pragma once

#include "windows/OAuthConnectionView.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace quorvane {

class CalendarAccountsModel;
class RemoteCalendarAccountsController;

// The "Accounts" block: a card for Google, one for Microsoft and one for the desktop calendar,
// each with its state and one action. Used by the Calendars settings page and the onboarding's
// direct-account sheet.
class RemoteCalendarAccountsView : public QWidget {
    Q_OBJECT
public:
    explicit RemoteCalendarAccountsView(CalendarAccountsModel& model, QWidget* parent = nullptr);

    RemoteCalendarAccountsController& controller() const { return *m_controller; }
    // The open sign-in sheet, if any.
    OAuthConnectionView* connectionSheet() const { return m_sheet; }

private:
    void redraw();
    QWidget* providerCard(int index);
    QWidget* calendarAppCard();
    void presentPendingDialogs();

    RemoteCalendarAccountsController* m_controller;
    QHBoxLayout* m_cards = nullptr;
    QPointer<OAuthConnectionView> m_sheet;
    bool m_confirming = false;
};

} // namespace quorvane
