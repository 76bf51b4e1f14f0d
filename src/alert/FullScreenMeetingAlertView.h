#pragma once

#include "alert/AlertControl.h"
#include "alert/AppAlertPresenting.h"
#include "alert/FullScreenAlertViewModel.h"
#include "records/MeetingOccurrence.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class AlertButton;
struct AlertLayoutMetrics;
class MeetingAlertCard;

// The content of the alert panel: the header, one card per meeting and the snooze row over a
// dark backdrop, redrawn every second with that tick's time. Hands each activated control back
// as one action; closing is the controller's business.
class FullScreenMeetingAlertView final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<Date()>;
    using SettingsSource = std::function<AlertAccessibilitySettings()>;

    FullScreenMeetingAlertView(QList<MeetingOccurrence> meetings, AppAlertPresenting::ActionHandler onAction, Clock now,
                               SettingsSource settings, QWidget* parent = nullptr);

    // Redraws with the clock's current time; the view's own timer calls it every second while
    // the view is shown.
    void refresh();
    // The primary card's Join, as the Return key does where no button has the keyboard; false
    // when no card is primary.
    bool activatePrimary();
    // Hands `text` to assistive technologies as an alert.
    void announce(const QString& text);
    // Shows `text` below the title as what went wrong, and announces it.
    void showFailure(const QString& text);
    // The failure shown, empty when none.
    QString failureText() const;

    // The control that has the keyboard when the alert opens: the primary card's Join, which
    // Return activates; none where no meeting has a link (the alert itself has the keyboard, and
    // Tab goes on to the controls).
    QWidget* initialFocusControl() const;
    // Puts the keyboard within the window where the alert opens with it, as the alert's choice.
    void giveKeyboardToDefault();
    // The alert's control that has the keyboard within the window, if one has.
    std::optional<AlertControl> focusedControl() const;
    // The control that has the keyboard because the user put it there (by Tab or a click, or in
    // the alert this one replaces), if one has.
    std::optional<AlertControl> userChosenControl() const;
    // Gives the keyboard within the window to `control` as the user's choice (the control the
    // alert opens with stays the alert's own); false, and the keyboard stays, when the page has
    // no such control or it cannot take the keyboard (a disabled one).
    bool focusControl(const AlertControl& control);
    // Whether the controls answer clicks yet; those that do not yet are drawn faded.
    void setControlsLive(bool live);

    QList<MeetingAlertCard*> cards() const { return m_cards; }
    AlertButton* snoozeButton(FullScreenAlertSnooze option) const;
    AlertButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The page's parts, built once: the scroll area holding the page, the header (pill, title and
    // failure line), the cards and the snooze row.
    QWidget* buildScrollingPage();
    QWidget* buildHeader(QWidget* page);
    QWidget* buildCards(QWidget* page);
    QWidget* buildSnoozeRow(QWidget* page);
    void layOut();
    void layOutWith(const AlertLayoutMetrics& metrics, int pageWidth);
    int pageHeight() const;
    void settleLayout();
    void fitTitle(const AlertLayoutMetrics& metrics, int available);
    void shareRowHeights();
    // Every control the page could show, and the one it shows for a control, if any.
    QList<AlertControl> controls() const;
    AlertButton* controlWidget(const AlertControl& control) const;

    QList<MeetingOccurrence> m_meetings;
    AppAlertPresenting::ActionHandler m_onAction;
    Clock m_now;
    SettingsSource m_settings;
    AlertAccessibilitySettings m_current;
    QTimer m_tick;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_headerBlock = nullptr;
    QVBoxLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_cardsArea = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<MeetingAlertCard*> m_cards;
    int m_columns = 1;
    QList<AlertButton*> m_snoozeButtons;
    AlertButton* m_dismiss = nullptr;
    QLabel* m_announcement = nullptr;
    QLabel* m_failure = nullptr;
    // The keyboard is where the user put it rather than where the alert did.
    bool m_keyboardChosenByUser = false;
};

} // namespace quorvane
