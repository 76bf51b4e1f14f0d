/*
 * Decodes Google's user info, calendar list and event list JSON into the wire types through
 * json::decodeFromBytes, and checks the accessors derived from those types. The tests cover the
 * example fixtures, which members are required or type-checked, and how absent, null and unknown
 * members behave. They also cover what displayTitle, isAllDay, videoEntryPoints and
 * currentUserAttendee compute from the decoded members.
 */
#include "providers/GoogleCalendarPages.h"
#include "providers/GoogleUserInfo.h"

#include "providers/Fixtures.h"
#include "support/DecodingFailure.h"

#include <gtest/gtest.h>

using namespace quorvane;
using quorvane::testing::decodingFailure;
using quorvane::testing::fixture;

namespace {

// Calls json::decodeFromBytes for the named type. It is used only on input the test expects to
// decode.
template<class T>
T decoded(const QByteArray& bytes)
{
    return json::decodeFromBytes<T>(bytes);
}

// Decodes a single event object, for checks that need one event rather than a page.
GoogleCalendarEvent event(const char* text)
{
    return decoded<GoogleCalendarEvent>(QByteArray(text));
}

} // namespace

TEST(GoogleCalendarWire, PublishedExamplesDecode)
{
    const auto user = decoded<GoogleUserInfo>(fixture("google-userinfo.json"));
    EXPECT_EQ(user.subject, QStringLiteral("110169484474386276334"));
    EXPECT_EQ(user.email, QStringLiteral("alex@example.com"));
    EXPECT_EQ(user.emailVerified, true);
    EXPECT_EQ(user.givenName, QStringLiteral("Alex"));
    EXPECT_EQ(user.locale, QStringLiteral("en"));

    const auto calendars = decoded<google::CalendarListPage>(fixture("google-calendar-list.json"));
    // The calendar list fixture has no token, so nextPageToken decodes to nullopt.
    EXPECT_EQ(calendars.nextPageToken, std::nullopt);
    ASSERT_TRUE(calendars.items.has_value());
    ASSERT_EQ(calendars.items->size(), 4);
    const GoogleCalendar& primary = calendars.items->at(0);
    EXPECT_EQ(primary.id, QStringLiteral("alex@example.com"));
    EXPECT_EQ(primary.primary, true);
    EXPECT_EQ(primary.accessRole, QStringLiteral("owner"));
    EXPECT_EQ(primary.backgroundColor, QStringLiteral("#9fe1e7"));
    // A member absent from the JSON stays nullopt instead of defaulting to false.
    EXPECT_EQ(primary.hidden, std::nullopt);
    EXPECT_EQ(calendars.items->at(1).id, QStringLiteral("en.german#holiday@group.v.calendar.google.com"));
    EXPECT_EQ(calendars.items->at(2).displayTitle(), QStringLiteral("My team"));
    EXPECT_EQ(calendars.items->at(2).hidden, true);
    EXPECT_EQ(calendars.items->at(3).accessRole, QStringLiteral("freeBusyReader"));

    const auto events = decoded<google::EventListPage>(fixture("google-events.json"));
    // The events fixture carries a token, and the client test relies on it to request a second
    // page.
    EXPECT_TRUE(events.nextPageToken.has_value());
    ASSERT_EQ(events.items->size(), 3);
    const GoogleCalendarEvent& occurrence = events.items->at(0);
    EXPECT_EQ(occurrence.recurringEventId, QStringLiteral("5q3v0a1b2c3d4e5f6g7h8i9j0k"));
    EXPECT_EQ(occurrence.start.dateTime, QStringLiteral("2026-03-02T14:30:00+01:00"));
    EXPECT_EQ(occurrence.start.timeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_FALSE(occurrence.start.isAllDay());
    ASSERT_TRUE(occurrence.originalStartTime.has_value());
    EXPECT_EQ(occurrence.originalStartTime->dateTime, QStringLiteral("2026-03-02T14:30:00+01:00"));
    ASSERT_EQ(occurrence.attendees->size(), 3);
    EXPECT_EQ(occurrence.currentUserAttendee()->email, QStringLiteral("alex@example.com"));
    EXPECT_EQ(occurrence.currentUserAttendee()->responseStatus, QStringLiteral("accepted"));
    // Only one of this event's entry points has type video; the third entry point is read below
    // for its pin.
    ASSERT_EQ(occurrence.videoEntryPoints().size(), 1);
    EXPECT_EQ(occurrence.videoEntryPoints()[0].uri, QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(occurrence.conferenceData->entryPoints->at(2).pin, QStringLiteral("123456789"));
    EXPECT_EQ(occurrence.hangoutLink, QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(occurrence.eventType, QStringLiteral("default"));

    const GoogleCalendarEvent& allDay = events.items->at(1);
    EXPECT_TRUE(allDay.start.isAllDay());
    EXPECT_EQ(allDay.start.date, QStringLiteral("2026-03-03"));
    EXPECT_EQ(allDay.transparency, QStringLiteral("transparent"));
    EXPECT_EQ(allDay.attendees, std::nullopt);
    // Without an attendees list there is no current-user attendee, and without conference data
    // there are no video entry points.
    EXPECT_EQ(allDay.currentUserAttendee(), std::nullopt);
    EXPECT_TRUE(allDay.videoEntryPoints().isEmpty());
    EXPECT_EQ(events.items->at(2).eventType, QStringLiteral("workingLocation"));
}

TEST(GoogleCalendarWire, RequiredFieldsAndTypesAreEnforced)
{
    // Each lambda returns true when decoding was refused; the name identifies the case that
    // failed.
    struct Case {
        const char* name;
        std::function<bool()> refused;
    };
    // Missing or null required members are refused, and so are values of the wrong JSON type: a
    // boolean given as text, a number where text or a boolean belongs, an object where a list
    // belongs. One bad element refuses its whole page, and a page must be a JSON object, not a
    // list or empty input.
    const Case cases[] = {
        {"user info without sub", [] { return decodingFailure<GoogleUserInfo>(R"({"email":"a@b.c"})").has_value(); }},
        {"user info with email_verified as text",
         [] { return decodingFailure<GoogleUserInfo>(R"({"sub":"1","email_verified":"true"})").has_value(); }},
        {"user info with null sub", [] { return decodingFailure<GoogleUserInfo>(R"({"sub":null})").has_value(); }},
        {"calendar without summary fails its page",
         [] {
             return decodingFailure<google::CalendarListPage>(R"({"items":[{"id":"a","summary":"A"},{"id":"b"}]})")
                 .has_value();
         }},
        {"event without start",
         [] { return decodingFailure<GoogleCalendarEvent>(R"({"id":"e","end":{}})").has_value(); }},
        {"event with a number as summary",
         [] {
             return decodingFailure<GoogleCalendarEvent>(R"({"id":"e","start":{},"end":{},"summary":5})").has_value();
         }},
        {"attendee whose self is a number fails its page",
         [] {
             return decodingFailure<google::EventListPage>(
                        R"({"items":[{"id":"e","start":{},"end":{},"attendees":[{"email":"a@b.c","self":1}]}]})")
                 .has_value();
         }},
        {"attendees as an object",
         [] {
             return decodingFailure<GoogleCalendarEvent>(R"({"id":"e","start":{},"end":{},"attendees":{}})").has_value();
         }},
        {"entry point without uri",
         [] {
             return decodingFailure<GoogleCalendarEvent>(
                        R"({"id":"e","start":{},"end":{},"conferenceData":{"entryPoints":[{"entryPointType":"video"}]}})")
                 .has_value();
         }},
        {"page that is a list", [] { return decodingFailure<google::EventListPage>("[]").has_value(); }},
        {"empty body", [] { return decodingFailure<google::EventListPage>("").has_value(); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.refused()) << c.name;
}

TEST(GoogleCalendarWire, AbsentNullAndDerivedValues)
{
    // Only sub is required, so every other member keeps its default.
    const auto user = decoded<GoogleUserInfo>(R"({"sub":"only"})");
    GoogleUserInfo expected;
    expected.subject = QStringLiteral("only");
    EXPECT_EQ(user, expected);

    // A null items member and a null token decode as absent, and unknown members are ignored.
    const auto page = decoded<google::EventListPage>(R"({"items":null,"nextPageToken":null,"unknown":{"x":1}})");
    EXPECT_EQ(page.items, std::nullopt);
    EXPECT_EQ(page.nextPageToken, std::nullopt);

    // An empty start object equals a default GoogleEventDateTime. An end that carries both date
    // and dateTime is still not all-day.
    const auto emptyStart =
        event(R"({"id":"e","start":{},"end":{"date":"2026-03-02","dateTime":"2026-03-02T10:00:00Z"}})");
    EXPECT_EQ(emptyStart.start, GoogleEventDateTime{});
    EXPECT_FALSE(emptyStart.start.isAllDay());
    EXPECT_FALSE(emptyStart.end.isAllDay());
    // An empty date string still counts as all-day, so the presence of date decides, not its
    // content.
    EXPECT_TRUE(event(R"({"id":"e","start":{"date":""},"end":{}})").start.isAllDay());

    const auto titled = [](const char* text) { return decoded<GoogleCalendar>(QByteArray(text)).displayTitle(); };
    // An empty or null override falls back to summary, but a whitespace-only override is used as
    // it stands.
    EXPECT_EQ(titled(R"({"id":"c","summary":"Own","summaryOverride":""})"), QStringLiteral("Own"));
    EXPECT_EQ(titled(R"({"id":"c","summary":"Own","summaryOverride":" "})"), QStringLiteral(" "));
    EXPECT_EQ(titled(R"({"id":"c","summary":"Own","summaryOverride":null})"), QStringLiteral("Own"));

    // Only entry points typed exactly video, in lowercase, are kept, in their original order;
    // phone and Video are skipped.
    const auto conference = event(R"({"id":"e","start":{},"end":{},"conferenceData":{"entryPoints":[
        {"entryPointType":"video","uri":"https://one"},{"entryPointType":"phone","uri":"tel:1"},
        {"entryPointType":"Video","uri":"https://upper"},{"entryPointType":"video","uri":"https://two"}]}})");
    const auto video = conference.videoEntryPoints();
    ASSERT_EQ(video.size(), 2);
    EXPECT_EQ(video[0].uri, QStringLiteral("https://one"));
    EXPECT_EQ(video[1].uri, QStringLiteral("https://two"));
    EXPECT_TRUE(event(R"({"id":"e","start":{},"end":{},"conferenceData":{}})").videoEntryPoints().isEmpty());

    // The first attendee whose self is true is chosen. Attendees with self false or no self are
    // passed over, and later matches are ignored.
    const auto attendees = event(R"({"id":"e","start":{},"end":{},"attendees":[
        {"email":"false@x","self":false},{"email":"absent@x"},{"email":"true@x","self":true},{"email":"later@x","self":true}]})");
    ASSERT_TRUE(attendees.currentUserAttendee().has_value());
    EXPECT_EQ(attendees.currentUserAttendee()->email, QStringLiteral("true@x"));
    EXPECT_EQ(event(R"({"id":"e","start":{},"end":{},"attendees":[]})").currentUserAttendee(), std::nullopt);
}
