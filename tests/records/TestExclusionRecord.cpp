/*
 * Checks ExclusionRecord in four ways: which candidate meetings a record covers under each scope,
 * that records round-trip through JSON with absent titles left out, that a document with any fault
 * is refused whole with the kind and dotted path of that fault, and that equality and hashing take
 * every field into account. The helpers build identities that share one source and one fingerprint
 * and differ only in calendar, series and start. That way each case isolates the one field it is
 * about.
 */
#include "records/ExclusionRecord.h"

#include "support/DecodingFailure.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Every record built here shares this id. Its upper-case spelling is the form the round-trip test
// expects toJson to write back.
const QUuid recordID = QUuid::fromString(u"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB"_s);

// Every identity from identity() carries this same fingerprint, so no coverage case can differ by
// fingerprint.
CalendarFingerprint workFingerprint()
{
    return CalendarFingerprint(CalendarSourceKind::exchange, u"Office"_s, u"Work"_s);
}

// Both starts are seconds handed to Date. scheduledStart stays absent unless it is given, and the
// trailing true is passed on unchanged.
MeetingIdentity identity(const char* calendar, const char* series, double occurrenceStart,
                         std::optional<double> scheduledStart = std::nullopt)
{
    return MeetingIdentity(u"src"_s, QString::fromLatin1(calendar), QString::fromLatin1(series), Date(occurrenceStart),
                           scheduledStart ? std::optional(Date(*scheduledStart)) : std::nullopt, workFingerprint(),
                           true);
}

} // namespace

// The series prefix decides whether a match crosses calendars. An "external:" series excluded in
// c1 still covers c2, while a "local:" series never does under either scope. Occurrence scope
// matches on the occurrence start alone, so scheduled starts of 100 and 700 still match.
TEST(ExclusionRecord, CoversByScopeSeriesAndCalendar)
{
    struct Case {
        const char* name;
        ExclusionScope scope;
        MeetingIdentity excluded;
        MeetingIdentity candidate;
        bool covered;
    };
    using S = ExclusionScope;
    const Case cases[] = {
        {"occurrence: same start", S::occurrence, identity("c1", "external:s", 100), identity("c1", "external:s", 100),
         true},
        {"occurrence: moved occurrence stays excluded", S::occurrence, identity("c1", "external:s", 100, 100),
         identity("c1", "external:s", 100, 700), true},
        {"occurrence: another occurrence of the series", S::occurrence, identity("c1", "external:s", 100),
         identity("c1", "external:s", 200), false},
        {"series: every occurrence", S::series, identity("c1", "external:s", 100), identity("c1", "external:s", 9999),
         true},
        {"series: another series", S::series, identity("c1", "external:s", 100), identity("c1", "external:t", 100),
         false},
        {"occurrence: another series at the same start", S::occurrence, identity("c1", "external:s", 100),
         identity("c1", "external:t", 100), false},
        {"series: store-wide series followed into a renamed calendar", S::series, identity("c1", "external:s", 100),
         identity("c2", "external:s", 300), true},
        {"series: local series in another calendar", S::series, identity("c1", "local:s", 100),
         identity("c2", "local:s", 100), false},
        {"occurrence: local series in another calendar", S::occurrence, identity("c1", "local:s", 100),
         identity("c2", "local:s", 100), false},
    };
    // Each record is built with createdAt Date(0). The case name is streamed so that a failing row
    // names itself.
    for (const auto& c : cases) {
        const ExclusionRecord record(recordID, c.excluded, c.scope, Date(0));
        EXPECT_EQ(record.covers(c.candidate), c.covered) << c.name;
    }
}

// The three records are: both titles set with fractional dates; both titles absent with a negative
// creation date; an empty event title with a fresh random id. The empty title is present, so it
// must still be written.
TEST(ExclusionRecord, RoundTripsThroughJsonAndLeavesAbsentTitlesOut)
{
    const ExclusionRecord cases[] = {
        ExclusionRecord(recordID, identity("c1", "external:s", 100.25, 160), ExclusionScope::series, Date(50.5),
                        u"Weekly sync"_s, u"Work"_s),
        ExclusionRecord(recordID, identity("c1", "local:s", 100), ExclusionScope::occurrence, Date(-3), std::nullopt,
                        std::nullopt),
        ExclusionRecord(QUuid::createUuid(), identity("c1", "local:s", 100), ExclusionScope::occurrence, Date(3), u""_s,
                        std::nullopt),
    };
    for (const auto& record : cases) {
        const QByteArray bytes = json::encodeToBytes(record);
        EXPECT_EQ(json::decodeFromBytes<ExclusionRecord>(bytes), record) << bytes.toStdString();
        const QJsonObject written = record.toJson();
        // The key is present exactly when the optional holds a value. An empty title is therefore
        // written, while nullopt leaves the key out.
        EXPECT_EQ(written.contains("eventTitle"_L1), record.eventTitle.has_value());
        EXPECT_EQ(written.contains("calendarTitle"_L1), record.calendarTitle.has_value());
    }
    EXPECT_EQ(cases[0].toJson().value("id"_L1), QJsonValue(u"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB"_s));
    EXPECT_EQ(cases[0].toJson().value("scope"_L1), QJsonValue(u"series"_s));
    // Exactly two scopes exist, in this order. A new scope fails this check until it is listed
    // here.
    EXPECT_EQ(allCases<ExclusionScope>(), (std::array{ExclusionScope::occurrence, ExclusionScope::series}));
}

