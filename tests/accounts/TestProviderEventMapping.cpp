/*
 * Checks the free functions that turn Google Calendar and Microsoft Graph records into
 * provider-neutral values: source titles, calendar descriptors, parsed Google dates,
 * RemoteMeetingOccurrence values, cancellation, meeting-link choice and participation status.
 * Helpers build one calendar, one source and a baseline one-hour timed Google event. Each test or
 * table row changes a few fields of a fresh copy and compares the mapped result with a value built
 * by hand. Expected instants are written through at(), so they are compared as Date values rather
 * than as text.
 */
#include "accounts/ProviderEventMapping.h"

#include "support/HeapText.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using quorvane::testing::heapText;

namespace {

// Parses an ISO 8601 date-time with optional milliseconds and an offset or Z, so expected instants
// read like the inputs they are compared with.
Date at(const char* dateTime)
{
    return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(dateTime), Qt::ISODateWithMs));
}

RemoteCalendarDescriptor workCalendar()
{
    return RemoteCalendarDescriptor(heapText("work@example.com"), heapText("Work"), u"#A1B2C3"_s, false, true);
}

RemoteOccurrenceSource source()
{
    return {heapText("ann@example.com"), heapText("Google \u00B7 ann@example.com")};
}

GoogleEventDateTime timed(const char* text)
{
    // Only dateTime is set; date and timeZone stay absent, so the parser takes the timed path.
    return GoogleEventDateTime{.dateTime = heapText(text)};
}

GoogleCalendarEvent googleEvent()
{
    // A valid baseline event from 09:00 to 10:00 UTC with no recurrence, attendees or links. The
    // table tests below dereference its occurrence directly and rely on it mapping.
    return GoogleCalendarEvent{.id = heapText("evt1"),
                               .summary = heapText("Planning"),
                               .start = timed("2025-03-10T09:00:00Z"),
                               .end = timed("2025-03-10T10:00:00Z")};
}

RemoteCalendarAccountMetadata account(RemoteCalendarProviderKind provider, std::optional<QString> email,
                                      std::optional<QString> name)
{
    // Each call makes a fresh random UUID. "acct-1" is the last fallback for the display label,
    // and email and name are passed separately so each can be blank or absent.
    return RemoteCalendarAccountMetadata(QUuid::createUuid(), provider, heapText("acct-1"), std::nullopt,
                                         std::move(name), std::move(email), std::nullopt, Date(0));
}

TEST(ProviderEventMapping, SourceTitlesUseTheMiddleDotAndTheDisplayLabel)
{
    using P = RemoteCalendarProviderKind;
    // A whitespace-only email is skipped in favour of the name, and with neither the provider
    // account identifier is used. A present email is trimmed of spaces and the line feed. Prefix
    // and label are joined by a space, the U+00B7 middle dot and a space.
    EXPECT_EQ(sourceTitle(sourceTitlePrefix(P::google), account(P::google, heapText("  "), heapText("Ann"))),
              u"Google \u00B7 Ann"_s);
    EXPECT_EQ(sourceTitle(sourceTitlePrefix(P::google), account(P::google, std::nullopt, std::nullopt)),
              u"Google \u00B7 acct-1"_s);
    EXPECT_EQ(sourceTitle(sourceTitlePrefix(P::microsoft), account(P::microsoft, heapText(" bo@x.org\n"), {})),
              u"Outlook \u00B7 bo@x.org"_s);
}

TEST(ProviderEventMapping, CalendarDescriptors)
{
    struct Row {
        const char* name;
        std::optional<QString> summaryOverride;
        std::optional<QString> color;
        std::optional<QString> role;
        QString title;
        std::optional<QString> colorHex;
        bool subscribed;
        bool modifiable;
    };
    // An empty summaryOverride falls back to summary, while a non-empty one is used untrimmed.
    // Colours are trimmed, given a leading '#' when missing and upper-cased, so " a1b2c3 " becomes
    // "#A1B2C3"; a blank colour gives none. Roles match exactly: owner and writer are modifiable,
    // reader and freeBusyReader are subscribed and read-only, and "Owner" or no role gives neither
    // flag.
    const Row rows[] = {
        {"empty override keeps summary", u""_s, u" a1b2c3 "_s, u"owner"_s, u"Team"_s, u"#A1B2C3"_s, false, true},
        {"override wins untrimmed", u" Mine "_s, u"#ff0000"_s, u"writer"_s, u" Mine "_s, u"#FF0000"_s, false, true},
        {"reader is subscribed", {}, u"   "_s, u"reader"_s, u"Team"_s, {}, true, false},
        {"free/busy reader is subscribed", {}, {}, u"freeBusyReader"_s, u"Team"_s, {}, true, false},
        {"other role", {}, {}, u"Owner"_s, u"Team"_s, {}, false, false},
        {"no role", {}, {}, {}, u"Team"_s, {}, false, false},
    };
    for (const Row& row : rows) {
        const GoogleCalendar calendar{.id = heapText("cal-1"),
                                      .summary = heapText("Team"),
                                      .summaryOverride = row.summaryOverride,
                                      .backgroundColor = row.color,
                                      .accessRole = row.role};
        EXPECT_EQ(googleCalendarDescriptor(calendar),
                  RemoteCalendarDescriptor(u"cal-1"_s, row.title, row.colorHex, row.subscribed, row.modifiable))
            << row.name;
    }

    // Graph colours are upper-cased the same way, and allowsContentModifications set gives a
    // modifiable, unsubscribed descriptor.
    const MicrosoftGraphCalendar graph{.identifier = heapText("AAMk="),
                                       .title = heapText("Calendar"),
                                       .colorHex = u"#ff0000"_s,
                                       .allowsContentModifications = true};
    EXPECT_EQ(graphCalendarDescriptor(graph),
              RemoteCalendarDescriptor(u"AAMk="_s, u"Calendar"_s, u"#FF0000"_s, false, true));
}

