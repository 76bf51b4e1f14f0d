#include "SchedulerHarness.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane {
namespace {

using testing::SchedulerHarness;

// A batch shown but not drawn yet (on its way to the screen) stays open with its delivery
// pending: it is not taken back, and it counts as delivered once it is confirmed after the
// event. A program that ends before that shows it again at its next start.
TEST(AlertSchedulerScreenDelivery, ABatchOnItsWayToTheScreenCountsAsDeliveredOnceConfirmed)
{
    for (const bool drawnBeforeTheEnd : {true, false}) {
        SCOPED_TRACE(drawnBeforeTheEnd ? "drawn" : "the program ends before it is drawn");
        SchedulerHarness h;
        const MeetingOccurrence a = testing::meeting(QStringLiteral("a"), h.now()).lasting(3600);
        h.calendar->meetings.append(a);
        h.presents = false;
        std::optional<AlertBatch> shown;
        h.onEvent = [&](const AlertSchedulerEvent& event) {
            if (event.kind() == AlertSchedulerEvent::Kind::alertsDue) {
                h.scheduler->markBatchOnItsWayToTheScreen(event.batch());
                shown = event.batch();
            }
        };
        h.refresh();
        ASSERT_TRUE(shown.has_value());
        EXPECT_TRUE(h.failures().isEmpty());
        EXPECT_EQ(h.scheduler->activeBatches().size(), 1);
        EXPECT_FALSE(h.deliveryStore->isConfirmed(a.identity, a.startDate));

        if (drawnBeforeTheEnd)
            EXPECT_TRUE(h.scheduler->markBatchPresented(*shown, true));
        EXPECT_EQ(h.deliveryStore->isConfirmed(a.identity, a.startDate), drawnBeforeTheEnd);
        h.restart();
        h.presents = true;
        h.onEvent = nullptr;
        h.refresh();
        EXPECT_EQ(h.announced().size(), drawnBeforeTheEnd ? 1 : 2);
    }
}

} // namespace
} // namespace quorvane
