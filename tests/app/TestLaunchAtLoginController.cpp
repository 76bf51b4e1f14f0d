/*
 * Tests that LaunchAtLoginController turns the desktop's login-item record into its own state. A
 * fake record, shared with the controller through a shared pointer, reports a status the test
 * sets. It notes each register and unregister call, and it can throw a LoginItemError carrying a
 * chosen message instead of changing anything. The tests check four things: the starting state,
 * the mapping that refresh applies to each status, the state that setEnabled shows after a change,
 * and how long an error message lasts.
 */
#include "app/LaunchAtLoginController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorvane;
using State = LaunchAtLoginController::State;
using Status = LoginItemRegistering::Status;

namespace {

// The desktop's record: what it reports, and what it does when asked to change.
class FakeLoginItem : public LoginItemRegistering {
public:
    Status status() const override { return reported; }
    void registerItem() override
    {
        calls.push_back("register");
        // A set refusal throws before the reported status changes, so a failed call leaves the
        // record exactly as it was.
        if (refusal)
            throw LoginItemError(*refusal);
        // Registering reports afterRegistering rather than always enabled, so a test can make the
        // desktop ask for approval.
        reported = afterRegistering;
    }
    void unregisterItem() override
    {
        calls.push_back("unregister");
        if (refusal)
            throw LoginItemError(*refusal);
        reported = Status::notRegistered;
    }

    Status reported = Status::notRegistered;
    Status afterRegistering = Status::enabled;
    std::optional<QString> refusal;
    std::vector<std::string> calls;
};

} // namespace

TEST(LaunchAtLoginController, StartsDisabledWithoutAskingAndMapsEveryStatus)
{
    auto item = std::make_shared<FakeLoginItem>();
    // The record says enabled, yet the fresh controller is expected to be disabled: its first
    // state does not come from status().
    item->reported = Status::enabled;
    LaunchAtLoginController controller(item);
    EXPECT_EQ(controller.state(), State::disabled);
    EXPECT_EQ(controller.errorMessage(), std::nullopt);

    struct Case {
        Status reported;
        State state;
        bool isEnabled;
    };
    // requiresApproval counts as enabled, notFound as disabled, and only unknown gives
    // unavailable.
    const Case cases[] = {
        {Status::notRegistered, State::disabled, false},
        {Status::enabled, State::enabled, true},
        {Status::requiresApproval, State::requiresApproval, true},
        {Status::notFound, State::disabled, false},
        {Status::unknown, State::unavailable, false},
    };
    for (const Case& row : cases) {
        item->reported = row.reported;
        controller.refresh();
        EXPECT_EQ(controller.state(), row.state);
        EXPECT_EQ(controller.isEnabled(), row.isEnabled);
    }
}

TEST(LaunchAtLoginController, SwitchingShowsWhatTheSystemReportsAfterwards)
{
    auto item = std::make_shared<FakeLoginItem>();
    LaunchAtLoginController controller(item);
    QSignalSpy stateChanges(&controller, &LaunchAtLoginController::stateChanged);

    item->afterRegistering = Status::requiresApproval;
    controller.setEnabled(true);
    EXPECT_EQ(controller.state(), State::requiresApproval);
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_EQ(controller.errorMessage(), std::nullopt);

    controller.setEnabled(false);
    EXPECT_EQ(controller.state(), State::disabled);
    EXPECT_EQ(item->calls, (std::vector<std::string>{"register", "unregister"}));
    // Both setEnabled calls change the state, and each gives exactly one stateChanged signal.
    EXPECT_EQ(stateChanges.count(), 2);
}

TEST(LaunchAtLoginController, ARefusalKeepsTheSystemsMessageUntilTheNextAttempt)
{
    auto item = std::make_shared<FakeLoginItem>();
    LaunchAtLoginController controller(item);
    item->refusal = QStringLiteral("No space left on device");
    controller.setEnabled(true);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("No space left on device"));
    // After the refused register the record still reports notRegistered, so the state stays
    // disabled.
    EXPECT_EQ(controller.state(), State::disabled);
    EXPECT_FALSE(controller.isEnabled());

    controller.refresh();
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("No space left on device")) << "refresh alone keeps it";

    item->refusal.reset();
    // The first setEnabled that succeeds clears the kept message, and the state follows the
    // enabled status.
    controller.setEnabled(true);
    EXPECT_EQ(controller.errorMessage(), std::nullopt);
    EXPECT_EQ(controller.state(), State::enabled);
}
