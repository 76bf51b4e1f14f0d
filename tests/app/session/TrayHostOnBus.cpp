/*
 * Builds the fixture's tray: a menu state with one meeting fifteen minutes ahead, and a controller
 * whose state callback counts reads, whose perform callback records each command and reports
 * nothing failed, and whose clock stays at the moment of construction.
 */
#include "app/session/TrayHostOnBus.h"

#include "scheduling/SchedulingFixtures.h"

namespace quorvane::testing {

TrayOnBus::TrayOnBus()
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    m_state = {.hasCompletedOnboarding = true,
               .hasUsableCalendarSource = true,
               .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence review =
        meeting(QStringLiteral("review"), now.addingTimeInterval(900)).titled(QStringLiteral("Review"));
    review.meetingURL = QUrl(QStringLiteral("https://meet.example.com/review"));
    m_state.upcoming = {review};
    controller = std::make_unique<StatusItemController>(StatusItemController::Connections{
        .state =
            [this] {
                // Counts each time the controller asks for the state, so a test can check how
                // often it reads it.
                ++reads;
                return m_state;
            },
        .perform =
            [this](StatusMenuCommand command, const std::optional<MeetingOccurrence>&) {
                performed.push_back(command);
                return StatusItemController::nothingFailed();
            },
        .now = [now] { return now; }});
    item = controller->statusNotifierItem();
}

} // namespace quorvane::testing
