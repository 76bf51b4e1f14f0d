/*
 * Tests the plain record types used for remote calendars: the provider kind and its raw values,
 * account metadata with its display label and JSON form, calendar groups and descriptors, meeting
 * occurrences with their derived id, and decoded calendar identifiers. Helper functions build
 * fixed records around one account UUID, so each test varies only what it checks. The JSON tests
 * cover which keys are written, that absent optionals are left out, that unknown keys are ignored
 * on read, and that missing required keys or wrong values throw JsonDecodingError.
 */
#include "records/DecodedRemoteCalendarIdentifier.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountID = QUuid::fromString(u"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F"_s);

QJsonObject parseObject(const char* text)
{
    // Parses a JSON literal into an object; every caller passes an object literal.
    return json::parse(QByteArray(text)).toObject();
}

// Builds a Google account with a fixed UUID and connection date, so only the inputs to the display
// label vary.
RemoteCalendarAccountMetadata account(std::optional<QString> displayName, std::optional<QString> emailAddress,
                                      QString providerAccountIdentifier = u"user-1"_s)
{
    return RemoteCalendarAccountMetadata(accountID, RemoteCalendarProviderKind::google,
                                         std::move(providerAccountIdentifier), std::nullopt, std::move(displayName),
                                         std::move(emailAddress), std::nullopt, Date(100));
}

RemoteCalendarDescriptor primaryCalendar()
{
    return RemoteCalendarDescriptor(u"primary"_s, u"Work"_s, u"#0B8043"_s, false, true);
}

// Builds an occurrence on the "primary" calendar of series "series-9" that ends 1800 after
// startDate, with every other flag fixed. Passing nullopt for occurrenceStart tests its default.
RemoteMeetingOccurrence occurrence(std::optional<Date> occurrenceStart, Date startDate, QString title = u"Sync"_s)
{
    return RemoteMeetingOccurrence(u"user-1"_s, u"Google — ann@example.com"_s, primaryCalendar(), u"series-9"_s,
                                   occurrenceStart, std::move(title), startDate, startDate.addingTimeInterval(1800),
                                   false, false, MeetingParticipationStatus::accepted, true, std::nullopt, true,
                                   std::nullopt);
}

} // namespace

TEST(RemoteCalendarProviderKind, RawValuesAreExactAndMapToSourceKinds)
{
    // Raw values match exactly, so a different case, a leading space, an empty string or another
    // name all give nullopt.
    EXPECT_EQ(remoteCalendarProviderKind(u"google"), RemoteCalendarProviderKind::google);
    EXPECT_EQ(remoteCalendarProviderKind(u"microsoft"), RemoteCalendarProviderKind::microsoft);
    for (const auto* raw : {u"Google", u"MICROSOFT", u"", u"outlook", u" google"})
        EXPECT_EQ(remoteCalendarProviderKind(raw), std::nullopt) << QString::fromUtf16(raw).toStdString();

    // allCases lists exactly two kinds, in the order google then microsoft.
    const auto cases = allCases<RemoteCalendarProviderKind>();
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], RemoteCalendarProviderKind::google);
    EXPECT_EQ(cases[1], RemoteCalendarProviderKind::microsoft);
    EXPECT_EQ(rawValue(RemoteCalendarProviderKind::microsoft), u"microsoft"_s);
    EXPECT_EQ(calendarSourceKind(RemoteCalendarProviderKind::google), CalendarSourceKind::google);
    EXPECT_EQ(calendarSourceKind(RemoteCalendarProviderKind::microsoft), CalendarSourceKind::microsoft);
}

