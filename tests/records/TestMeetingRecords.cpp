/*
 * Tests the calendar meeting records through their JSON forms and their comparison relations. The
 * records covered are MeetingIdentity, MeetingOccurrence, CalendarDescriptor, CalendarGroup,
 * CalendarFingerprint and CalendarSelectionRecord. Helpers build one fully populated occurrence on
 * a "Work" calendar, so round trips and damage cases start from a known valid document. Decoding
 * is expected either to fill defaults for legacy or null keys or to throw JsonDecodingError for
 * the whole document. Equality, hashing and hasSameCalendar treat canonically equivalent Unicode
 * text alike. matches relates identities in different calendars only under strict fingerprint
 * rules.
 */
#include "records/CalendarDescriptor.h"
#include "records/CalendarSelectionRecord.h"
#include "records/MeetingOccurrence.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

QJsonObject parseObject(const char* text)
{
    return json::parse(QByteArray(text)).toObject();
}

// This is the fingerprint that workCalendar().fingerprint() and
// CalendarSelectionRecord::forCalendar are expected to yield.
CalendarFingerprint workFingerprint()
{
    return CalendarFingerprint(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Work"_s);
}

CalendarDescriptor workCalendar()
{
    return CalendarDescriptor(u"cal-1"_s, u"Work"_s, u"src-1"_s, u"Fastmail"_s, CalendarSourceKind::calDAV,
                              u"#336699"_s, false, true);
}

// Every optional member is filled, so the JSON round trip covers each key. Later tests remove them
// one at a time. The identity carries workFingerprint() and is flagged unique.
MeetingOccurrence sampleOccurrence(MeetingParticipationStatus status)
{
    const MeetingIdentity identity(u"src-1"_s, u"cal-1"_s, u"external:abc"_s, Date(1000), Date(1200), workFingerprint(),
                                   true);
    return MeetingOccurrence(identity, u"Standup"_s, Date(1200), Date(2100), false, false, status, true, u"Room 1"_s,
                             true, workCalendar(), QUrl(u"https://zoom.us/j/1"_s));
}

} // namespace

TEST(MeetingIdentity, LegacyObjectReadsWithDefaultsAndWritesThemBack)
{
    // Two legacy forms are tested: keys missing, and the same keys present as null. Both must
    // decode to the same identity.
    for (const char* text :
         {R"({"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":12.5})",
          R"({"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":12.5,"scheduledStart":null,)"
          R"("sourceIdentifier":null,"calendarFingerprint":null,"calendarFingerprintIsUnique":null})"}) {
        const auto identity = MeetingIdentity::fromJson(parseObject(text));
        EXPECT_EQ(identity, MeetingIdentity(QString(), u"c"_s, u"s"_s, Date(12.5))) << text;
        // With no scheduledStart, the scheduled start falls back to the occurrence start, 12.5.
        EXPECT_EQ(identity.scheduledStart, Date(12.5));

        // Writing back makes the defaults explicit: an empty source, false uniqueness and the
        // copied start. The absent fingerprint is omitted rather than written as null.
        const QJsonObject written = identity.toJson();
        EXPECT_EQ(written.value("sourceIdentifier"_L1), QJsonValue(u""_s));
        EXPECT_EQ(written.value("calendarFingerprintIsUnique"_L1), QJsonValue(false));
        EXPECT_EQ(written.value("scheduledStart"_L1), QJsonValue(12.5));
        EXPECT_FALSE(written.contains("calendarFingerprint"_L1));
    }
}

