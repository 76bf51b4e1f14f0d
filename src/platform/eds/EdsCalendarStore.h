#pragma once

#include "platform/CalendarStoring.h"

#include <chrono>
#include <memory>

namespace quorvane {

// While the calendar service or a calendar cannot be reached, the store tries again by itself,
// each try asking the bus to start the service: the first after `firstPause`, then doubling, at
// most `longestPause` apart. Once it answers, its calendars are watched again and the observers
// told.
struct EdsReattaching {
    std::chrono::milliseconds firstPause{std::chrono::seconds(2)};
    std::chrono::milliseconds longestPause{std::chrono::seconds(60)};
};

// The desktop calendar store over Evolution Data Server: the calendars of every enabled
// calendar source (local, online accounts, web subscriptions, birthdays), read only.
//
// Linux has no per-application calendar permission, so access means that the store's registry
// service can be reached: present and reachable is full access, not installed is restricted,
// refused by the session bus (a sandbox without the permission) is denied.
//
// Everything runs on the main thread: the store's callbacks and signals arrive through the GLib
// main context, which the Qt event loop runs.
class EdsCalendarStore final : public CalendarStoring {
public:
    using Reattaching = EdsReattaching;

    explicit EdsCalendarStore(Reattaching reattaching = {});
    // Looks for the store's service on the bus at this address rather than on the session bus
    // (a bus without the service, or one that refuses the questions, in tests).
    explicit EdsCalendarStore(QByteArray busAddress);
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    QCoro::Task<CalendarStoreAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<bool> requestFullAccess() override;
    QCoro::Task<void> refreshSourcesIfNecessary() override;
    QCoro::Task<QList<CalendarStoreCalendar>> eventCalendars() override;
    QCoro::Task<QList<CalendarStoreEvent>> events(DateInterval interval,
                                                  std::optional<QList<CalendarStoreCalendar>> calendars) override;
    ObserverToken addChangeObserver(std::function<void()> observer) override;
    void removeChangeObserver(ObserverToken token) override;

    // Whether a try to reach the service or a calendar again is due.
    bool isReattaching() const;

    // Whether changes of this calendar reach the observers yet: watching a calendar starts a
    // moment after the first observer is added, once the calendar is open.
    bool isWatchingCalendar(const QString& calendarIdentifier) const;

    // How many calendar listings were asked of the calendar service so far. A watched calendar's
    // last listing is kept and answers later listings inside it until a change of the calendar is
    // noticed; those are not counted.
    quint64 serviceListingCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace quorvane
