// A reload of the calendar list that fails (the calendar service hiccups) empties the list shown
// for the failure; the calendars the user ticked are theirs until they change them, on the
// onboarding's calendars page and on the Calendars settings page alike.

#include "app/AppModelCalendarSetup.h"
#include "app/AppModelHarness.h"
#include "calendar/CalendarRepositoryError.h"
#include "windows/CalendarSettingsController.h"
#include "windows/OnboardingController.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const CalendarDescriptor calendarA = calendarNamed(QStringLiteral("a"));
const CalendarDescriptor calendarB = calendarNamed(QStringLiteral("b"));
const CalendarDescriptor calendarC = calendarNamed(QStringLiteral("c"));
const CalendarDescriptor calendarD = calendarNamed(QStringLiteral("d"));

// One page's ticks: set by the user, shown, and refreshed through the page's own "Refresh".
struct TickedPage {
    const char* name;
    // Builds the page over the model, already showing the four calendars.
    std::function<std::shared_ptr<void>(AppModelHarness&, AppModelCalendarSetup&)> open;
    std::function<void(const std::shared_ptr<void>&, const QString&)> untick;
    std::function<bool(const std::shared_ptr<void>&, const QString&)> isTicked;
    std::function<void(const std::shared_ptr<void>&)> refresh;
};

std::vector<TickedPage> pages()
{
    return {
        {.name = "the onboarding's calendars page",
         .open =
             [](AppModelHarness&, AppModelCalendarSetup& setup) {
                 auto controller = std::make_shared<OnboardingController>(setup, [] {});
                 controller->continueFromWelcome();
                 EXPECT_EQ(controller->step(), OnboardingStep::calendars);
                 return std::static_pointer_cast<void>(controller);
             },
         .untick = [](const std::shared_ptr<void>& page,
                      const QString& id) { static_cast<OnboardingController*>(page.get())->setCalendar(id, false); },
         .isTicked =
             [](const std::shared_ptr<void>& page, const QString& id) {
                 return static_cast<OnboardingController*>(page.get())->isCalendarSelected(id);
             },
         .refresh =
             [](const std::shared_ptr<void>& page) {
                 auto* controller = static_cast<OnboardingController*>(page.get());
                 controller->refreshCalendars();
                 ASSERT_TRUE(processEventsUntil([&] { return !controller->isWorking(); }));
             }},
        {.name = "the Calendars settings page",
         .open =
             [](AppModelHarness& harness, AppModelCalendarSetup& setup) {
                 harness.setOnboarded();
                 return std::static_pointer_cast<void>(std::make_shared<CalendarSettingsController>(setup));
             },
         .untick =
             [](const std::shared_ptr<void>& page, const QString& id) {
                 static_cast<CalendarSettingsController*>(page.get())->setCalendarEnabled(id, false);
                 drainEvents();
             },
         .isTicked =
             [](const std::shared_ptr<void>& page, const QString& id) {
                 return static_cast<CalendarSettingsController*>(page.get())->isCalendarEnabled(id);
             },
         .refresh =
             [](const std::shared_ptr<void>& page) {
                 static_cast<CalendarSettingsController*>(page.get())->refresh();
                 drainEvents();
             }},
    };
}

} // namespace

TEST(CalendarTicksOnFailedReload, TheUsersTicksOutlastAFailedRefreshAndFollowTheNextList)
{
    for (const TickedPage& page : pages()) {
        SCOPED_TRACE(page.name);
        AppModelHarness harness;
        harness.listCalendars({calendarA, calendarB, calendarC, calendarD});
        runTask(harness.model().start());
        AppModelCalendarSetup setup(harness.model());
        const std::shared_ptr<void> shown = page.open(harness, setup);
        page.untick(shown, calendarB.identifier);
        page.untick(shown, calendarC.identifier);

        // The calendar service hiccups on "Refresh": no calendars listed, an error said.
        harness.source->inner->groupsError =
            std::make_exception_ptr(CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
        page.refresh(shown);
        ASSERT_TRUE(harness.model().calendarGroups().isEmpty());
        ASSERT_TRUE(harness.model().lastError().has_value());

        // It answers again, without calendar d: the ticks shown are as the user left them.
        harness.source->inner->groupsError = nullptr;
        harness.listCalendars({calendarA, calendarB, calendarC});
        page.refresh(shown);
        ASSERT_EQ(harness.model().calendarGroups().size(), 1);
        EXPECT_TRUE(page.isTicked(shown, calendarA.identifier));
        EXPECT_FALSE(page.isTicked(shown, calendarB.identifier));
        EXPECT_FALSE(page.isTicked(shown, calendarC.identifier));
    }
}

// Finishing from the kept ticks saves them, not an empty choice: the onboarding's completion
// reloads the list itself.
TEST(CalendarTicksOnFailedReload, FinishingAfterAFailedRefreshSavesTheKeptTicks)
{
    AppModelHarness harness;
    harness.listCalendars({calendarA, calendarB});
    runTask(harness.model().start());
    AppModelCalendarSetup setup(harness.model());
    OnboardingController controller(setup, [] {});
    controller.continueFromWelcome();
    controller.setCalendar(calendarB.identifier, false);

    harness.source->inner->groupsError =
        std::make_exception_ptr(CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied));
    controller.refreshCalendars();
    ASSERT_TRUE(processEventsUntil([&] { return !controller.isWorking(); }));
    EXPECT_EQ(controller.selectedCalendarIdentifiers(), QSet<QString>{calendarA.identifier});

    harness.source->inner->groupsError = nullptr;
    controller.finishSetup();
    ASSERT_TRUE(processEventsUntil([&] { return controller.step() == OnboardingStep::complete; }));
    EXPECT_EQ(harness.storedSelection(), selectionOf({calendarA}));
}