TEST(RemoteCalendarAccountMetadata, DisplayLabelFallsBackFromEmailToNameToAccountIdentifier)
{
    struct Case {
        std::optional<QString> displayName;
        std::optional<QString> emailAddress;
        QString providerAccountIdentifier;
        QString expected;
    };
    // Candidates are trimmed before they are tested. Row 1 picks the email without its space and
    // newline. Row 2 has an email of white space only, so the trimmed name wins. Row 4 has
    // neither, and the account identifier comes back untouched, spaces included. Row 5 shows that
    // a blank name and an empty email also fall through to the identifier.
    const Case cases[] = {
        {u"Ann"_s, u" ann@example.com\n"_s, u"user-1"_s, u"ann@example.com"_s},
        {u"  Ann Lee \t"_s, u" \t\n"_s, u"user-1"_s, u"Ann Lee"_s},
        {u"  Ann Lee "_s, std::nullopt, u"user-1"_s, u"Ann Lee"_s},
        {std::nullopt, std::nullopt, u"  user-1 "_s, u"  user-1 "_s},
        {u" "_s, u""_s, u" id "_s, u" id "_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(account(c.displayName, c.emailAddress, c.providerAccountIdentifier).displayLabel().toStdString(),
                  c.expected.toStdString());
    }
}

TEST(RemoteCalendarAccountMetadata, JsonLeavesOutAbsentOptionalsAndRoundTrips)
{
    // unknownKey is ignored on read, and connectedAt may be fractional (12.5).
    const QJsonObject minimal = parseObject(R"({"id":"5d0f3a1e-8b2c-4e7f-9a6d-1c2b3a4d5e6f","provider":"microsoft",
        "providerAccountIdentifier":"oid-1","connectedAt":12.5,"unknownKey":true})");
    const auto decoded = RemoteCalendarAccountMetadata::fromJson(minimal);
    EXPECT_EQ(decoded,
              RemoteCalendarAccountMetadata(accountID, RemoteCalendarProviderKind::microsoft, u"oid-1"_s, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, Date(12.5)));
    // Writing back emits only the four required keys and none of the absent optionals.
    const QStringList writtenKeys = decoded.toJson().keys();
    EXPECT_EQ(QSet<QString>(writtenKeys.begin(), writtenKeys.end()),
              (QSet<QString>{u"id"_s, u"provider"_s, u"providerAccountIdentifier"_s, u"connectedAt"_s}));
    // The UUID was read in lower case but is written in upper case, so the round trip holds by
    // value, not by text.
    EXPECT_EQ(decoded.toJson().value(u"id"_s).toString(), u"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F"_s);

    const RemoteCalendarAccountMetadata full(accountID, RemoteCalendarProviderKind::google, u"sub-1"_s, u"tenant"_s,
                                             u"Ann"_s, u"ann@example.com"_s, u"client.apps"_s, Date(7.25));
    // With every optional set, the object has eight keys, one per constructor field.
    EXPECT_EQ(full.toJson().size(), 8);
    EXPECT_EQ(RemoteCalendarAccountMetadata::fromJson(full.toJson()), full);
}

TEST(RemoteCalendarAccountMetadata, RejectsUnknownProvidersAndMissingRequiredKeys)
{
    // Rejected in turn: a provider in the wrong case, an unknown provider, a missing
    // providerAccountIdentifier, a missing connectedAt, an id that is not a UUID, and a number
    // where text is required.
    const char* documents[] = {
        R"({"id":"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F","provider":"Google","providerAccountIdentifier":"a","connectedAt":1})",
        R"({"id":"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F","provider":"yahoo","providerAccountIdentifier":"a","connectedAt":1})",
        R"({"id":"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F","provider":"google","connectedAt":1})",
        R"({"id":"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F","provider":"google","providerAccountIdentifier":"a"})",
        R"({"id":"not-a-uuid","provider":"google","providerAccountIdentifier":"a","connectedAt":1})",
        R"({"id":"5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F","provider":"google","providerAccountIdentifier":7,"connectedAt":1})",
    };
    for (const char* document : documents)
        EXPECT_THROW(RemoteCalendarAccountMetadata::fromJson(parseObject(document)), JsonDecodingError) << document;
}

TEST(RemoteCalendarGroup, JsonRoundTripsWithCalendarsInOrder)
{
    // The second calendar has no colour, which exercises the optional key inside the nested array.
    const RemoteCalendarGroup group(
        u"user-1"_s, u"ann@example.com"_s,
        {primaryCalendar(), RemoteCalendarDescriptor(u"b"_s, u"Holidays"_s, std::nullopt, true, false)});
    const QJsonObject written = group.toJson();
    // An absent colour leaves out the colorHex key entirely rather than writing null.
    EXPECT_FALSE(written.value(u"calendars"_s).toArray().at(1).toObject().contains(u"colorHex"_s));
    EXPECT_EQ(RemoteCalendarGroup::fromJson(written), group);
    // The group's id is its first constructor argument, and a descriptor's id is its identifier.
    EXPECT_EQ(group.id(), u"user-1"_s);
    EXPECT_EQ(group.calendars[1].id(), u"b"_s);
    // With only identifier, title and isSubscribed given, a required key is missing, so decoding
    // throws rather than filling in a default.
    EXPECT_THROW(
        RemoteCalendarDescriptor::fromJson(parseObject(R"({"identifier":"a","title":"t","isSubscribed":false})")),
        JsonDecodingError);
}

