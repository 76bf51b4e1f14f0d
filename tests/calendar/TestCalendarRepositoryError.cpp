/*
 * Checks CalendarRepositoryError equality and the free function requireValidOccurrenceInterval.
 * intervalFault builds an interval of the given length from a fixed start and returns the thrown
 * error or nullopt, so the tables compare expected errors directly.
 */
#include "calendar/CalendarProviding.h"
#include "calendar/CalendarRepositoryError.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

constexpr double day = 86'400.0;

std::optional<CalendarRepositoryError> intervalFault(double duration)
{
    const Date start(700'000'000.0);
    try {
        requireValidOccurrenceInterval(DateInterval{start, start.addingTimeInterval(duration)});
    } catch (const CalendarRepositoryError& error) {
        return error;
    }
    return std::nullopt;
}

// Errors are equal only when both the case and its payload match; invalidInterval differs from
// intervalTooLarge(0.0) and still carries a message.
TEST(CalendarRepositoryError, EqualityComparesTheCaseAndItsPayload)
{
    using S = CalendarAuthorizationState;
    EXPECT_EQ(CalendarRepositoryError::accessNotGranted(S::denied),
              CalendarRepositoryError::accessNotGranted(S::denied));
    EXPECT_NE(CalendarRepositoryError::accessNotGranted(S::denied),
              CalendarRepositoryError::accessNotGranted(S::restricted));
    EXPECT_NE(CalendarRepositoryError::intervalTooLarge(10.0), CalendarRepositoryError::intervalTooLarge(11.0));
    EXPECT_NE(CalendarRepositoryError::invalidInterval(), CalendarRepositoryError::intervalTooLarge(0.0));
    EXPECT_FALSE(CalendarRepositoryError::invalidInterval().message().isEmpty());
}

TEST(CalendarRepositoryError, IntervalChecksReportTheMaximumNotTheAskedSpan)
{
    struct Case {
        double duration;
        std::optional<CalendarRepositoryError> expected;
    };
    // The limit is inclusive: exactly 2,678,400 seconds (31 days) passes, half a second more
    // fails, and each oversized span reports the limit, not its own length.
    const auto tooLarge = CalendarRepositoryError::intervalTooLarge(2'678'400.0);
    const Case cases[] = {
        {0.0, CalendarRepositoryError::invalidInterval()},
        {-60.0, CalendarRepositoryError::invalidInterval()},
        {std::numeric_limits<double>::quiet_NaN(), CalendarRepositoryError::invalidInterval()},
        {1.0, std::nullopt},
        {2'678'400.0, std::nullopt},
        {2'678'400.5, tooLarge},
        {32 * day, tooLarge},
        {40 * day, tooLarge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(intervalFault(c.duration), c.expected) << c.duration;
}

} // namespace
} // namespace quorvane