TEST(ExclusionRecord, TitlesMayBeMissingOrNullAndIdentityKeepsItsDefaults)
{
    // The first pass leaves the titles out and the second writes them as null. Both decode to the
    // same untitled record. The document also has a lower-case id and an unknown "ignored" key.
    // Its identity gives no source, scheduled start or fingerprint, so MeetingIdentity's defaults
    // are expected there.
    for (const char* titles : {"", R"(,"eventTitle":null,"calendarTitle":null)"}) {
        const QByteArray text =
            QByteArray(R"({"id":"6f1c2a3b-0d4e-4f5a-8b9c-0123456789ab","scope":"occurrence",)"
                       R"("createdAt":12,"ignored":{"x":1},)"
                       R"("identity":{"calendarIdentifier":"c","seriesIdentifier":"local:s","occurrenceStart":5})")
            + titles + "}";
        const auto record = json::decodeFromBytes<ExclusionRecord>(text);
        EXPECT_EQ(record, ExclusionRecord(recordID, MeetingIdentity(QString(), u"c"_s, u"local:s"_s, Date(5)),
                                          ExclusionScope::occurrence, Date(12)))
            << text.toStdString();
        const QJsonObject written = record.toJson();
        // QJsonObject keeps keys sorted. The list shows that absent titles are not written and
        // that the unknown key was dropped.
        EXPECT_EQ(written.keys(), (QStringList{u"createdAt"_s, u"id"_s, u"identity"_s, u"scope"_s}));
    }
}

// Each row gives a document, the expected kind and the coding path. A nested fault reports a
// dotted path such as identity.seriesIdentifier. A missing key gives keyNotFound and an explicit
// null gives valueNotFound.
TEST(ExclusionRecord, DocumentsWithAFaultAreRefusedAsAWhole)
{
    using K = JsonDecodingError::Kind;
    const RefusedDocument cases[] = {
        {"missing id",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"series","createdAt":1})",
         K::keyNotFound, "id"},
        {"id not a UUID",
         R"({"id":"7","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"series","createdAt":1})",
         K::dataCorrupted, "id"},
        {"missing identity", R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","scope":"series","createdAt":1})",
         K::keyNotFound, "identity"},
        {"identity without series",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","occurrenceStart":5},"scope":"series","createdAt":1})",
         K::keyNotFound, "identity.seriesIdentifier"},
        {"missing scope",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"createdAt":1})",
         K::keyNotFound, "scope"},
        {"null scope",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":null,"createdAt":1})",
         K::valueNotFound, "scope"},
        {"unknown scope",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"forever","createdAt":1})",
         K::dataCorrupted, "scope"},
        {"missing creation date",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"series"})",
         K::keyNotFound, "createdAt"},
        {"creation date as text",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"series","createdAt":"today"})",
         K::typeMismatch, "createdAt"},
        {"title not text",
         R"({"id":"6F1C2A3B-0D4E-4F5A-8B9C-0123456789AB","identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":5},"scope":"series","createdAt":1,"eventTitle":3})",
         K::typeMismatch, "eventTitle"},
    };
    for (const auto& c : cases)
        expectRefused<ExclusionRecord>(c);
}

TEST(ExclusionRecord, EqualityAndHashingCoverEveryField)
{
    // The title uses a precomposed é. The copy below spells it as e plus a combining acute accent.
    const ExclusionRecord base(recordID, identity("c1", "external:s", 100), ExclusionScope::series, Date(1),
                               u"Caf\u00e9"_s, std::nullopt);
    ExclusionRecord decomposed = base;
    decomposed.eventTitle = u"Cafe\u0301"_s;
    // The two spellings are canonically equivalent, and they compare equal and hash equal, so the
    // titles are not compared code unit by code unit.
    EXPECT_EQ(decomposed, base);
    EXPECT_EQ(qHash(decomposed), qHash(base));

    // Each of the six copies changes one field, including clearing a title and setting an absent
    // one.
    QList<ExclusionRecord> variants(6, base);
    variants[0].id = QUuid::createUuid();
    variants[1].identity.scheduledStart = Date(101);
    variants[2].scope = ExclusionScope::occurrence;
    variants[3].createdAt = Date(2);
    variants[4].eventTitle.reset();
    variants[5].calendarTitle = u"Work"_s;
    QSet<ExclusionRecord> set{base, decomposed};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // The set holds 7 = 1 + 6 records, because base and decomposed collapse into one entry and
    // every variant is distinct.
    EXPECT_EQ(set.size(), 7);
}
