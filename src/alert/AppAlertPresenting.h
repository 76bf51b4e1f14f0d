#pragma once

#include "alert/FullScreenAlertAction.h"
#include "records/Date.h"
#include "records/MeetingOccurrence.h"

#include <QList>

#include <functional>
#include <optional>

namespace quorvane {

// The application's view of the full-screen alert: whether one is shown, with which meetings,
// and the two calls that show and remove it. Main thread only.
class AppAlertPresenting {
public:
    // Receives the presentation's one action, on the main thread, after the alert is gone; it
    // may present again at once.
    using ActionHandler = std::function<void(const FullScreenAlertAction&)>;

    virtual ~AppAlertPresenting() = default;

    // A presentation is in progress: its handler is waiting and its panel exists, also while the
    // panel is withheld because the session is away, asleep or its screens are asleep.
    virtual bool isPresenting() const = 0;
    // The meetings of the presentation in progress, in the order given to present(); empty when
    // none.
    virtual QList<MeetingOccurrence> presentedMeetings() const = 0;

    // Shows the meetings, replacing a presentation in progress without calling its handler.
    // Without a safety end the alert expires at the earliest end of its meetings. Returns true
    // when the alert is on screen; the handler is called at most once, and already before
    // present() returns false when the safety end has passed.
    virtual bool present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd, ActionHandler onAction) = 0;

    // Removes the alert without handing back an action and gives the keyboard back to the
    // application that had it.
    virtual void dismiss() = 0;

    // Calls `onDrawn` once the alert in progress has been drawn on the screen, at once when it
    // has been; an alert that goes without having been drawn drops it.
    virtual void whenDrawn(std::function<void()> onDrawn) { onDrawn(); }

    // Shows `text` on the alert in progress, below its title, and speaks it: what went wrong
    // with an action the user took there, such as a meeting link that did not open. It stays
    // until the alert is presented again or removed.
    virtual void showFailure(const QString& text) = 0;
};

} // namespace quorvane
