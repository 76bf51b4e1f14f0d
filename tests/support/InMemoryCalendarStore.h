#pragma once

#include "platform/CalendarStoring.h"

#include <QList>
#include <QSet>

#include <exception>
#include <map>
#include <optional>

namespace quorvane::testing {

// A calendar store for tests: scripted access and request outcome, calendars in a given order,
// events as given (filtered by calendar and interval like the real store), counters of what was
// asked, and change notices posted on cue.
class InMemoryCalendarStore final : public CalendarStoring {
public:
    struct RequestOutcome {
        bool granted = true;
        // The status that the request leaves behind; unchanged when absent.
        std::optional<CalendarStoreAuthorizationStatus> statusAfter = CalendarStoreAuthorizationStatus::fullAccess;
        // Thrown in place of an answer.
        std::exception_ptr error;
    };

    CalendarStoreAuthorizationStatus status = CalendarStoreAuthorizationStatus::fullAccess;
    RequestOutcome requestOutcome;
    QList<CalendarStoreCalendar> calendars;
    QList<CalendarStoreEvent> storedEvents;

    int statusReads = 0;
    int accessRequests = 0;
    int sourceRefreshes = 0;
    int calendarReads = 0;
    int eventQueries = 0;
    std::optional<QList<CalendarStoreCalendar>> lastQueriedCalendars;
    std::optional<DateInterval> lastQueriedInterval;
    int observersAdded = 0;
    int observersRemoved = 0;
    // Copies of every observer ever added, to play a change that was already on its way when
    // the observer was removed.
    QList<std::function<void()>> addedObservers;

    QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus() override
    {
        ++statusReads;
        co_return CalendarStoreAuthorizationStatus(status);
    }

    QCoro::Task<bool> requestFullAccess() override
    {
        ++accessRequests;
        if (requestOutcome.error)
            std::rethrow_exception(requestOutcome.error);
        if (requestOutcome.statusAfter)
            status = *requestOutcome.statusAfter;
        co_return bool(requestOutcome.granted);
    }

    QCoro::Task<void> refreshSourcesIfNecessary() override
    {
        ++sourceRefreshes;
        co_return;
    }

    QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars() override
    {
        ++calendarReads;
        co_return QList<CalendarStoreCalendar>(calendars);
    }

    QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                  std::optional<QList<CalendarStoreCalendar>> chosen) override
    {
        ++eventQueries;
        lastQueriedCalendars = chosen;
        lastQueriedInterval = interval;
        QSet<QString> identifiers;
        if (chosen) {
            for (const auto& calendar : *chosen)
                identifiers.insert(calendar.identifier);
        }
        QList<CalendarStoreEvent> result;
        for (const auto& event : storedEvents) {
            if (chosen && (!event.calendar || !identifiers.contains(event.calendar->identifier)))
                continue;
            if (event.startDate && !(*event.startDate < interval.end))
                continue;
            if (event.endDate && !(*event.endDate > interval.start))
                continue;
            result.append(event);
        }
        co_return result;
    }

    ObserverToken addChangeObserver(std::function<void()> observer) override
    {
        ++observersAdded;
        addedObservers.append(observer);
        const ObserverToken token = m_nextToken++;
        m_observers.emplace(token, std::move(observer));
        return token;
    }

    void removeChangeObserver(ObserverToken token) override
    {
        // Every call counts, so that a second removal of one registration shows.
        ++observersRemoved;
        m_observers.erase(token);
    }

    // Calls every registered observer once, as a change of the store does.
    void postChange()
    {
        auto observers = m_observers;
        for (auto& [token, observer] : observers) {
            if (m_observers.count(token) > 0)
                observer();
        }
    }

    int registeredObservers() const { return static_cast<int>(m_observers.size()); }

private:
    std::map<ObserverToken, std::function<void()>> m_observers;
    ObserverToken m_nextToken = 1;
};

} // namespace quorvane::testing
