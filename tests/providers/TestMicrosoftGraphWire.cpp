/*
 * Tests the wire layer, where JSON is decoded into *Wire structs and the make* functions map those
 * structs to client model types. It also tests parseDate, which turns a Graph dateTime plus
 * timeZone pair into an instant, and parseISO8601Date, which reads text that carries its own
 * offset. Refusal happens at two levels: decoding throws JsonDecodingError when a JSON type is
 * wrong, while make* and the parsers return nullopt for missing, blank or unreadable values. Most
 * tests are tables of input and expected optional result, where nullopt means refused.
 */
#include "providers/MicrosoftGraphWire.h"

#include "providers/Fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvane;
using namespace quorvane::graph;
using quorvane::testing::fixture;
using quorvane::testing::utc;

namespace {

// A null argument leaves that member unset, so an absent value can be tested apart from a blank
// one. The result is always engaged, so parseDate(std::nullopt) is checked separately after the
// table.
std::optional<DateTimeTimeZoneWire> wallClock(const char* dateTime, const char* timeZone)
{
    DateTimeTimeZoneWire wire;
    if (dateTime)
        wire.dateTime = QString::fromUtf8(dateTime);
    if (timeZone)
        wire.timeZone = QString::fromUtf8(timeZone);
    return wire;
}

template<class T>
T decoded(const char* text)
{
    return json::decodeFromBytes<T>(QByteArray(text));
}

// Builds an event with a valid UTC start at 14:30 and end at 15:00, then adds the given members
// after a comma. An empty string adds nothing, so the JSON stays well formed. For example,
// "\"subject\":\"x\"" ends the object with ,"subject":"x"}.
EventWire eventWire(const char* members)
{
    return decoded<EventWire>(
        (QByteArray(R"({"id":"e","start":{"dateTime":"2026-03-02T14:30:00.0000000","timeZone":"UTC"},)"
                    R"("end":{"dateTime":"2026-03-02T15:00:00.0000000","timeZone":"UTC"})")
         + (members[0] ? QByteArray(",") + members : QByteArray()) + "}")
            .constData());
}

} // namespace

// Fractions are kept down to nanoseconds. UTC, Etc/UTC and GMT match in any letter case, but other
// database names must match case exactly. Windows zone names, fixed offsets and unknown names are
// refused. Berlin in summer is UTC+2, so 14:30 becomes 12:30, and New York in winter is UTC−5, so
// 14:30 becomes 19:30.
TEST(MicrosoftGraphWire, DatesBecomeInstants)
{
    const Date base = utc(2026, 3, 2, 14, 30);
    struct Case {
        const char* dateTime;
        const char* timeZone;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"2026-03-02T14:30:00.0000000", "UTC", base},
        {"2026-03-02T14:30:00.5000000", "UTC", base.addingTimeInterval(0.5)},
        {"2026-03-02T14:30:00.123456789", "UTC", base.addingTimeInterval(std::strtod("0.123456789", nullptr))},
        {"2026-03-02T14:30:00.0000000", "utc", base},
        {"2026-03-02T14:30:00.0000000", "Etc/UTC", base},
        {"2026-03-02T14:30:00.0000000", "etc/utc", base},
        {"2026-03-02T14:30:00.0000000", "gMT", base},
        {" 2026-03-02T14:30:00.0000000\n", "  UTC ", base},
        {"2026-03-02T14:30:00.0000000", "Europe/Berlin", utc(2026, 3, 2, 13, 30)},
        {"2026-07-01T14:30:00.0000000", "Europe/Berlin", utc(2026, 7, 1, 12, 30)},
        {"2026-03-02T14:30:00.0000000", "America/New_York", utc(2026, 3, 2, 19, 30)},
        // A wall time skipped by the change to summer time lands the gap's length later.
        {"2026-03-29T02:30:00.0000000", "Europe/Berlin", utc(2026, 3, 29, 1, 30)},
        {"2026-03-02T14:30:00.0000000", "europe/berlin", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "Pacific Standard Time", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "UTC+01:00", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "Mars/Olympus_Mons", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "../../../etc/passwd", std::nullopt},
        // Zones that the database holds as files but Qt does not list are found.
        {"2026-03-02T14:30:00.0000000", "Etc/GMT-1", utc(2026, 3, 2, 13, 30)},
        // A POSIX rule is no name of the database, nor is a path that leads out of it and back.
        {"2026-03-02T14:30:00.0000000", "XYZ-3", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "Europe/../Europe/Berlin", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "../zoneinfo/Europe/Berlin", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "/usr/share/zoneinfo/Europe/Berlin", std::nullopt},
        {"2026-03-02T14:30:00.0000000", "Europe//Berlin", std::nullopt},
        // A text with its own offset wins whatever the zone says, as long as it says something.
        {"2026-03-02T14:30:00+01:00", "Pacific Standard Time", utc(2026, 3, 2, 13, 30)},
        {"2026-03-02T14:30:00Z", "Europe/Berlin", base},
        {"2026-03-02T14:30:00+01:00", "  ", std::nullopt},
        {"2026-03-02T14:30:00+01:00", nullptr, std::nullopt},
        {nullptr, "UTC", std::nullopt},
        {"   ", "UTC", std::nullopt},
        {"2026-03-02", "UTC", std::nullopt},
        {"2026-03-02T14:30", "UTC", std::nullopt},
        {"2026-03-02T14:30:00", "UTC", base},
        {"2026-02-30T14:30:00", "UTC", std::nullopt},
        {"2026-03-02 14:30:00", "UTC", std::nullopt},
        // The fraction rule: only digits straight after a full stop count.
        {"2026-03-02T14:30:00,5", "UTC", base},
        {"2026-03-02T14:30:00abc", "UTC", base},
        {"2026-03-02T14:30:00.", "UTC", base},
        {"2026-03-02T14:30:00.25xyz", "UTC", base.addingTimeInterval(0.25)},
        {"2026-03-02T14:30:00.5+01:00x", "Europe/Berlin", utc(2026, 3, 2, 13, 30).addingTimeInterval(0.5)},
        {"2026-03-02T14:30:00.5\u0663", "UTC", base},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseDate(wallClock(c.dateTime, c.timeZone)), c.expected)
            << (c.dateTime ? c.dateTime : "(none)") << " in " << (c.timeZone ? c.timeZone : "(none)");
    }
    EXPECT_EQ(parseDate(std::nullopt), std::nullopt);
}

