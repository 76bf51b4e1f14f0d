#pragma once

#include "alert/AppAlertPresenting.h"
#include "alert/FullScreenAlertViewModel.h"
#include "records/MeetingOccurrence.h"

#include <QWidget>

class QBoxLayout;
class QLabel;

namespace quorvane {

class AlertButton;

// One meeting in the alert: calendar, title, start, location, the live status line, and the
// Join and Exclude controls. Redrawn in place every second with that tick's time.
class MeetingAlertCard final : public QWidget {
    Q_OBJECT
public:
    MeetingAlertCard(MeetingOccurrence meeting, bool isPrimary, AppAlertPresenting::ActionHandler onAction,
                     QWidget* parent = nullptr);

    void refresh(Date now, const AlertAccessibilitySettings& settings);
    // The width the page offers; wrapped texts and the action row follow it.
    void setCardWidth(int width);
    // The height the content needs at the card's width, and the height of the tallest card of
    // its row, which the card takes on when its own content is shorter.
    int naturalHeight() const { return m_naturalHeight; }
    void setRowHeight(int height);

    // The Join button when the meeting has a link.
    AlertButton* joinButton() const { return m_join; }
    AlertButton* excludeButton() const { return m_exclude; }
    QLabel* statusLabel() const { return m_status; }
    const MeetingOccurrence& meeting() const { return m_meeting; }
    bool isPrimary() const { return m_isPrimary; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void fitLabel(QLabel* label, int width, int maximumLines = 0);
    static void fitBalanced(QLabel* label, int width);
    void fitHeight();

    MeetingOccurrence m_meeting;
    bool m_isPrimary;
    AppAlertPresenting::ActionHandler m_onAction;
    bool m_increasedContrast = false;
    int m_cardWidth = 0;
    int m_naturalHeight = 0;
    int m_rowHeight = 0;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_status = nullptr;
    AlertButton* m_join = nullptr;
    AlertButton* m_exclude = nullptr;
    QBoxLayout* m_actions = nullptr;
};

} // namespace quorvane
