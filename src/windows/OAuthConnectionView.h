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
// over the window that asked for it. Dismissing it in any way gives up a running sign-in:
// Cancel, Escape, its close button, its presenter closing it, or the window it stands over
// closing. Being minimised with that window is no dismissal: the sign-in goes on.
class OAuthConnectionView : public QDialog {
    Q_OBJECT
public:
    OAuthConnectionView(CalendarAccountsModel& model, RemoteOAuthConnectionRequest request, QWidget* parent = nullptr);
    ~OAuthConnectionView() override;

    OAuthConnectionController& controller() const { return *m_controller; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
