/*
 * Turns Google and Microsoft Graph calendars and events into the program's provider-neutral
 * calendar descriptors and meeting occurrences. The Google path parses start and end itself,
 * either as date-time text or as all-day dates placed at midnight in a named zone. It drops any
 * event it cannot place or whose end does not come after its start. The Graph path takes dates
 * that are already parsed and always yields an occurrence. Both paths pick a link candidate from
 * the provider's own fields and let MeetingLinkDetector choose the meeting URL using the location
 * and notes. Each provider's response texts map onto MeetingParticipationStatus.
 */
#include "accounts/ProviderEventMapping.h"

#include "providers/InternetDateTime.h"
#include "providers/TimeZoneNames.h"
#include "records/MeetingLinkDetector.h"
#include "records/Text.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// A link text from a provider, as a URL only when it reads as one.
std::optional<QUrl> urlFrom(const std::optional<QString>& text)
{
    // Missing text, text that strict parsing rejects, and empty text all give nothing, so an empty
    // link field counts as absent.
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// The midnight that starts `day` in `zone`. A day whose midnight the clocks skip starts at the
// first moment that exists, read with the offset in force the day before.
Date startOfDay(QDate day, const QTimeZone& zone)
{
    // A midnight that is valid and still reads 00:00 exists that day; when the clocks skip
    // midnight, Qt moves the time forward, so the check fails and the fallback runs.
    const QDateTime midnight(day, QTime(0, 0), zone);
    if (midnight.isValid() && midnight.time() == QTime(0, 0))
        return Date::fromDateTime(midnight);
    // For example, a zone moving from UTC-3 to UTC-2 at midnight gives 00:00 read at -3, which is
    // 03:00 UTC, the moment that reads 01:00 under the new offset.
    const CivilDateTime wall{day.year(), day.month(), day.day(), 0, 0, 0};
    // The offset is taken one day before this day's midnight read as UTC, a moment before the
    // skipped midnight.
    const int offsetBefore = zone.offsetFromUtc((wall.date(0) - std::chrono::days(1)).toDateTime());
    return wall.date(offsetBefore);
}

std::optional<Date> parseGoogleDay(const QString& text, const std::optional<QString>& zoneName)
{
    // Exactly yyyy-MM-dd in ASCII digits; QDate would also take other widths.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // A month of 13, or day 31 in a 30-day month, passes the digit checks but makes the QDate
    // invalid.
    const QDate day(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!day.isValid())
        return std::nullopt;
    // A missing zone name, or one databaseTimeZone does not resolve, places the day at UTC
    // midnight.
    std::optional<QTimeZone> zone = zoneName ? databaseTimeZone(*zoneName) : std::nullopt;
    return startOfDay(day, zone.value_or(QTimeZone::utc()));
}

} // namespace

QString sourceTitlePrefix(RemoteCalendarProviderKind provider)
{
    // Both prefixes end with a middle dot and a space; the return after the switch covers a value
    // outside the listed kinds.
    switch (provider) {
    case RemoteCalendarProviderKind::google:
        return u"Google \u00B7 "_s;
    case RemoteCalendarProviderKind::microsoft:
        return u"Outlook \u00B7 "_s;
    }
    return {};
}

QString sourceTitle(const QString& prefix, const RemoteCalendarAccountMetadata& account)
{
    return prefix + account.displayLabel();
}

std::optional<QString> normalizedColorHex(const std::optional<QString>& color)
{
    // A blank color gives nothing; "a1b2c3" becomes "#A1B2C3", and a value that already starts
    // with "#" is only upper-cased.
    std::optional<QString> trimmed = text::trimmedNonEmpty(color);
    if (!trimmed)
        return std::nullopt;
    if (!trimmed->startsWith(u'#'))
        trimmed->prepend(u'#');
    return trimmed->toUpper();
}

RemoteCalendarDescriptor googleCalendarDescriptor(const GoogleCalendar& calendar)
{
    // An empty override falls back to the calendar's own summary, just as a missing one does.
    const QString title =
        calendar.summaryOverride && !calendar.summaryOverride->isEmpty() ? *calendar.summaryOverride : calendar.summary;
    const QString role = calendar.accessRole.value_or(QString());
    // The two read-only roles mark the calendar subscribed, writer and owner allow edits, and a
    // missing or any other role gives neither.
    const bool isSubscribed = role == "freeBusyReader"_L1 || role == "reader"_L1;
    const bool allowsContentModifications = role == "writer"_L1 || role == "owner"_L1;
    return RemoteCalendarDescriptor(calendar.id, title, normalizedColorHex(calendar.backgroundColor), isSubscribed,
                                    allowsContentModifications);
}

RemoteCalendarDescriptor graphCalendarDescriptor(const MicrosoftGraphCalendar& calendar)
{
    // Graph calendars are never marked subscribed; whether edits are allowed comes straight from
    // the calendar.
    return RemoteCalendarDescriptor(calendar.identifier, calendar.title, normalizedColorHex(calendar.colorHex), false,
                                    calendar.allowsContentModifications);
}

std::optional<Date> parseGoogleEventDate(const GoogleEventDateTime& value)
{
    // A timed value decides alone: a broken date-time is not rescued by a day beside it.
    if (value.dateTime)
        return parseInternetDateTime(*value.dateTime);
    // An all-day date is placed in the event's own time zone, when it names one.
    if (value.date)
        return parseGoogleDay(*value.date, value.timeZone);
    return std::nullopt;
}