TEST(ProviderEventMapping, GoogleDates)
{
    struct Row {
        const char* name;
        GoogleEventDateTime value;
        std::optional<Date> expected;
    };
    // A "+01:00" offset shifts 09:00 to 08:00Z. A dateTime that fails to parse gives none even
    // with a valid date beside it, so dateTime takes precedence. An all-day date starts at local
    // midnight in its zone: 2025-03-10 in Berlin, at UTC+1, is 2025-03-09T23:00Z. Unknown zone
    // names, path-like ones included, fall back to UTC midnight instead of failing. In Santiago
    // the clock jumps from midnight to 01:00 at UTC-3, so that day starts at 04:00Z. Dates need a
    // two-digit month and day, and must exist.
    const Row rows[] = {
        {"fraction and Z", timed("2025-03-10T09:00:00.250Z"), at("2025-03-10T09:00:00.250Z")},
        {"offset without fraction", timed("2025-03-10T09:00:00+01:00"), at("2025-03-10T08:00:00Z")},
        {"broken date-time wins over a day",
         GoogleEventDateTime{.date = heapText("2025-03-10"), .dateTime = heapText("10 March")}, std::nullopt},
        {"day in Berlin", GoogleEventDateTime{.date = heapText("2025-03-10"), .timeZone = heapText("Europe/Berlin")},
         at("2025-03-09T23:00:00Z")},
        {"day without zone is UTC midnight", GoogleEventDateTime{.date = heapText("2025-03-10")},
         at("2025-03-10T00:00:00Z")},
        {"unknown zone is UTC midnight",
         GoogleEventDateTime{.date = heapText("2025-03-10"), .timeZone = heapText("Mars/Olympus")},
         at("2025-03-10T00:00:00Z")},
        {"zone name that is a path is UTC midnight",
         GoogleEventDateTime{.date = heapText("2025-03-10"), .timeZone = heapText("../../../dev/stdin")},
         at("2025-03-10T00:00:00Z")},
        {"day whose midnight is skipped starts at the first real moment",
         GoogleEventDateTime{.date = heapText("2024-09-08"), .timeZone = heapText("America/Santiago")},
         at("2024-09-08T04:00:00Z")},
        {"malformed day", GoogleEventDateTime{.date = heapText("2025-3-10")}, std::nullopt},
        {"impossible day", GoogleEventDateTime{.date = heapText("2025-02-30")}, std::nullopt},
        {"nothing", GoogleEventDateTime{}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parseGoogleEventDate(row.value), row.expected) << row.name;
}

TEST(ProviderEventMapping, GoogleOccurrenceFields)
{
    // The occurrence takes its series identifier from recurringEventId and its occurrence start,
    // 08:00, from originalStartTime, while start and end keep 09:00 and 10:00. The summary is
    // trimmed, the self attendee's needsAction maps to pending, and the second attendee makes the
    // event count as having attendees.
    GoogleCalendarEvent event = googleEvent();
    event.summary = heapText("  Weekly sync \n");
    event.location = heapText("");
    event.recurringEventId = heapText("series-7");
    event.originalStartTime = timed("2025-03-10T08:00:00Z");
    event.attendees = QList{GoogleEventAttendee{.selfAttendee = true, .responseStatus = heapText("needsAction")},
                            GoogleEventAttendee{.email = heapText("bo@x.org")}};
    const auto occurrence = googleOccurrence(event, workCalendar(), source());
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(*occurrence,
              RemoteMeetingOccurrence(source().identifier, source().title, workCalendar(), u"series-7"_s,
                                      at("2025-03-10T08:00:00Z"), u"Weekly sync"_s, at("2025-03-10T09:00:00Z"),
                                      at("2025-03-10T10:00:00Z"), false, false, MeetingParticipationStatus::pending,
                                      true, u""_s, true, std::nullopt));

    // An all-day event in Berlin starts at 23:00Z the day before, and a blank summary becomes
    // "Untitled Meeting". With no recurringEventId, the series identifier falls back to the event
    // id and the event is not recurring.
    GoogleCalendarEvent allDay = googleEvent();
    allDay.summary = heapText(" ");
    allDay.start = GoogleEventDateTime{.date = heapText("2025-03-10"), .timeZone = heapText("Europe/Berlin")};
    allDay.end = GoogleEventDateTime{.date = heapText("2025-03-11"), .timeZone = heapText("Europe/Berlin")};
    allDay.attendees = QList{GoogleEventAttendee{.selfAttendee = true, .responseStatus = heapText("accepted")}};
    const auto day = googleOccurrence(allDay, workCalendar(), source());
    ASSERT_TRUE(day);
    EXPECT_TRUE(day->isAllDay);
    EXPECT_EQ(day->startDate, at("2025-03-09T23:00:00Z"));
    EXPECT_EQ(day->title, u"Untitled Meeting"_s);
    EXPECT_EQ(day->seriesIdentifier, u"evt1"_s);
    EXPECT_FALSE(day->isRecurring);
    EXPECT_FALSE(day->hasAttendees) << "the user alone is no attendee";
    EXPECT_EQ(day->participationStatus, MeetingParticipationStatus::accepted);
}

TEST(ProviderEventMapping, GoogleEventsWithoutUsableTimesGiveNoOccurrence)
{
    // A Google event needs a parsable end strictly after its start; an equal, earlier or missing
    // end gives no occurrence.
    GoogleCalendarEvent equal = googleEvent();
    equal.end = equal.start;
    EXPECT_FALSE(googleOccurrence(equal, workCalendar(), source()));
    GoogleCalendarEvent reversed = googleEvent();
    std::swap(reversed.start, reversed.end);
    EXPECT_FALSE(googleOccurrence(reversed, workCalendar(), source()));
    GoogleCalendarEvent noEnd = googleEvent();
    noEnd.end = GoogleEventDateTime{};
    EXPECT_FALSE(googleOccurrence(noEnd, workCalendar(), source()));
}

TEST(ProviderEventMapping, GoogleCancellation)
{
    struct Row {
        const char* name;
        std::optional<QString> status, transparency, eventType;
        bool canceled;
    };
    // Any one of status cancelled, transparency transparent, or an outOfOffice or focusTime event
    // type marks the occurrence canceled. confirmed, opaque and default do not.
    const Row rows[] = {
        {"confirmed", u"confirmed"_s, {}, {}, false},      {"cancelled", u"cancelled"_s, {}, {}, true},
        {"transparent", {}, u"transparent"_s, {}, true},   {"opaque default", {}, u"opaque"_s, u"default"_s, false},
        {"out of office", {}, {}, u"outOfOffice"_s, true}, {"focus time", {}, {}, u"focusTime"_s, true},
    };
    for (const Row& row : rows) {
        GoogleCalendarEvent event = googleEvent();
        event.status = row.status;
        event.transparency = row.transparency;
        event.eventType = row.eventType;
        EXPECT_EQ(googleOccurrence(event, workCalendar(), source())->isCanceled, row.canceled) << row.name;
    }
}

TEST(ProviderEventMapping, GoogleLinkChoice)
{
    const auto entry = [](const char* type, const char* uri) {
        return GoogleConferenceEntryPoint{.entryPointType = heapText(type), .uri = heapText(uri)};
    };
    struct Row {
        const char* name;
        std::optional<GoogleConferenceData> conference;
        std::optional<QString> hangout;
        std::optional<QString> location;
        std::optional<QString> description;
        std::optional<QUrl> expected;
    };
    // Video entry points are tried in order, passing over other entry types and URIs that do not
    // parse as a URL. The hangout link comes next, then location and description are searched for
    // a URL. "Room 4" holds none, so the description gives the link, with its trailing full stop
    // dropped.
    const Row rows[] = {
        {"unusable video uri skipped for the next video entry",
         GoogleConferenceData{QList{entry("phone", "tel:+1-555"), entry("video", "not a url"),
                                    entry("video", "https://meet.google.com/abc-defg-hij")}},
         u"https://meet.google.com/zzz"_s,
         {},
         {},
         QUrl(u"https://meet.google.com/abc-defg-hij"_s)},
        {"hangout link when no video entry works",
         GoogleConferenceData{QList{entry("video", "not a url")}},
         u"https://meet.google.com/zzz"_s,
         {},
         {},
         QUrl(u"https://meet.google.com/zzz"_s)},
        {"location then notes", {}, {}, u"Room 4"_s, u"Join https://zoom.us/j/1."_s, QUrl(u"https://zoom.us/j/1"_s)},
        {"nothing", {}, {}, {}, u"no link here"_s, std::nullopt},
    };
    for (const Row& row : rows) {
        GoogleCalendarEvent event = googleEvent();
        event.conferenceData = row.conference;
        event.hangoutLink = row.hangout;
        event.location = row.location;
        event.description = row.description;
        EXPECT_EQ(googleOccurrence(event, workCalendar(), source())->meetingURL, row.expected) << row.name;
    }
}

TEST(ProviderEventMapping, GraphOccurrences)
{
    MicrosoftGraphEvent event{.identifier = heapText("ev-1"),
                              .title = heapText("Review"),
                              .bodyPreview = heapText("Agenda"),
                              .locationURI = heapText("https://teams.microsoft.com/l/meetup-join/1"),
                              .startDate = at("2025-03-10T09:00:00Z"),
                              .endDate = at("2025-03-10T09:00:00Z"),
                              .responseStatus = heapText("organizer"),
                              .eventType = heapText("exception")};
    // Unlike Google, equal start and end still give an occurrence. With no series master, the
    // series identifier is the event id. An "organizer" response counts as accepted, and the
    // exception event type marks the occurrence recurring. locationURI serves as the link when no
    // online meeting URL is set.
    const RemoteMeetingOccurrence occurrence = graphOccurrence(event, workCalendar(), source());
    EXPECT_EQ(occurrence, RemoteMeetingOccurrence(source().identifier, source().title, workCalendar(), u"ev-1"_s,
                                                  at("2025-03-10T09:00:00Z"), u"Review"_s, at("2025-03-10T09:00:00Z"),
                                                  at("2025-03-10T09:00:00Z"), false, false,
                                                  MeetingParticipationStatus::accepted, false, std::nullopt, true,
                                                  QUrl(u"https://teams.microsoft.com/l/meetup-join/1"_s)))
        << "equal start and end still give an occurrence; notes are preview, line feed, URI";

    // As a single instance the event is not recurring. Any attendee entry, even one with only a
    // name, counts as attendees, and originalStartDate becomes the occurrence start.
    // onlineMeetingURL wins over locationURI.
    event.eventType = heapText("singleInstance");
    event.seriesMasterIdentifier = std::nullopt;
    event.onlineMeetingURL = heapText("https://example.com/join");
    event.attendees = QList{MicrosoftGraphAttendee{.name = heapText("Me")}};
    event.originalStartDate = at("2025-03-10T08:00:00Z");
    const RemoteMeetingOccurrence single = graphOccurrence(event, workCalendar(), source());
    EXPECT_FALSE(single.isRecurring);
    EXPECT_TRUE(single.hasAttendees);
    EXPECT_EQ(single.occurrenceStart, at("2025-03-10T08:00:00Z"));
    EXPECT_EQ(single.meetingURL, QUrl(u"https://example.com/join"_s));

    // A series master identifier both becomes the series identifier and marks the occurrence
    // recurring, even with eventType singleInstance.
    event.seriesMasterIdentifier = heapText("master-1");
    EXPECT_EQ(graphOccurrence(event, workCalendar(), source()).seriesIdentifier, u"master-1"_s);
    EXPECT_TRUE(graphOccurrence(event, workCalendar(), source()).isRecurring);
}

TEST(ProviderEventMapping, ParticipationMaps)
{
    using S = MeetingParticipationStatus;
    // Google answers match exactly and case-sensitively; "organizer" is not a Google answer and
    // maps to unknown.
    const std::pair<const char*, S> google[] = {{"accepted", S::accepted},   {"declined", S::declined},
                                                {"tentative", S::tentative}, {"needsAction", S::pending},
                                                {"Accepted", S::unknown},    {"organizer", S::unknown}};
    for (const auto& [answer, status] : google)
        EXPECT_EQ(googleParticipationStatus(heapText(answer)), status) << answer;
    EXPECT_EQ(googleParticipationStatus(std::nullopt), S::unknown);

    // Graph maps organizer to accepted, and both notResponded and none to pending. Only the exact
    // spelling tentativelyAccepted is tentative, and capitalised variants are unknown.
    const std::pair<const char*, S> graph[] = {{"accepted", S::accepted},    {"organizer", S::accepted},
                                               {"declined", S::declined},    {"tentativelyAccepted", S::tentative},
                                               {"notResponded", S::pending}, {"none", S::pending},
                                               {"Organizer", S::unknown},    {"None", S::unknown},
                                               {"tentative", S::unknown}};
    for (const auto& [answer, status] : graph)
        EXPECT_EQ(graphParticipationStatus(heapText(answer)), status) << answer;
    EXPECT_EQ(graphParticipationStatus(std::nullopt), S::unknown);
}

} // namespace
