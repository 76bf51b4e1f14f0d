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
// for the interval between `now` and its date as it stood when it was armed: changing the wall
// clock (jumpClock) does not move a timer, sleeping (sleep) makes due timers fire late.
// Handlers run synchronously inside advance()/sleep(), one at a time, in deadline order.
class ManualAlertTimerScheduler final : public AlertTimerScheduling {
public:
    explicit ManualAlertTimerScheduler(Date start = Date(700'000'000.0)) : m_now(start) {}

    Date now() const override { return m_now; }

    std::unique_ptr<AlertTimerToken> schedule(Date date, std::function<void()> handler) override
    {
        double delay = date.timeIntervalSince(m_now);
        const bool floored = std::isnan(delay) || delay < 0.001;
        if (floored)
            delay = 0.001;
        auto entry = std::make_shared<Entry>();
        entry->deadline = m_elapsed + delay;
        entry->date = date;
        entry->exactDate = floored ? std::nullopt : std::optional<Date>(date);
        entry->clockEpoch = m_clockEpoch;
        entry->sequence = m_nextSequence++;
        entry->handler = std::move(handler);
        m_entries.push_back(entry);
        scheduledDates.append(date);
        return std::make_unique<Token>(entry);
    }

    // Moves time forward by `seconds`, firing each timer that falls due on the way with the
    // clock standing at its deadline.
    void advance(double seconds)
    {
        const double target = m_elapsed + seconds;
        const Date targetDate = m_now.addingTimeInterval(seconds);
        const quint64 epoch = m_clockEpoch;
        while (auto entry = nextDue(target)) {
            moveTo(entry);
            fire(entry);
        }
        if (m_elapsed < target) {
            m_now = epoch == m_clockEpoch ? targetDate : m_now.addingTimeInterval(target - m_elapsed);
            m_elapsed = target;
        }
    }

    // Moves time forward to the wall-clock date `date`.
    void advanceTo(Date date) { advance(date.timeIntervalSince(m_now)); }

    // Moves time forward by `seconds` with the machine asleep: timers fire only on waking, late.
    void sleep(double seconds)
    {
        m_elapsed += seconds;
        m_now = m_now.addingTimeInterval(seconds);
        advance(0);
    }

    // Sets the wall clock by `seconds` (back when negative); armed timers keep their intervals.
    void jumpClock(double seconds)
    {
        m_now = m_now.addingTimeInterval(seconds);
        ++m_clockEpoch;
    }

    // Fires the earliest armed timer at once, whatever its date, with the clock at its deadline
    // when that lies ahead. Returns false when nothing is armed.
    bool fireNext()
    {
        auto entry = nextDue(std::numeric_limits<double>::infinity());
        if (!entry)
            return false;
        moveTo(entry);
        fire(entry);
        return true;
    }

    // The wall-clock dates of the timers still armed, earliest deadline first.
    QList<Date> armedDates() const
    {
        std::vector<std::shared_ptr<Entry>> armed;
        for (const auto& entry : m_entries) {
            if (!entry->done)
                armed.push_back(entry);
        }
        std::stable_sort(armed.begin(), armed.end(), [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
        QList<Date> dates;
        for (const auto& entry : armed)
            dates.append(entry->date);
        return dates;
    }

    qsizetype armedCount() const { return armedDates().size(); }

    // Every date ever passed to schedule(), in order.
    QList<Date> scheduledDates;

private:
    struct Entry {
        double deadline = 0;
        Date date;
        std::optional<Date> exactDate;
        quint64 clockEpoch = 0;
        quint64 sequence = 0;
        std::function<void()> handler;
        bool done = false;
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

    std::shared_ptr<Entry> nextDue(double limit)
    {
        std::erase_if(m_entries, [](const auto& entry) { return entry->done; });
        std::shared_ptr<Entry> best;
        for (const auto& entry : m_entries) {
            if (entry->deadline > limit)
                continue;
            if (!best || entry->deadline < best->deadline
                || (entry->deadline == best->deadline && entry->sequence < best->sequence))
                best = entry;
        }
        return best;
    }

    // Brings the clock to the entry's deadline (never backwards); without a clock change since
    // arming the clock then reads exactly the entry's date.
    void moveTo(const std::shared_ptr<Entry>& entry)
    {
        if (entry->deadline <= m_elapsed)
            return;
        if (entry->exactDate && entry->clockEpoch == m_clockEpoch)
            m_now = *entry->exactDate;
        else
            m_now = m_now.addingTimeInterval(entry->deadline - m_elapsed);
        m_elapsed = entry->deadline;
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
    double m_elapsed = 0;
    quint64 m_clockEpoch = 0;
    quint64 m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace quorvane::testing