std::optional<RemoteMeetingOccurrence> googleOccurrence(const GoogleCalendarEvent& event,
                                                        const RemoteCalendarDescriptor& calendar,
                                                        const RemoteOccurrenceSource& source)
{
    const std::optional<Date> start = parseGoogleEventDate(event.start);
    if (!start)
        return std::nullopt;
    const std::optional<Date> end = parseGoogleEventDate(event.end);
    // An end that equals the start, comes before it or cannot be parsed drops the event, so no
    // zero-length occurrence comes out.
    if (!end || !(*end > *start))
        return std::nullopt;
    // An original start that is missing or cannot be parsed falls back to the start when the
    // occurrence is built.
    const std::optional<Date> originalStart =
        event.originalStartTime ? parseGoogleEventDate(*event.originalStartTime) : std::nullopt;

    std::optional<QUrl> linkCandidate;
    // The first video entry point whose uri parses wins; hangoutLink is tried only when none does.
    for (const GoogleConferenceEntryPoint& entryPoint : event.videoEntryPoints()) {
        if ((linkCandidate = urlFrom(entryPoint.uri)))
            break;
    }
    if (!linkCandidate)
        linkCandidate = urlFrom(event.hangoutLink);
    const std::optional<QUrl> meetingURL =
        MeetingLinkDetector::meetingURL(linkCandidate, event.location, event.description);

    // The participation comes from the current user's attendee entry; with no such entry it stays
    // unknown.
    const std::optional<GoogleEventAttendee> me = event.currentUserAttendee();
    const MeetingParticipationStatus participation =
        me ? googleParticipationStatus(me->responseStatus) : MeetingParticipationStatus::unknown;
    // Cancelled events, free (transparent) events and any event type other than "default" are all
    // flagged as canceled.
    const bool isCanceled = event.status == u"cancelled"_s || event.transparency == u"transparent"_s
                            || (event.eventType && *event.eventType != "default"_L1);
    // Only attendees other than the user count, and one whose selfAttendee is absent counts as
    // other; a list holding only the user gives false.
    const bool hasAttendees = event.attendees
                              && std::any_of(event.attendees->begin(), event.attendees->end(),
                                             [](const GoogleEventAttendee& a) { return a.selfAttendee != true; });

    // A recurring instance is identified by its series id and original start; a blank summary
    // becomes "Untitled Meeting".
    return RemoteMeetingOccurrence(source.identifier, source.title, calendar, event.recurringEventId.value_or(event.id),
                                   originalStart.value_or(*start),
                                   text::trimmedNonEmpty(event.summary).value_or(u"Untitled Meeting"_s), *start, *end,
                                   event.start.isAllDay(), isCanceled, participation, hasAttendees, event.location,
                                   event.recurringEventId.has_value(), meetingURL);
}

RemoteMeetingOccurrence graphOccurrence(const MicrosoftGraphEvent& event, const RemoteCalendarDescriptor& calendar,
                                        const RemoteOccurrenceSource& source)
{
    // The legacy join URL is tried only when the current field gives no URL.
    std::optional<QUrl> linkCandidate = urlFrom(event.onlineMeetingURL);
    if (!linkCandidate)
        linkCandidate = urlFrom(event.legacyOnlineMeetingURL);

    QStringList noteParts;
    // Preview, body and location URI, in that order, are joined by newlines into the notes
    // searched for a link; absent parts are skipped.
    for (const auto* part : {&event.bodyPreview, &event.body, &event.locationURI}) {
        if (*part)
            noteParts.append(**part);
    }
    const std::optional<QUrl> meetingURL =
        MeetingLinkDetector::meetingURL(linkCandidate, event.location, noteParts.join(u'\n'));

    // Recurring when the event names a series master, or when its type is occurrence or exception;
    // any other type without a master is not.
    const bool isRecurring = event.seriesMasterIdentifier.has_value() || event.eventType == u"occurrence"_s
                             || event.eventType == u"exception"_s;
    // Unlike the Google path, nothing is checked here: the title is used as given, and any
    // attendee at all sets hasAttendees.
    return RemoteMeetingOccurrence(
        source.identifier, source.title, calendar, event.seriesMasterIdentifier.value_or(event.identifier),
        event.originalStartDate.value_or(event.startDate), event.title, event.startDate, event.endDate, event.isAllDay,
        event.isCancelled, graphParticipationStatus(event.responseStatus), !event.attendees.isEmpty(), event.location,
        isRecurring, meetingURL);
}

// Google's needsAction maps to pending, and any text not listed maps to unknown.
MeetingParticipationStatus googleParticipationStatus(const std::optional<QString>& answer)
{
    if (!answer)
        return MeetingParticipationStatus::unknown;
    if (*answer == "accepted"_L1)
        return MeetingParticipationStatus::accepted;
    if (*answer == "declined"_L1)
        return MeetingParticipationStatus::declined;
    if (*answer == "tentative"_L1)
        return MeetingParticipationStatus::tentative;
    if (*answer == "needsAction"_L1)
        return MeetingParticipationStatus::pending;
    return MeetingParticipationStatus::unknown;
}

MeetingParticipationStatus graphParticipationStatus(const std::optional<QString>& answer)
{
    if (!answer)
        return MeetingParticipationStatus::unknown;
    // On Graph, the organizer counts as accepted, and notResponded and none both count as pending.
    if (*answer == "accepted"_L1 || *answer == "organizer"_L1)
        return MeetingParticipationStatus::accepted;
    if (*answer == "declined"_L1)
        return MeetingParticipationStatus::declined;
    if (*answer == "tentativelyAccepted"_L1)
        return MeetingParticipationStatus::tentative;
    if (*answer == "notResponded"_L1 || *answer == "none"_L1)
        return MeetingParticipationStatus::pending;
    return MeetingParticipationStatus::unknown;
}

} // namespace quorvane
