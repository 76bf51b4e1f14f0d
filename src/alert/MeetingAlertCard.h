#pragma once

#include "alert/AppAlertPresenting.h"
#include "alert/FullScreenAlertViewModel.h"
#include "records/MeetingOccurrence.h"

#include <QWidget>

#include <optional>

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

    // Whether the content's height changed with the new status line.
    bool refresh(Date now, const AlertAccessibilitySettings& settings);

    // How the page fits the card in: the width it offers, the most lines the title takes (none:
    // all it needs; else the rest elided, the full title in its tooltip and for assistive
    // technologies), and the space around and between the card's blocks. Wrapped texts and the
    // action row follow them.
    struct Fit {
        int width = 0;
        std::optional<int> titleLines;
        int inset = 24;
        int spacing = 20;
    };
    void setFit(const Fit& fit);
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
    void fitTitle(int width);
    void reserveStatusHeight();
    void fitStatus();
    void fitHeight();
    int innerWidth() const { return m_fit.width - 2 * m_fit.inset; }

    MeetingOccurrence m_meeting;
    bool m_isPrimary;
    AppAlertPresenting::ActionHandler m_onAction;
    bool m_increasedContrast = false;
    Fit m_fit;
    int m_naturalHeight = 0;
    // The time of the last refresh, and the height the status line keeps at the card's width.
    std::optional<Date> m_now;
    int m_statusReserve = 0;
    int m_rowHeight = 0;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_status = nullptr;
    AlertButton* m_join = nullptr;
    AlertButton* m_exclude = nullptr;
    QBoxLayout* m_actions = nullptr;
    QBoxLayout* m_details = nullptr;
};

} // namespace quorvane
