/*
 * Checks that copies of a CancellationToken share one cancellation, that onCancel handlers run
 * once in registration order, that a registration dropped before cancel never runs, and that one
 * made after cancel runs at once.
 */
#include "records/CancellationToken.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvane;

namespace {

TEST(CancellationToken, CopiesShareOneRequestAndHandlersRunOnceInOrder)
{
    const CancellationToken token;
    const CancellationToken copy = token;
    std::vector<int> calls;
    auto first = copy.onCancel([&] { calls.push_back(1); });
    auto second = copy.onCancel([&] { calls.push_back(2); });
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(calls, (std::vector{1, 2}));
    EXPECT_THROW(copy.throwIfCancelled(), CancellationError);
}

TEST(CancellationToken, AReleasedRegistrationIsNotCalledAndALateOneRunsAtOnce)
{
    const CancellationToken token;
    int calls = 0;
    {
        // Letting the registration leave scope unregisters its handler before the cancel.
        auto registration = token.onCancel([&] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
    auto late = token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

} // namespace
