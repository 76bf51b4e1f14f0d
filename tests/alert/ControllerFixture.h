/*
 * A gtest fixture that wires a FullScreenAlertController to a manual timer scheduler, a session
 * monitor and the in-memory window backend, recording every action and handler call the controller
 * hands back. Members initialise in declaration order, so timers must come before both controller
 * and start, since start reads timers.now() during construction.
 */
#pragma once

#include "AlertFixtures.h"
#include "FakeAlertWindowBackend.h"

#include "alert/FullScreenAlertController.h"
#include "platform/WorkspaceAlertPresentationSessionMonitor.h"
#include "support/ManualAlertTimerScheduler.h"

#include <gtest/gtest.h>

namespace quorvane::testing {

// The alert controller over a window system in memory and a clock the test moves.
class ControllerTest : public ::testing::Test {
protected:
    ManualAlertTimerScheduler timers{Date(700'000'000.0)};
    WorkspaceAlertPresentationSessionMonitor monitor;
    FakeAlertWindowBackend windows;
    FullScreenAlertController controller{monitor, timers, windows};
    Date start = timers.now();

    QList<FullScreenAlertAction> received;
    int handlerCalls = 0;

    // Meetings starting 5 minutes from now.
    MeetingOccurrence first = alertMeeting(QStringLiteral("first"), start.addingTimeInterval(300));
    // lasting() is applied on the builder before the conversion, so this meeting runs from
    // start+300 to start+2100.
    MeetingOccurrence second = alertMeeting(QStringLiteral("second"), start.addingTimeInterval(300)).lasting(1800);

    AppAlertPresenting::ActionHandler recorder()
    {
        return [this](const FullScreenAlertAction& action) {
            ++handlerCalls;
            received.append(action);
        };
    }
    bool present(QList<MeetingOccurrence> meetings, std::optional<Date> safetyEnd = std::nullopt)
    {
        return controller.present(std::move(meetings), safetyEnd, recorder());
    }
    // Seconds the manual clock has moved since the fixture was built; for example, 300 once it
    // reaches the start of the first meeting.
    double elapsed() const { return timers.now().timeIntervalSince(start); }
};

} // namespace quorvane::testing
