/*
 * A test double of a remote calendar backend that reports one fixed account with a single calendar
 * and hands back the occurrences a test places in meetingList. calendarGroups() and meetings()
 * throw a runtime_error instead of answering whenever the fails predicate returns true at that
 * call. changes() yields a stream that has already finished, so no change notice ever arrives.
 */
#pragma once

#include "records/AsyncStream.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarBackend.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <stdexcept>

namespace quorvane::testing {

// A connected account with one calendar that fails while `fails` says so, asked at each call.
class FlakyAccount final : public RemoteCalendarBackend {
public:
    RemoteCalendarAccountMetadata metadata{QUuid::fromString(QStringLiteral("5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F")),
                                           RemoteCalendarProviderKind::google,
                                           QStringLiteral("ada"),
                                           std::nullopt,
                                           std::nullopt,
                                           QStringLiteral("ada@example.com"),
                                           std::nullopt,
                                           Date(700'000'000.0)};
    RemoteCalendarDescriptor calendar{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("#3366FF"), false,
                                      true};
    QList<RemoteMeetingOccurrence> meetingList;
    std::function<bool()> fails = [] { return false; };
    int meetingQueries = 0;

    // A meeting of the account's calendar, accepted, with attendees.
    RemoteMeetingOccurrence meeting(const QString& series, Date start, double length) const
    {
        // The end is start plus length seconds, so a start t with a length of 1800 ends at t +
        // 1800; the occurrence refers to the calendar member as it stands at the call.
        return RemoteMeetingOccurrence(QStringLiteral("ada"), QStringLiteral("Ada"), calendar, series, std::nullopt,
                                       QStringLiteral("Sync"), start, start.addingTimeInterval(length), false, false,
                                       MeetingParticipationStatus::accepted, true, std::nullopt, false, std::nullopt);
    }

    RemoteCalendarAccountMetadata account() const override { return metadata; }
    QCoro::Task<QList<RemoteCalendarGroup>> calendarGroups() override
    {
        if (fails())
            throw std::runtime_error("the account did not answer");
        co_return QList<RemoteCalendarGroup>{
            RemoteCalendarGroup(QStringLiteral("ada"), QStringLiteral("Ada"), {calendar})};
    }
    QCoro::Task<QList<RemoteMeetingOccurrence>> meetings(DateInterval, std::optional<QSet<QString>>) override
    {
        // Counted before the failure check, so a query that throws still adds one; a test can then
        // tell how many times it was asked, failed or not.
        ++meetingQueries;
        if (fails())
            throw std::runtime_error("the account did not answer");
        // Returns a list built from meetingList as it stands now, so a later edit to meetingList
        // does not change what an earlier call returned.
        co_return QList<RemoteMeetingOccurrence>(meetingList);
    }
    // No notice is ever delivered: the stream ends at once.
    QCoro::Task<ChangeStream> changes() override { co_return ChangeStream::finished(); }
};

} // namespace quorvane::testing