TEST(RemoteMeetingOccurrence, OccurrenceStartDefaultsToTheStartDate)
{
    // nullopt falls back to the start date (500). An explicit 400 is kept even though it comes
    // before the start.
    EXPECT_EQ(occurrence(std::nullopt, Date(500)).occurrenceStart, Date(500));
    EXPECT_EQ(occurrence(Date(400), Date(500)).occurrenceStart, Date(400));
}

TEST(RemoteMeetingOccurrence, IdJoinsCalendarSeriesAndShortestStartText)
{
    struct Case {
        double occurrenceStart;
        const char* expected;
    };
    // The id joins calendar id, series id and occurrenceStart with '|'. The number is written in
    // its shortest exact decimal form but always with a fractional part: 12 becomes "12.0", and
    // 1e-7 is spelled out as "0.0000001", not in exponent notation.
    const Case cases[] = {
        {12.0, "primary|series-9|12.0"},      {12.5, "primary|series-9|12.5"},
        {0.0, "primary|series-9|0.0"},        {-3600.0, "primary|series-9|-3600.0"},
        {0.1, "primary|series-9|0.1"},        {787654321.123, "primary|series-9|787654321.123"},
        {1e-7, "primary|series-9|0.0000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(occurrence(Date(c.occurrenceStart), Date(99)).id().toStdString(), c.expected);
}

TEST(RemoteMeetingOccurrence, TitleTakesPartInEqualityButNotInTheId)
{
    const auto a = occurrence(Date(10), Date(10), u"A"_s);
    const auto b = occurrence(Date(10), Date(10), u"B"_s);
    // Titles differ, so the values are unequal but share an id; the id therefore does not identify
    // a value fully.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

TEST(RemoteMeetingOccurrence, JsonHasNoLegacyDefaults)
{
    // A location and a meeting URL survive the round trip.
    auto withLink = occurrence(Date(10), Date(20));
    withLink.location = u"Room"_s;
    withLink.meetingURL = QUrl(u"https://meet.google.com/abc-defg-hij"_s);
    EXPECT_EQ(RemoteMeetingOccurrence::fromJson(withLink.toJson()), withLink);

    const auto plain = occurrence(Date(10), Date(20));
    QJsonObject object = plain.toJson();
    // Absent location and meeting URL leave their keys out.
    EXPECT_FALSE(object.contains(u"location"_s));
    EXPECT_FALSE(object.contains(u"meetingURL"_s));
    EXPECT_EQ(RemoteMeetingOccurrence::fromJson(object), plain);

    // Each of these keys is required, and removing any one of them throws instead of taking a
    // default.
    for (const auto& key : {u"participationStatus"_s, u"isRecurring"_s, u"occurrenceStart"_s, u"calendar"_s}) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_THROW(RemoteMeetingOccurrence::fromJson(missing), JsonDecodingError) << key.toStdString();
    }
    QJsonObject badStatus = object;
    badStatus.insert(u"participationStatus"_s, u"maybe"_s);
    // A participation status outside the known raw values throws.
    EXPECT_THROW(RemoteMeetingOccurrence::fromJson(badStatus), JsonDecodingError);
    QJsonObject badURL = object;
    // A meeting URL with a space in the host and a bad percent escape throws, rather than being
    // read as absent.
    badURL.insert(u"meetingURL"_s, u"http://exa mple.com/%zz"_s);
    EXPECT_THROW(RemoteMeetingOccurrence::fromJson(badURL), JsonDecodingError);
}

TEST(DecodedRemoteCalendarIdentifier, EqualityCoversAllThreeParts)
{
    const DecodedRemoteCalendarIdentifier base(RemoteCalendarProviderKind::google, accountID, u"primary"_s);
    EXPECT_EQ(base, DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind::google, accountID, u"primary"_s));
    EXPECT_NE(base, DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind::microsoft, accountID, u"primary"_s));
    EXPECT_NE(base,
              DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind::google, QUuid::createUuid(), u"primary"_s));
    // The calendar value is compared case-sensitively.
    EXPECT_NE(base, DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind::google, accountID, u"Primary"_s));
    // Building a QSet needs a hash that agrees with equality, and the two equal values collapse
    // into one entry.
    EXPECT_EQ(QSet<DecodedRemoteCalendarIdentifier>({base, base}).size(), 1);
}
