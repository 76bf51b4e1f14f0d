/*
 * Checks two things about how the calendar service's listed component texts are read. The first is
 * that leaveOutUnread drops VALARM blocks and the DTSTAMP, CREATED and LAST-MODIFIED lines and
 * copies every other line byte for byte. The second is that a ComponentListing parsed from several
 * texts expands into the same events as the whole texts parsed one by one. The first test is
 * table-driven: each row either gives the expected reduced text or leaves it empty, meaning the
 * call must report false and leave its output string alone. The second test runs one
 * EventExpansion setup twice and compares the results field by field.
 */
#include "platform/eds/EdsComponentListing.h"
#include "platform/eds/EdsEventExpansion.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quorvane::eds {
namespace {

// A meeting as the calendar service lists it: stamps, an alarm, folded lines.
const char* const listedMeeting = "BEGIN:VEVENT\r\n"
                                  "UID:meeting-1\r\n"
                                  "DTSTAMP:20300401T070000Z\r\n"
                                  "DTSTART;TZID=Europe/Berlin:20300402T100000\r\n"
                                  "DTEND;TZID=Europe/Berlin:20300402T103000\r\n"
                                  "SUMMARY:Design review with a title long enough to be fol\r\n"
                                  " ded\r\n"
                                  "LOCATION:Room 4\r\n"
                                  "CREATED:20300401T070000Z\r\n"
                                  "LAST-MODIFIED:20300401T070000Z\r\n"
                                  "BEGIN:VALARM\r\n"
                                  "ACTION:DISPLAY\r\n"
                                  "DESCRIPTION:Design review with a title long enough to be fol\r\n"
                                  " ded\r\n"
                                  "TRIGGER;RELATED=START:-PT5M\r\n"
                                  "END:VALARM\r\n"
                                  "URL:https://meet.example.com/review\r\n"
                                  "ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com\r\n"
                                  "END:VEVENT\r\n";

// Folded lines keep their fold (the CRLF plus leading space stays in the output), bare LF endings
// stay bare, and property names are matched regardless of case and regardless of any parameters
// after a semicolon.
TEST(EdsComponentListing, LeavesOutAlarmsAndStampsAndKeepsEveryOtherLineAsWritten)
{
    // One row of the table: a label for the trace, the input text, and the text expected after
    // reduction.
    struct Case {
        const char* name;
        std::string text;
        // Empty: the text is parsed as it stands.
        std::string kept;
    };
    // The last five rows expect false. Two have nothing to remove, and one of them is itself an
    // alarm with no enclosing event. In two, a VALARM is not closed by a matching END:VALARM. In
    // one, the BEGIN line of the alarm carries a parameter. The near-miss row shows that only
    // exact names are removed: DTSTAMPS, X-CREATED and LAST-MODIFIED-BY stay while CREATED goes.
    const Case cases[] = {
        {.name = "a listed meeting",
         .text = listedMeeting,
         .kept = "BEGIN:VEVENT\r\nUID:meeting-1\r\n"
                 "DTSTART;TZID=Europe/Berlin:20300402T100000\r\nDTEND;TZID=Europe/Berlin:20300402T103000\r\n"
                 "SUMMARY:Design review with a title long enough to be fol\r\n ded\r\nLOCATION:Room 4\r\n"
                 "URL:https://meet.example.com/review\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com\r\n"
                 "END:VEVENT\r\n"},
        {.name = "any letter case, bare line feeds, a folded stamp, parameters on a stamp",
         .text = "begin:vevent\nuid:a\ndtstamp:2030\n 0401T070000Z\nCreated;X-A=1:20300401T070000Z\n"
                 "Begin:Valarm\naction:display\n\ttrigger:-PT5M\nend:VALARM\nsummary:A\nend:vevent\n",
         .kept = "begin:vevent\nuid:a\nsummary:A\nend:vevent\n"},
        {.name = "a component inside an alarm goes with it; several alarms",
         .text = "BEGIN:VEVENT\r\nUID:a\r\nBEGIN:VALARM\r\nBEGIN:X-PART\r\nX-A:1\r\nEND:X-PART\r\nEND:VALARM\r\n"
                 "BEGIN:VALARM\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\nEND:VEVENT",
         .kept = "BEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT"},
        {.name = "names that only look alike stay",
         .text =
             "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMPS:1\r\nX-CREATED:1\r\nLAST-MODIFIED-BY:me\r\nCREATED:1\r\nEND:VEVENT\r\n",
         .kept = "BEGIN:VEVENT\r\nUID:a\r\nDTSTAMPS:1\r\nX-CREATED:1\r\nLAST-MODIFIED-BY:me\r\nEND:VEVENT\r\n"},
        {.name = "nothing to leave out", .text = "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A\r\nEND:VEVENT\r\n", .kept = ""},
        {.name = "an alarm that never ends",
         .text = "BEGIN:VEVENT\r\nUID:a\r\nBEGIN:VALARM\r\nTRIGGER:-PT1M\r\nEND:VEVENT\r\n",
         .kept = ""},
        {.name = "an alarm closed as something else",
         .text = "BEGIN:VEVENT\r\nBEGIN:VALARM\r\nTRIGGER:-PT1M\r\nEND:VEVENT\r\nSUMMARY:A\r\nEND:VEVENT\r\n",
         .kept = ""},
        {.name = "a text that is an alarm itself",
         .text = "BEGIN:VALARM\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\n",
         .kept = ""},
        {.name = "an alarm with parameters on its delimiter",
         .text = "BEGIN:VEVENT\r\nBEGIN;X-A=1:VALARM\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\nEND:VEVENT\r\n",
         .kept = ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A sentinel value, so the test can tell whether leaveOutUnread wrote to the output even
        // when it returns false.
        std::string out = "untouched";
        const bool leftOut = ComponentListing::leaveOutUnread(row.text, out);
        // The call should return true exactly when the row names a reduced text, and false when
        // that field is empty.
        EXPECT_EQ(leftOut, !row.kept.empty());
        // When the call returns false, the output must still hold the sentinel; when it returns
        // true, it must hold the reduced text exactly.
        EXPECT_EQ(out, row.kept.empty() ? std::string("untouched") : row.kept);
    }
}

// This checks that parsing the listing loses nothing the expansion reads: the folded title, the
// escaped description, the attendee and the recurrence data all survive.
TEST(EdsComponentListing, ParsedListingGivesTheSameEventsAsTheWholeTexts)
{
    // A weekly series with COUNT=3 starting 1 April 08:00Z. EXDATE removes the 8 April occurrence,
    // so it yields two occurrences, on 1 and 15 April. It also carries an alarm and stamps that
    // the listing may drop.
    const std::string series = "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20300401T070000Z\r\nSUMMARY:Sync\r\n"
                               "DTSTART:20300401T080000Z\r\nDURATION:PT45M\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
                               "EXDATE:20300408T080000Z\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                               "LAST-MODIFIED:20300401T070000Z\r\nEND:VEVENT\r\n";
    // An all-day event on 3 April. Its alarm triggers at an absolute date-time instead of a
    // duration, and its description contains an escaped comma.
    const std::string allDay =
        "BEGIN:VEVENT\r\nUID:holiday\r\nCREATED:20300401T070000Z\r\n"
        "DTSTART;VALUE=DATE:20300403\r\nSTATUS:CANCELLED\r\nDESCRIPTION:Closed\\, all day\r\n"
        "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20300402T170000Z\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    // parse takes a null-terminated array of C strings, as a GLib string vector would be.
    const gchar* const texts[] = {listedMeeting, series.c_str(), allDay.c_str(), nullptr};
    const ComponentListing listing = ComponentListing::parse(texts);
    // One component is expected per text, in the order the texts were given.
    ASSERT_EQ(listing.components().size(), 3u);

    CalendarStoreCalendar calendar;
    calendar.identifier = QStringLiteral("calendar");
    // The interval from 30 March to 30 April covers the meeting, both remaining series occurrences
    // and the all-day day.
    const DateInterval interval{Date::fromDateTime(QDateTime(QDate(2030, 3, 30), QTime(0, 0), QTimeZone::utc())),
                                Date::fromDateTime(QDateTime(QDate(2030, 4, 30), QTime(0, 0), QTimeZone::utc()))};
    const auto expand = [&](icalcomponent* meeting, icalcomponent* master, icalcomponent* day) {
        EventExpansion expansion(nullptr, calendar, {QStringLiteral("boss@example.com")}, interval);
        expansion.addStandalone(meeting);
        expansion.addSeries(master, {});
        expansion.addStandalone(day);
        return expansion.takeEvents();
    };
    // The reference run parses each whole text directly with libical, alarms and stamps included.
    icalcomponent* whole[] = {icalcomponent_new_from_string(listedMeeting),
                              icalcomponent_new_from_string(series.c_str()),
                              icalcomponent_new_from_string(allDay.c_str())};
    const QList<CalendarStoreEvent> expected = expand(whole[0], whole[1], whole[2]);
    // The reference components are released once their events have been taken.
    for (icalcomponent* component : whole)
        icalcomponent_free(component);

    const auto& parsed = listing.components();
    const QList<CalendarStoreEvent> events = expand(parsed[0], parsed[1], parsed[2]);
    // Four events are expected: the meeting (1), the series after its EXDATE (2) and the all-day
    // event (1).
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events, expected);
    // The title's folded continuation " ded" is joined back onto "fol" with its leading space
    // removed.
    EXPECT_EQ(events[0].title, QStringLiteral("Design review with a title long enough to be folded"));
    EXPECT_TRUE(events[0].attendees && events[0].attendees->first().isCurrentUser);
    // The escaped "\," in DESCRIPTION comes out as a plain comma in the notes.
    EXPECT_EQ(events[3].notes, QStringLiteral("Closed, all day"));
}

} // namespace
} // namespace quorvane::eds