TEST(MeetingRecords, RoundTripThroughJson)
{
    // allCases supplies every participation status, so each one is checked through a byte-level
    // round trip.
    for (auto status : allCases<MeetingParticipationStatus>()) {
        const auto occurrence = sampleOccurrence(status);
        EXPECT_EQ(json::decodeFromBytes<MeetingOccurrence>(json::encodeToBytes(occurrence)), occurrence);
    }
    // Absent optionals, including nested ones in calendar and identity, must be left out as keys,
    // and the result must still decode equal.
    auto bare = sampleOccurrence(MeetingParticipationStatus::accepted);
    bare.location.reset();
    bare.meetingURL.reset();
    bare.calendar.colorHex.reset();
    bare.identity.calendarFingerprint.reset();
    const QJsonObject written = bare.toJson();
    EXPECT_FALSE(written.contains("location"_L1));
    EXPECT_FALSE(written.contains("meetingURL"_L1));
    EXPECT_FALSE(written.value("calendar"_L1).toObject().contains("colorHex"_L1));
    EXPECT_EQ(MeetingOccurrence::fromJson(written), bare);

    const CalendarGroup group(u"src-1"_s, u"Fastmail"_s, CalendarSourceKind::calDAV, {workCalendar()});
    EXPECT_EQ(CalendarGroup::fromJson(group.toJson()), group);
}

// isDeclined is read only when participationStatus is missing or null: true gives declined and
// false gives unknown. A present status overrides it. On writing, isDeclined is always emitted and
// derived from the status. A missing isRecurring reads as false.
TEST(MeetingOccurrence, DeclinedFlagIsAFallbackAndAlwaysWritten)
{
    struct Case {
        const char* extraKeys;
        MeetingParticipationStatus expected;
    };
    const Case cases[] = {
        {R"("isDeclined":true)", MeetingParticipationStatus::declined},
        {R"("isDeclined":true,"participationStatus":"accepted")", MeetingParticipationStatus::accepted},
        {R"("isDeclined":false)", MeetingParticipationStatus::unknown},
        {R"("participationStatus":null)", MeetingParticipationStatus::unknown},
        {R"("participationStatus":"inProcess")", MeetingParticipationStatus::inProcess},
    };
    // The base has the three keys removed, so each case supplies only the keys it lists.
    QJsonObject base = sampleOccurrence(MeetingParticipationStatus::unknown).toJson();
    base.remove("participationStatus"_L1);
    base.remove("isDeclined"_L1);
    base.remove("isRecurring"_L1);
    for (const auto& c : cases) {
        QJsonObject object = base;
        // The range-for init-statement keeps the parsed object alive for the whole loop.
        for (auto it = parseObject((std::string("{") + c.extraKeys + "}").c_str()); const auto& key : it.keys())
            object.insert(key, it.value(key));
        const auto occurrence = MeetingOccurrence::fromJson(object);
        EXPECT_EQ(occurrence.participationStatus, c.expected) << c.extraKeys;
        EXPECT_FALSE(occurrence.isRecurring);
    }
    EXPECT_EQ(sampleOccurrence(MeetingParticipationStatus::tentative).toJson().value("isDeclined"_L1),
              QJsonValue(false));
    EXPECT_EQ(sampleOccurrence(MeetingParticipationStatus::declined).toJson().value("isDeclined"_L1), QJsonValue(true));
}

// Each case damages one part of an otherwise valid document, including nested identity,
// fingerprint and calendar objects. fromJson must throw rather than return a partial record.
TEST(MeetingRecords, DocumentsThatMustBeRefusedAsAWhole)
{
    const QJsonObject valid = sampleOccurrence(MeetingParticipationStatus::accepted).toJson();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> damage;
    };
    const Case cases[] = {
        {"missing title", [](QJsonObject& o) { o.remove("title"_L1); }},
        {"null startDate", [](QJsonObject& o) { o.insert("startDate"_L1, QJsonValue::Null); }},
        {"string isAllDay", [](QJsonObject& o) { o.insert("isAllDay"_L1, u"true"_s); }},
        {"unknown status", [](QJsonObject& o) { o.insert("participationStatus"_L1, u"maybe"_s); }},
        {"identity without series",
         [](QJsonObject& o) {
             // QJsonObject::value returns a copy, so the edited nested object must be inserted
             // back for the damage to take effect.
             QJsonObject identity = o.value("identity"_L1).toObject();
             identity.remove("seriesIdentifier"_L1);
             o.insert("identity"_L1, identity);
         }},
        {"fingerprint without calendarTitle",
         [](QJsonObject& o) {
             QJsonObject identity = o.value("identity"_L1).toObject();
             QJsonObject fingerprint = identity.value("calendarFingerprint"_L1).toObject();
             fingerprint.remove("calendarTitle"_L1);
             identity.insert("calendarFingerprint"_L1, fingerprint);
             o.insert("identity"_L1, identity);
         }},
        {"unknown source kind",
         [](QJsonObject& o) {
             QJsonObject calendar = o.value("calendar"_L1).toObject();
             calendar.insert("sourceKind"_L1, u"Local"_s);
             o.insert("calendar"_L1, calendar);
         }},
        {"calendar not an object", [](QJsonObject& o) { o.insert("calendar"_L1, QJsonArray()); }},
        {"meetingURL not a string", [](QJsonObject& o) { o.insert("meetingURL"_L1, 3); }},
    };
    for (const auto& c : cases) {
        QJsonObject damaged = valid;
        c.damage(damaged);
        EXPECT_THROW(MeetingOccurrence::fromJson(damaged), JsonDecodingError) << c.name;
    }
}

