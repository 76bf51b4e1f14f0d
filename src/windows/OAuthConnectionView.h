#pragma once

#include "windows/RemoteOAuthConnectionRequest.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvane {

class CalendarAccountsModel;
class OAuthConnectionController;

// The sheet in which the user connects one Google or Microsoft calendar account: a modal dialog
// over the window that asked for it. Closing it in any way gives up a running sign-in.
class OAuthConnectionView : public QDialog {
    Q_OBJECT
public:
    OAuthConnectionView(CalendarAccountsModel& model, RemoteOAuthConnectionRequest request, QWidget* parent = nullptr);
    ~OAuthConnectionView() override;

    OAuthConnectionController& controller() const { return *m_controller; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();

    OAuthConnectionController* m_controller;
    QLabel* m_explanation = nullptr;
    QLineEdit* m_clientID = nullptr;
    QPushButton* m_primary = nullptr;
    QWidget* m_waiting = nullptr;
    QLabel* m_waitingText = nullptr;
    QLabel* m_error = nullptr;
    bool m_appeared = false;
};

} // namespace quorvane
