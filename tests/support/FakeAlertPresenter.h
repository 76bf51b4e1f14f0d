#pragma once

#include "alert/AppAlertPresenting.h"

#include <QList>

#include <optional>
#include <utility>

namespace quorvane::testing {

// A full-screen alert that shows nothing: it records each call, answers present() as told, and
// hands back an action when the test says the user chose one.
class FakeAlertPresenter final : public AppAlertPresenting {
public:
    struct Presentation {
        QList<MeetingOccurrence> meetings;
        std::optional<Date> safetyEnd;
    };

    bool isPresenting() const override { return static_cast<bool>(m_handler); }
    QList<MeetingOccurrence> presentedMeetings() const override { return m_meetings; }

    bool present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd, ActionHandler onAction) override
    {
        presentations.append({meetings, safetyEnd});
        if (meetings.isEmpty() || !presentSucceeds)
            return false;
        m_meetings = std::move(meetings);
        m_handler = std::move(onAction);
        return true;
    }

    void dismiss() override
    {
        ++dismissCount;
        m_handler = nullptr;
        m_meetings.clear();
    }

    // Hands back the action as the real alert does: the handler is taken out and the alert
    // removed before the handler runs. Returns false when nothing was presented.
    bool choose(const FullScreenAlertAction& action)
    {
        auto handler = std::exchange(m_handler, nullptr);
        if (!handler)
            return false;
        m_meetings.clear();
        handler(action);
        return true;
    }

    // Whether the next present() puts the alert on screen.
    bool presentSucceeds = true;
    QList<Presentation> presentations;
    int dismissCount = 0;

private:
    QList<MeetingOccurrence> m_meetings;
    ActionHandler m_handler;
};

} // namespace quorvane::testing
