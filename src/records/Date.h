#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QTimeZone>

#include <cmath>

#include <chrono>
#include <compare>

namespace quorvane {

// A span of time in seconds, fractions included: the unit every date difference is kept in.
using Seconds = std::chrono::duration<double>;

// A point in time as double-precision seconds since 2001-01-01T00:00:00Z, the form in which
// dates are stored. Two dates are equal when their second counts are equal.
class Date {
public:
    // Seconds between the Unix epoch and 2001-01-01T00:00:00Z.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : m_seconds(secondsSinceReferenceDate) {}

    static constexpr Date fromUnixSeconds(double unixSeconds) { return Date(unixSeconds - referenceDateUnixSeconds); }
    static Date fromDateTime(const QDateTime& dateTime)
    {
        return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
    }
    static Date fromSystemClock(std::chrono::system_clock::time_point point)
    {
        using namespace std::chrono;
        return fromUnixSeconds(duration<double>(point.time_since_epoch()).count());
    }
    static Date now() { return fromSystemClock(std::chrono::system_clock::now()); }

    constexpr double timeIntervalSinceReferenceDate() const { return m_seconds; }
    constexpr double unixSeconds() const { return m_seconds + referenceDateUnixSeconds; }
    QDateTime toDateTime() const
    {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)),
                                              QTimeZone::utc());
    }

    constexpr Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }
    constexpr Date addingTimeInterval(Seconds interval) const { return Date(m_seconds + interval.count()); }
    constexpr Date operator+(Seconds interval) const { return addingTimeInterval(interval); }
    constexpr Date operator-(Seconds interval) const { return addingTimeInterval(-interval); }
    constexpr double timeIntervalSince(Date other) const { return m_seconds - other.m_seconds; }

    constexpr bool operator==(const Date& other) const { return m_seconds == other.m_seconds; }
    constexpr std::partial_ordering operator<=>(const Date& other) const { return m_seconds <=> other.m_seconds; }

private:
    double m_seconds = 0.0;
};

inline size_t qHash(const Date& date, size_t seed = 0) noexcept
{
    return ::qHash(date.timeIntervalSinceReferenceDate(), seed);
}

// A closed span of time from `start` to `end`.
struct DateInterval {
    Date start;
    Date end;

    constexpr double duration() const { return end.timeIntervalSince(start); }
    constexpr bool contains(Date date) const { return start <= date && date <= end; }
    constexpr bool operator==(const DateInterval&) const = default;
};

} // namespace quorvane
