#pragma once

#include "alert/AppAlertPresenting.h"

#include <QList>

#include <algorithm>
#include <functional>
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
        // What the alert showed when this came: a presentation over the same meeting draws the
        // open alert anew rather than show it again.
        QList<MeetingOccurrence> onScreenBefore;
    };

    bool isPresenting() const override { return static_cast<bool>(m_handler); }
    QList<MeetingOccurrence> presentedMeetings() const override { return m_meetings; }

    bool present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd, ActionHandler onAction) override
    {
        presentations.append({meetings, safetyEnd, m_meetings});
        failure.reset();
        if (meetings.isEmpty() || !presentSucceeds)
            return false;
        if (clock && hasExpired(meetings, safetyEnd)) {
            // As the real alert does: the presentation in progress ends, nothing is shown, and
            // the handler hears at once that every meeting given has expired.
            m_handler = nullptr;
            m_meetings.clear();
            QList<MeetingIdentity> identities;
            for (const auto& meeting : meetings)
                identities.append(meeting.identity);
            ++expiredAtOnce;
            onAction(FullScreenAlertAction::expired(identities));
            return false;
        }
        m_meetings = std::move(meetings);
        m_handler = std::move(onAction);
        return true;
    }

    void dismiss() override
    {
        ++dismissCount;
        m_handler = nullptr;
        m_meetings.clear();
        failure.reset();
    }

    void showFailure(const QString& text) override
    {
        if (m_handler)
            failure = text;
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
    // When set, present() expires at once, as the real alert does, when the safety end (the one
    // given, or else the earliest end among the meetings) is not after this clock.
    std::function<Date()> clock;
    int expiredAtOnce = 0;
    QList<Presentation> presentations;
    int dismissCount = 0;
    // The failure the alert in progress shows, if any.
    std::optional<QString> failure;

private:
    bool hasExpired(const QList<MeetingOccurrence>& meetings, std::optional<Date> safetyEnd) const
    {
        Date end = safetyEnd.value_or(meetings.constFirst().endDate);
        if (!safetyEnd) {
            for (const auto& meeting : meetings)
                end = std::min(end, meeting.endDate);
        }
        return !(end > clock());
    }

    QList<MeetingOccurrence> m_meetings;
    ActionHandler m_handler;
};

} // namespace quorvane::testing