// Copies the Berlin zone file into a temporary folder and builds a name that climbs from the
// database folder up to that copy. The assert on the QTimeZone call confirms the test's premise,
// namely that Qt would accept the name. parseDate must still refuse it. The test depends on
// /usr/share/zoneinfo being present.
TEST(MicrosoftGraphWire, AZoneNameNeverOpensAFileOutsideTheZoneDatabase)
{
    // A readable zone file outside the database, reached from the database's folder by "..":
    // the name is refused without the file being read.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("Berlin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"), copy));
    const QString escaping = QStringLiteral("../../..") + copy;
    ASSERT_TRUE(QTimeZone(escaping.toUtf8()).isValid()) << "the zone code would read it";
    EXPECT_EQ(parseDate(wallClock("2026-03-02T14:30:00.0000000", escaping.toUtf8().constData())), std::nullopt);
}

// An offset is required here and surrounding whitespace is trimmed. At −01:00, 13:30 is 14:30 UTC,
// and the .25 fraction is kept.
TEST(MicrosoftGraphWire, OriginalStartsAreInternetDateTimes)
{
    EXPECT_EQ(parseISO8601Date(QStringLiteral(" 2026-03-02T13:30:00Z ")), utc(2026, 3, 2, 13, 30));
    EXPECT_EQ(parseISO8601Date(QStringLiteral("2026-03-02T13:30:00.25-01:00")),
              utc(2026, 3, 2, 14, 30).addingTimeInterval(0.25));
    EXPECT_EQ(parseISO8601Date(QStringLiteral("2026-03-02T13:30:00.0000000")), std::nullopt);
    EXPECT_EQ(parseISO8601Date(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(parseISO8601Date(std::nullopt), std::nullopt);
}

// Maps the fixture documents. The first calendar has no colour and its page has no next link. The
// event's joinUrl and the older onlineMeetingUrl go into separate fields. On the second page,
// missing body text maps to nullopt while the content type is still read, and an absent
// originalStart gives nullopt.
TEST(MicrosoftGraphWire, PublishedExamplesMap)
{
    const auto profile = makeProfile(json::decodeFromBytes<ProfileWire>(fixture("graph-profile.json")));
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(*profile, (MicrosoftGraphProfile{QStringLiteral("87d349ed-44d7-43e1-9a83-5f2406dee5bd"),
                                               QStringLiteral("Adele Vance"), QStringLiteral("AdeleV@contoso.com")}));

    const auto calendars = json::decodeFromBytes<PageWire<CalendarWire>>(fixture("graph-calendars.json"));
    ASSERT_EQ(calendars.value.size(), 2);
    EXPECT_EQ(calendars.nextLink, std::nullopt);
    const auto primary = makeCalendar(calendars.value[0]);
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(*primary, (MicrosoftGraphCalendar{QStringLiteral("AAMkAGI2TG93AAA="), QStringLiteral("Calendar"),
                                                std::nullopt, true, QStringLiteral("Adele Vance"),
                                                QStringLiteral("AdeleV@contoso.com"), true, true}));
    const auto holidays = makeCalendar(calendars.value[1]);
    EXPECT_EQ(holidays->title, QStringLiteral("United States holidays"));
    EXPECT_EQ(holidays->colorHex, QStringLiteral("#1F77B4"));
    EXPECT_FALSE(holidays->allowsContentModifications);

    const auto first = json::decodeFromBytes<PageWire<EventWire>>(fixture("graph-calendarview-page1.json"));
    ASSERT_EQ(first.value.size(), 1);
    EXPECT_TRUE(first.nextLink.has_value());
    const auto occurrence = makeEvent(first.value[0]);
    ASSERT_TRUE(occurrence.has_value());
    EXPECT_EQ(occurrence->title, QStringLiteral("Weekly sync"));
    EXPECT_EQ(occurrence->startDate, utc(2026, 3, 2, 13, 30));
    EXPECT_EQ(occurrence->endDate, utc(2026, 3, 2, 14, 0));
    EXPECT_EQ(occurrence->originalStartDate, utc(2026, 3, 2, 13, 30));
    EXPECT_EQ(occurrence->bodyContentType, QStringLiteral("html"));
    EXPECT_EQ(occurrence->location, QStringLiteral("Conference Room 1"));
    EXPECT_EQ(occurrence->locationURI, std::nullopt);
    EXPECT_EQ(occurrence->responseStatus, QStringLiteral("accepted"));
    EXPECT_EQ(occurrence->eventType, QStringLiteral("occurrence"));
    EXPECT_EQ(occurrence->seriesMasterIdentifier, QStringLiteral("AAMkAGI2TG93AAABEgAQAAJ_MASTER="));
    ASSERT_EQ(occurrence->attendees.size(), 2);
    EXPECT_EQ(occurrence->attendees[1],
              (MicrosoftGraphAttendee{QStringLiteral("Megan Bowen"), QStringLiteral("MeganB@contoso.com"),
                                      QStringLiteral("optional"), QStringLiteral("none")}));
    EXPECT_TRUE(occurrence->onlineMeetingURL->startsWith(QStringLiteral("https://teams.microsoft.com/l/meetup-join/")));
    EXPECT_EQ(occurrence->legacyOnlineMeetingURL, std::nullopt);

    const auto second = json::decodeFromBytes<PageWire<EventWire>>(fixture("graph-calendarview-page2.json"));
    const auto holiday = makeEvent(second.value[0]);
    ASSERT_TRUE(holiday.has_value());
    EXPECT_EQ(holiday->title, QStringLiteral("Untitled Meeting"));
    EXPECT_TRUE(holiday->isAllDay);
    EXPECT_EQ(holiday->bodyPreview, std::nullopt);
    EXPECT_EQ(holiday->body, std::nullopt);
    EXPECT_EQ(holiday->bodyContentType, QStringLiteral("text"));
    EXPECT_EQ(holiday->location, std::nullopt);
    EXPECT_EQ(holiday->originalStartDate, std::nullopt);
    EXPECT_TRUE(holiday->attendees.isEmpty());
    EXPECT_EQ(holiday->seriesMasterIdentifier, std::nullopt);
    EXPECT_EQ(holiday->onlineMeetingURL, std::nullopt);
    EXPECT_EQ(holiday->legacyOnlineMeetingURL, QStringLiteral("https://teams.microsoft.com/l/meetup-join/legacy"));
}

TEST(MicrosoftGraphWire, ProfilesAndCalendarsFillOrRefuse)
{
    // The profile identifier is kept untrimmed but must not be empty. The email falls back to a
    // trimmed userPrincipalName when mail is blank, and it is nullopt when neither is present.
    EXPECT_EQ(makeProfile(decoded<ProfileWire>(R"({"id":""})")), std::nullopt);
    const auto upnOnly =
        makeProfile(decoded<ProfileWire>(R"({"id":" x ","mail":"  ","userPrincipalName":" u@contoso.com\n"})"));
    ASSERT_TRUE(upnOnly.has_value());
    EXPECT_EQ(upnOnly->identifier, QStringLiteral(" x "));
    EXPECT_EQ(upnOnly->emailAddress, QStringLiteral("u@contoso.com"));
    EXPECT_EQ(makeProfile(decoded<ProfileWire>(R"({"id":"x"})"))->emailAddress, std::nullopt);

    struct Colour {
        const char* hexColor;
        std::optional<QString> colorHex;
    };
    // A colour is trimmed, upper-cased and given a leading '#' if it lacks one. Blank, empty and
    // null colours become nullopt without refusing the calendar.
    const Colour colours[] = {
        {R"("#1f77b4")", QStringLiteral("#1F77B4")},
        {R"("1f77b4")", QStringLiteral("#1F77B4")},
        {R"(" #abc ")", QStringLiteral("#ABC")},
        {R"("   ")", std::nullopt},
        {R"("")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : colours) {
        const auto calendar = makeCalendar(
            decoded<CalendarWire>((QByteArray(R"({"id":"c","name":"N","hexColor":)") + c.hexColor + "}").constData()));
        ASSERT_TRUE(calendar.has_value()) << c.hexColor;
        EXPECT_EQ(calendar->colorHex, c.colorHex) << c.hexColor;
    }

    // Flags that are absent default to false. A name that is missing or blank, or an empty
    // identifier, refuses the calendar.
    const auto bare = makeCalendar(decoded<CalendarWire>(R"({"id":"c","name":"N"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->isDefault);
    EXPECT_FALSE(bare->allowsContentModifications);
    EXPECT_FALSE(bare->canViewPrivateItems);
    EXPECT_EQ(bare->ownerName, std::nullopt);
    for (const char* refused : {R"({"id":"c"})", R"({"id":"c","name":" \t"})", R"({"id":"","name":"N"})"})
        EXPECT_EQ(makeCalendar(decoded<CalendarWire>(refused)), std::nullopt) << refused;
}

TEST(MicrosoftGraphWire, EventsFillDefaultsAndRefuseWithoutTimes)
{
    const auto bare = makeEvent(eventWire(""));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->title, QStringLiteral("Untitled Meeting"));
    EXPECT_FALSE(bare->isAllDay);
    EXPECT_FALSE(bare->isCancelled);
    EXPECT_TRUE(bare->attendees.isEmpty());

    // An unparseable originalStart becomes nullopt without refusing the event. An empty attendee
    // object is kept as an attendee with every field empty, and a blank name becomes nullopt. A
    // location holding only a URI leaves location empty. The body text is trimmed, and a missing
    // content type stays nullopt.
    const auto full = makeEvent(eventWire(R"("subject":" Review ","originalStart":"yesterday",
        "attendees":[{},{"emailAddress":{"name":" ","address":" a@b.c "},"type":"required","status":{"response":" tentativelyAccepted "}}],
        "onlineMeeting":{"joinUrl":" https://teams.microsoft.com/l/new "},"onlineMeetingUrl":"https://teams.microsoft.com/l/old",
        "location":{"locationUri":"https://maps.example/room"},"body":{"content":" notes "})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->title, QStringLiteral("Review"));
    EXPECT_EQ(full->originalStartDate, std::nullopt);
    ASSERT_EQ(full->attendees.size(), 2);
    EXPECT_EQ(full->attendees[0], MicrosoftGraphAttendee{});
    EXPECT_EQ(full->attendees[1],
              (MicrosoftGraphAttendee{std::nullopt, QStringLiteral("a@b.c"), QStringLiteral("required"),
                                      QStringLiteral("tentativelyAccepted")}));
    EXPECT_EQ(full->onlineMeetingURL, QStringLiteral("https://teams.microsoft.com/l/new"));
    EXPECT_EQ(full->legacyOnlineMeetingURL, QStringLiteral("https://teams.microsoft.com/l/old"));
    EXPECT_EQ(full->location, std::nullopt);
    EXPECT_EQ(full->locationURI, QStringLiteral("https://maps.example/room"));
    EXPECT_EQ(full->body, QStringLiteral("notes"));
    EXPECT_EQ(full->bodyContentType, std::nullopt);

    // These are refused in turn for a missing end, a missing start, an empty identifier, and a
    // start with no timeZone.
    for (const char* refused : {
             R"({"id":"e","end":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"}})",
             R"({"id":"e","start":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"}})",
             R"({"id":"","start":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"},"end":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"}})",
             R"({"id":"e","start":{"dateTime":"2026-03-02T15:00:00"},"end":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"}})",
         }) {
        EXPECT_EQ(makeEvent(decoded<EventWire>(refused)), std::nullopt) << refused;
    }
    // The end is not compared with the start.
    EXPECT_TRUE(makeEvent(decoded<EventWire>(R"({"id":"e","start":{"dateTime":"2026-03-02T15:00:00","timeZone":"UTC"},
        "end":{"dateTime":"2026-03-02T14:00:00","timeZone":"UTC"}})"))
                    .has_value());
}

TEST(MicrosoftGraphWire, WrongTypesRefuseTheDocument)
{
    // A single wrong JSON type anywhere throws for the whole page, including a string given for a
    // boolean or an object, a number given for a string, and an object given for an array. The
    // same holds for a missing value member or a numeric next link.
    for (const char* page : {
             R"({"value":[{"id":"e","isAllDay":"true"}]})",
             R"({"value":[{"id":"e","attendees":[{"status":"accepted"}]}]})",
             R"({"value":[{"id":5}]})",
             R"({"value":{}})",
             R"({"values":[]})",
             R"({"value":[],"@odata.nextLink":5})",
         }) {
        EXPECT_THROW(json::decodeFromBytes<PageWire<EventWire>>(QByteArray(page)), JsonDecodingError) << page;
    }
}
