#include "app/StatusItemController.h"

#include "scheduling/SchedulingFixtures.h"
#include "support/RunTask.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::meeting;
using quorvane::testing::processEventsUntil;

namespace {

struct Performed {
    StatusMenuCommand command;
    std::optional<MeetingOccurrence> meeting;
};

QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST(StatusItemController, TheMenuIsRebuiltFromTheStateAndCommandsCarryTheShownMeeting)
{
    const Date now = Date::fromDateTime(QDateTime::currentDateTime());
    StatusMenuState state {.hasCompletedOnboarding = true,
                           .hasUsableCalendarSource = true,
                           .authorizationState = CalendarAuthorizationState::fullAccess};
    MeetingOccurrence review = meeting(QStringLiteral("review"), now.addingTimeInterval(600)).titled(QStringLiteral("Review"));
    review.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
    state.upcoming = {review};
    int reads = 0;
    std::vector<Performed> performed;
    StatusItemController controller(
        {.state = [&] { ++reads; return state; },
         .perform = [&](StatusMenuCommand command, const std::optional<MeetingOccurrence>& shown) {
             performed.push_back({command, shown});
         },
         .now = [now] { return now; }},
        false);

    QMenu* menu = controller.menu();
    EXPECT_EQ(titles(menu).first(), QStringLiteral("Quorvane"));
    EXPECT_EQ(titles(menu)[1], QStringLiteral("UPCOMING"));
    QAction* refresh = actionTitled(menu, QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Quorvane"))->isEnabled());

    QAction* meetingItem = menu->actions()[2];
    ASSERT_TRUE(meetingItem->menu());
    EXPECT_TRUE(meetingItem->text().endsWith(QStringLiteral("  Review")));
    const MeetingOccurrence shown = review;
    // The state changes after the menu was built: the command still acts on what was shown.
    state.upcoming.first().title = QStringLiteral("Renamed");
    actionTitled(meetingItem->menu(), QStringLiteral("Join"))->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed[0].command, StatusMenuCommand::joinMeeting);
    EXPECT_EQ(performed[0].meeting, shown);

    state.isRefreshing = true;
    const int before = reads;
    controller.scheduleMenuRebuild();
    controller.scheduleMenuRebuild();
    ASSERT_TRUE(processEventsUntil([&] { return actionTitled(controller.menu(), QStringLiteral("Refreshing…")); }));
    EXPECT_EQ(reads, before + 1) << "announcements in one turn give one rebuild";
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Refreshing…"))->isEnabled());

    actionTitled(menu, QStringLiteral("Quit Quorvane"))->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed[1].command, StatusMenuCommand::quit);
    EXPECT_FALSE(performed[1].meeting);

    EXPECT_FALSE(StatusItemController::icon(QStringLiteral("calendar.badge.clock")).isNull())
        << "the program's own icon is built in";
}
