#pragma once

#include "records/RemoteCalendarAccountMetadata.h"
#include "windows/OAuthConnectionView.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;

namespace quorvane {

class CalendarAccountsModel;
class RemoteCalendarAccountsController;

// The "Accounts" block: a card for Google, one for Microsoft and one for the desktop calendar,
// each with its state and one action. Used by the Calendars settings page, which shows the error
// line of its actions, and the onboarding's direct-account sheet, where the block says the
// failures of its actions itself, under the cards.
class RemoteCalendarAccountsView : public QWidget {
    Q_OBJECT
public:
    enum class Failures { toldByPage, toldHere };

    explicit RemoteCalendarAccountsView(CalendarAccountsModel& model, QWidget* parent = nullptr,
                                        Failures failures = Failures::toldByPage);
    // A failure the block told goes with it: it does not stay on for the page behind the sheet.
    ~RemoteCalendarAccountsView() override;

    // The failure the block shows under its cards; empty when none.
    QString failureText() const;

    RemoteCalendarAccountsController& controller() const { return *m_controller; }
    // The open sign-in sheet, if any.
    OAuthConnectionView* connectionSheet() const { return m_sheet; }

private:
    void redraw();
    QWidget* providerCard(int index);
    // An account's row in its provider's card: its state, its name and its disconnect button.
    QBoxLayout* accountRow(const RemoteCalendarAccountMetadata& account, QWidget* card);
    QWidget* calendarAppCard();
    void presentPendingDialogs();

    RemoteCalendarAccountsController* m_controller;
    QHBoxLayout* m_cards = nullptr;
    QLabel* m_failure = nullptr;
    QPointer<OAuthConnectionView> m_sheet;
    bool m_confirming = false;
};

} // namespace quorvane
