#pragma once

#include "scheduling/AlertTimerScheduling.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::testing {

// A timer service whose clock moves only when a test says so. Like the real one, a timer waits
// for its wall-clock date: setting the clock (jumpClock) moves every armed timer with it, and a
// jump past a date fires that timer; sleeping (sleep) fires on waking every timer whose date
// passed meanwhile. Both also raise the clock-set notice, as the kernel does on a clock change
// and on resume. Handlers and notices run synchronously inside advance(), sleep() and
// jumpClock(), one at a time, timers in date order.
class ManualAlertTimerScheduler final : public AlertTimerScheduling {
public:
    explicit ManualAlertTimerScheduler(Date start = Date(700'000'000.0)) : m_now(start) {}

    Date now() const override { return m_now; }

    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override
    {
        // A date already past, this very instant or not a number fires a millisecond from now.
        const Date earliest = m_now.addingTimeInterval(0.001);
        auto entry = std::make_shared<Entry>();
        entry->date = date;
        entry->firing = std::isnan(date.timeIntervalSinceReferenceDate()) || !(date > earliest) ? earliest : date;
        entry->sequence = m_nextSequence++;
        entry->handler = std::move(handler);
        m_entries.push_back(entry);
        scheduledDates.append(date);
        return std::make_unique<Token>(entry);
    }

    // Waits on the clock that only counts forward: a jump of the wall clock moves its date along,
    // so that it fires as long after it was armed as it was asked to.
    std::unique_ptr<AlertTimerToken> scheduleAfter(Seconds delay, std::function<void()> handler) override
    {
        auto token = schedule(m_now.addingTimeInterval(std::max(delay.count(), 0.001)), std::move(handler));
        m_entries.back()->interval = true;
        return token;
    }

    void setOnClockSet(std::function<void()> handler) override { m_onClockSet = std::move(handler); }

    // Moves time forward by `seconds`, firing each timer that falls due on the way with the
    // clock standing at its date.
    void advance(double seconds) { advanceTo(m_now.addingTimeInterval(seconds)); }

    // Moves time forward to the wall-clock date `date`.
    void advanceTo(Date date)
    {
        while (auto entry = nextDue(date)) {
            if (entry->firing > m_now)
                m_now = entry->firing;
            fire(entry);
        }
        if (date > m_now)
            m_now = date;
    }

    // Moves time forward by `seconds` with the machine asleep: on waking, every timer whose date
    // passed fires, with the clock at the waking time, then the clock-set notice comes.
    void sleep(double seconds)
    {
        m_now = m_now.addingTimeInterval(seconds);
        fireEverythingDue();
        raiseClockSet();
    }

    // Sets the wall clock by `seconds` (back when negative): timers keep their dates, so a jump
    // forward past a date fires that timer at once; then the clock-set notice comes.
    void jumpClock(double seconds)
    {
        m_now = m_now.addingTimeInterval(seconds);
        for (const auto& entry : m_entries) {
            if (entry->interval)
                entry->firing = entry->firing.addingTimeInterval(seconds);
        }
        fireEverythingDue();
        raiseClockSet();
    }

    // Fires the earliest armed timer at once, with the clock at its date when that lies ahead.
    // Returns false when nothing is armed.
    bool fireNext()
    {
        auto entry = nextDue(Date(std::numeric_limits<double>::infinity()));
        if (!entry)
            return false;
        if (entry->firing > m_now)
            m_now = entry->firing;
        fire(entry);
        return true;
    }

    // The wall-clock dates of the timers still armed, earliest first.
    QList<Date> armedDates() const
    {
        std::vector<std::shared_ptr<Entry>> armed;
        for (const auto& entry : m_entries) {
            if (!entry->done)
                armed.push_back(entry);
        }
        std::stable_sort(armed.begin(), armed.end(),
                         [](const auto& a, const auto& b) { return a->firing < b->firing; });
        QList<Date> dates;
        for (const auto& entry : armed)
            dates.append(entry->date);
        return dates;
    }

    qsizetype armedCount() const { return armedDates().size(); }

    // How often the clock-set notice was raised.
    int clockSetNotices() const { return m_clockSetNotices; }

    // Every date ever passed to schedule(), in order.
    QList<Date> scheduledDates;

private:
    struct Entry {
        Date date;
        Date firing;
        quint64 sequence = 0;
        std::function<void()> handler;
        bool done = false;
        // Armed for an interval rather than a date.
        bool interval = false;
    };

    class Token final : public AlertTimerToken {
    public:
        explicit Token(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~Token() override { cancel(); }
        void cancel() override
        {
            if (m_entry && !m_entry->done) {
                m_entry->done = true;
                m_entry->handler = nullptr;
            }
            m_entry.reset();
        }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::shared_ptr<Entry> nextDue(Date limit)
    {
        std::erase_if(m_entries, [](const auto& entry) { return entry->done; });
        std::shared_ptr<Entry> best;
        for (const auto& entry : m_entries) {
            if (entry->firing > limit)
                continue;
            if (!best || entry->firing < best->firing
                || (entry->firing == best->firing && entry->sequence < best->sequence))
                best = entry;
        }
        return best;
    }

    void fireEverythingDue()
    {
        while (auto entry = nextDue(m_now))
            fire(entry);
    }

    void raiseClockSet()
    {
        ++m_clockSetNotices;
        // A copy: the handler may replace itself.
        if (const std::function<void()> handler = m_onClockSet)
            handler();
    }

    static void fire(const std::shared_ptr<Entry>& entry)
    {
        entry->done = true;
        auto handler = std::move(entry->handler);
        entry->handler = nullptr;
        if (handler)
            handler();
    }

    Date m_now;
    quint64 m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::function<void()> m_onClockSet;
    int m_clockSetNotices = 0;
};

} // namespace quorvane::testing
