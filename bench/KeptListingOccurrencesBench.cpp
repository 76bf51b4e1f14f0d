// One occurrence query of the alert scheduler's window (a minute back, a week ahead) through the
// local calendar source, answered from a kept listing as the desktop calendar store answers while
// the calendar reports no change: 2,000 meetings of 30 minutes spread over the week, every tenth
// an occurrence of a weekly series, each with a room as its location, listed out of order. The time is what the
// calendar source spends turning the kept events into meeting occurrences, plus serving them.

#include "calendar/CalendarRepository.h"
#include "platform/eds/EdsListingCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace quorvane;

namespace {

const Date benchNow(780'000'000.0);
const DateInterval window{benchNow.addingTimeInterval(-60), benchNow.addingTimeInterval(7 * 86'400.0)};

CalendarStoreCalendar benchCalendar(int index)
{
    CalendarStoreCalendar calendar;
    calendar.identifier = QStringLiteral("c0ffee%1-bench-calendar").arg(index);
    calendar.title = QStringLiteral("Bench %1").arg(index);
    calendar.source = CalendarStoreSource{QStringLiteral("local-stub"), QStringLiteral("On This Computer"),
                                          CalendarStoreSourceType::local};
    calendar.color = CalendarStoreColor{0.2, 0.4, 0.6, 1.0};
    calendar.allowsContentModifications = true;
    return calendar;
}

// The desktop calendar store's kept listings, and nothing else.
class KeptListingStore final : public CalendarStoring {
public:
    explicit KeptListingStore(QList<CalendarStoreCalendar> calendars) : m_calendars(std::move(calendars)) {}

    void keep(const CalendarStoreCalendar& calendar, QList<CalendarStoreEvent> events)
    {
        m_cache.keep(m_cache.begin(calendar.identifier), context(calendar), window, std::move(events));
    }

    QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus() override
    {
        co_return CalendarStoreAuthorizationStatus::fullAccess;
    }
    QCoro::Task<bool> requestFullAccess() override { co_return true; }
    QCoro::Task<void> refreshSourcesIfNecessary() override { co_return; }
    QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars() override
    {
        // A copy: a member handed to co_return would be moved out.
        co_return QList<CalendarStoreCalendar>(m_calendars);
    }
    QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                  std::optional<QList<CalendarStoreCalendar>> calendars) override
    {
        QList<CalendarStoreEvent> events;
        for (const auto& calendar : calendars.value_or(m_calendars)) {
            if (auto kept = m_cache.find(context(calendar), interval)) {
                if (events.isEmpty())
                    events = std::move(*kept);
                else
                    events.append(std::move(*kept));
            }
        }
        co_return events;
    }
    ObserverToken addChangeObserver(std::function<void()>) override { return 1; }
    void removeChangeObserver(ObserverToken) override {}

private:
    static eds::ListingCache::Context context(const CalendarStoreCalendar& calendar)
    {
        return {calendar, {}, QByteArrayLiteral("Europe/Berlin")};
    }

    QList<CalendarStoreCalendar> m_calendars;
    eds::ListingCache m_cache{[](const QString&) { return std::optional<quint64>(1); }};
};

QList<CalendarStoreEvent> meetings(const CalendarStoreCalendar& calendar, int count)
{
    QList<CalendarStoreEvent> events;
    const double spread = 7 * 86'400.0 - 3'600.0;
    for (int i = 0; i < count; ++i) {
        CalendarStoreEvent event;
        event.calendar = calendar;
        const QString uid = QStringLiteral("bench-%1-%2").arg(calendar.identifier).arg(i);
        const Date start = benchNow.addingTimeInterval(3'600.0 + spread * i / count);
        event.startDate = start;
        event.endDate = start.addingTimeInterval(1'800);
        event.calendarItemIdentifier = calendar.identifier + QLatin1Char(':') + uid;
        event.calendarItemExternalIdentifier = uid;
        event.title = QStringLiteral("Meeting %1").arg(i);
        event.location = QStringLiteral("Room 4");
        if (i % 10 == 0) {
            event.hasRecurrenceRules = true;
            event.occurrenceDate = start;
        }
        events.append(std::move(event));
    }
    // The store lists a calendar's single events and its series apart, not in start order.
    std::shuffle(events.begin(), events.end(), std::mt19937(42));
    return events;
}

QCoro::Task<void> collect(QCoro::Task<QList<MeetingOccurrence>> query, qsizetype* count, bool* done)
{
    const QList<MeetingOccurrence> occurrences = co_await std::move(query);
    *count = occurrences.size();
    *done = true;
}

void occurrencesFromKeptListings(benchmark::State& state)
{
    const int calendarCount = static_cast<int>(state.range(1));
    QList<CalendarStoreCalendar> calendars;
    for (int i = 0; i < calendarCount; ++i)
        calendars.append(benchCalendar(i));
    auto store = std::make_shared<KeptListingStore>(calendars);
    for (const auto& calendar : calendars)
        store->keep(calendar, meetings(calendar, static_cast<int>(state.range(0)) / calendarCount));
    CalendarRepository repository(store);

    QSet<QString> chosen;
    for (const auto& calendar : calendars)
        chosen.insert(calendar.identifier);
    qsizetype count = 0;
    for (auto _ : state) {
        bool done = false;
        collect(repository.occurrences(window, chosen), &count, &done);
        if (!done) {
            state.SkipWithError("the query did not complete at once");
            break;
        }
    }
    state.counters["occurrences"] = static_cast<double>(count);
}

} // namespace

BENCHMARK(occurrencesFromKeptListings)->Args({2'000, 1})->Args({2'000, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