TEST(CalendarFingerprint, CompletenessEqualityAndSelections)
{
    // isComplete depends only on the titles: an unknown source kind still counts, but a title of
    // only whitespace does not.
    EXPECT_TRUE(CalendarFingerprint(CalendarSourceKind::unknown, u"A"_s, u"B"_s).isComplete());
    EXPECT_FALSE(CalendarFingerprint(CalendarSourceKind::local, u" \t"_s, u"B"_s).isComplete());
    EXPECT_FALSE(CalendarFingerprint(CalendarSourceKind::local, u"A"_s, u"\n "_s).isComplete());

    // The three fingerprints differ only by case or a trailing space and stay distinct, so titles
    // are compared exactly, neither folded nor trimmed.
    const QSet<CalendarFingerprint> set = {workFingerprint(),
                                           CalendarFingerprint(CalendarSourceKind::calDAV, u"Fastmail"_s, u"work"_s),
                                           CalendarFingerprint(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Work "_s)};
    EXPECT_EQ(set.size(), 3);

    const auto selection = CalendarSelectionRecord::forCalendar(workCalendar());
    EXPECT_EQ(selection, CalendarSelectionRecord(u"cal-1"_s, workFingerprint()));
    EXPECT_EQ(workCalendar().fingerprint().sourceTitle, u"Fastmail"_s);
    EXPECT_EQ(CalendarSelectionRecord::fromJson(selection.toJson()), selection);

    // A selection without a fingerprint writes just its identifier, and a null fingerprint reads
    // back as absent.
    const CalendarSelectionRecord legacy(u"cal-1"_s, std::nullopt);
    EXPECT_EQ(legacy.toJson().keys(), QStringList{u"calendarIdentifier"_s});
    EXPECT_EQ(CalendarSelectionRecord::fromJson(parseObject(R"({"calendarIdentifier":"cal-1","fingerprint":null})")),
              legacy);
    EXPECT_NE(legacy, selection);
}

// Each relation is checked in both directions to prove symmetry. Identities with different
// calendars are never sameCalendar, and an empty source identifier matches any source. Within one
// calendar, matches needs the same series. Across calendars, the series must start exactly with
// "external:", and both fingerprints must be present, complete, equal and flagged unique.
TEST(MeetingIdentity, SameCalendarAndMatchingRelations)
{
    const auto fp = workFingerprint();
    const CalendarFingerprint blankTitle(CalendarSourceKind::calDAV, u"Fastmail"_s, u"  "_s);
    // The lambda defaults to no fingerprint, unique set and a start of Date(0).
    auto id = [](const char* source, const char* calendar, const char* series,
                 std::optional<CalendarFingerprint> f = {}, bool unique = true) {
        return MeetingIdentity(QString::fromUtf8(source), QString::fromUtf8(calendar), QString::fromUtf8(series),
                               Date(0), std::nullopt, std::move(f), unique);
    };
    struct Case {
        const char* name;
        MeetingIdentity a;
        MeetingIdentity b;
        bool sameCalendar;
        bool matches;
    };
    const Case cases[] = {
        {"one source empty", id("", "c", "local:1"), id("s", "c", "local:1"), true, true},
        {"two different sources", id("s1", "c", "local:1"), id("s2", "c", "local:1"), false, false},
        {"different calendars", id("s", "c1", "local:1"), id("s", "c2", "local:1"), false, false},
        {"different series, same calendar", id("s", "c", "external:1"), id("s", "c", "external:2"), true, false},
        {"external across calendars, equal unique fingerprints", id("s", "c1", "external:1", fp),
         id("s", "c2", "external:1", fp), false, true},
        {"one side not unique", id("s", "c1", "external:1", fp, false), id("s", "c2", "external:1", fp), false, false},
        {"blank calendar title", id("s", "c1", "external:1", blankTitle), id("s", "c2", "external:1", blankTitle),
         false, false},
        {"one fingerprint missing", id("s", "c1", "external:1", fp), id("s", "c2", "external:1"), false, false},
        {"local series across calendars", id("s", "c1", "local:1", fp), id("s", "c2", "local:1", fp), false, false},
        {"prefix is case-sensitive", id("s", "c1", "External:1", fp), id("s", "c2", "External:1", fp), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.hasSameCalendar(c.b), c.sameCalendar) << c.name;
        EXPECT_EQ(c.b.hasSameCalendar(c.a), c.sameCalendar) << c.name;
        EXPECT_EQ(c.a.matches(c.b), c.matches) << c.name;
        EXPECT_EQ(c.b.matches(c.a), c.matches) << c.name;
    }

    // The two identities differ only in the extra Date(160), so they are unequal yet still match:
    // matches ignores that date.
    const MeetingIdentity moved(u"s"_s, u"c"_s, u"external:1"_s, Date(100), Date(160));
    const MeetingIdentity original(u"s"_s, u"c"_s, u"external:1"_s, Date(100));
    EXPECT_NE(moved, original);
    EXPECT_TRUE(moved.matches(original));
}

TEST(MeetingRecords, TextsCompareByCanonicalEquivalence)
{
    // "é" as one precomposed code point versus "e" followed by a combining acute accent.
    const MeetingIdentity composed(u"s"_s, u"Caf\u00e9"_s, u"local:1"_s, Date(0));
    const MeetingIdentity decomposed(u"s"_s, u"Cafe\u0301"_s, u"local:1"_s, Date(0));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_TRUE(composed.hasSameCalendar(decomposed));
}

// isMeetingLike holds when there are attendees or there is any meeting URL, even on an
// unrecognised host. It fails only when both are missing.
TEST(MeetingOccurrence, MeetingLikeAndCalendarAccessors)
{
    auto occurrence = sampleOccurrence(MeetingParticipationStatus::accepted);
    EXPECT_EQ(occurrence.calendarTitle(), u"Work"_s);
    EXPECT_EQ(occurrence.calendarColorHex(), std::optional<QString>(u"#336699"_s));
    EXPECT_TRUE(occurrence.isMeetingLike());
    occurrence.meetingURL.reset();
    EXPECT_TRUE(occurrence.isMeetingLike());
    occurrence.hasAttendees = false;
    EXPECT_FALSE(occurrence.isMeetingLike());
    occurrence.meetingURL = QUrl(u"https://example.com"_s);
    EXPECT_TRUE(occurrence.isMeetingLike());

    // withDeclinedFlag takes a boolean in place of a status; passing true must make isDeclined()
    // report true.
    const auto declined = MeetingOccurrence::withDeclinedFlag(occurrence.identity, u"t"_s, Date(0), Date(1), false,
                                                              false, true, false, {}, false, workCalendar(), {});
    EXPECT_TRUE(declined.isDeclined());
    // allCases order is fixed, with local first, and caseName gives the enumerator's own spelling.
    EXPECT_EQ(allCases<CalendarSourceKind>().front(), CalendarSourceKind::local);
    EXPECT_EQ(caseName(CalendarAuthorizationState::fullAccess), u"fullAccess"_s);
}
