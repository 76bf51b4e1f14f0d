/*
 * Tests how DeliveryRecord and SnoozeRecord map to JSON: round trips, the exact keys written,
 * optional marks written only when set, and a missing or null status read as confirmed. Documents
 * with a fault are refused whole, with a JsonDecodingError kind and a dotted key path.
 * DeliveryKey, made from an identity and a trigger date, tells alerts apart, while status and
 * delivery date affect only record equality.
 */
#include "records/DeliveryRecord.h"
#include "records/SnoozeRecord.h"

#include "support/DecodingFailure.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvane;
using namespace quorvane::testing;
using namespace Qt::StringLiterals;

namespace {

MeetingIdentity standup()
{
    // Sets a fingerprint and distinct occurrence and scheduled starts, so every identity field
    // takes part in the round trips.
    return MeetingIdentity(u"src"_s, u"cal"_s, u"external:standup"_s, Date(1000), Date(1060),
                           CalendarFingerprint(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Team"_s), true);
}

} // namespace

TEST(DeliveryRecord, RoundTripsThroughJsonWithEveryKeyWritten)
{
    // allCases walks every DeliveryStatus value, so each status must round-trip.
    for (const auto status : allCases<DeliveryStatus>()) {
        const DeliveryRecord record(standup(), Date(940.125), status, Date(941));
        const QByteArray bytes = json::encodeToBytes(record);
        EXPECT_EQ(json::decodeFromBytes<DeliveryRecord>(bytes), record) << bytes.toStdString();
        // QJsonObject returns its keys sorted, hence the alphabetical list; neither optional mark
        // is written for this record.
        EXPECT_EQ(record.toJson().keys(),
                  (QStringList{u"deliveredAt"_s, u"identity"_s, u"status"_s, u"triggerDate"_s}));
    }
    // The status is written by name; a number in its place is refused further down.
    EXPECT_EQ(DeliveryRecord(standup(), Date(0), DeliveryStatus::pending, Date(0)).toJson().value("status"_L1),
              QJsonValue(u"pending"_s));
}

// The mark of an alert offered once more after a restart is stored only where it is set, so
// that unmarked records keep the stored form they always had and older files read unmarked.
TEST(DeliveryRecord, TheReofferedMarkIsWrittenOnlyWhenSet)
{
    const DeliveryRecord plain(standup(), Date(940), DeliveryStatus::pending, Date(941));
    const DeliveryRecord marked(standup(), Date(940), DeliveryStatus::pending, Date(941), true);
    EXPECT_NE(plain, marked);
    EXPECT_FALSE(plain.toJson().contains("reoffered"_L1));
    EXPECT_EQ(marked.toJson().value("reoffered"_L1), QJsonValue(true));
    EXPECT_EQ(json::decodeFromBytes<DeliveryRecord>(json::encodeToBytes(marked)), marked);
    EXPECT_EQ(json::decodeFromBytes<DeliveryRecord>(json::encodeToBytes(plain)), plain);
    // The compact writer and the object agree on the key's place.
    EXPECT_EQ(json::encodeToBytes(marked), json::toBytes(marked.toJson()));
}

// So is the mark of an alert handed to the screen.
TEST(DeliveryRecord, TheHandedMarkIsWrittenOnlyWhenSet)
{
    const DeliveryRecord plain(standup(), Date(940), DeliveryStatus::pending, Date(941));
    // The fifth argument sets the reoffered mark and the sixth the handed mark, so handed and both
    // differ only in reoffered.
    const DeliveryRecord handed(standup(), Date(940), DeliveryStatus::pending, Date(941), false, true);
    const DeliveryRecord both(standup(), Date(940), DeliveryStatus::pending, Date(941), true, true);
    EXPECT_NE(plain, handed);
    EXPECT_NE(handed, both);
    EXPECT_FALSE(plain.toJson().contains("handed"_L1));
    EXPECT_EQ(handed.toJson().value("handed"_L1), QJsonValue(true));
    // Every combination must round-trip and match the bytes of the record's own object.
    for (const DeliveryRecord& record : {plain, handed, both}) {
        EXPECT_EQ(json::decodeFromBytes<DeliveryRecord>(json::encodeToBytes(record)), record);
        EXPECT_EQ(json::encodeToBytes(record), json::toBytes(record.toJson()));
    }
}

TEST(DeliveryRecord, MissingStatusReadsAsConfirmed)
{
    struct Case {
        const char* status;
        DeliveryStatus expected;
    };
    // The empty row leaves status out entirely and null is treated the same way; both read as
    // confirmed, while a named value keeps its status.
    const Case cases[] = {
        {"", DeliveryStatus::confirmed},
        {R"(,"status":null)", DeliveryStatus::confirmed},
        {R"(,"status":"pending")", DeliveryStatus::pending},
        {R"(,"status":"confirmed")", DeliveryStatus::confirmed},
    };
    for (const auto& c : cases) {
        // The document carries no source and no fingerprint, and only the occurrence start of the
        // identity's dates.
        const QByteArray text = QByteArray(R"({"identity":{"calendarIdentifier":"cal","seriesIdentifier":"s",)"
                                           R"("occurrenceStart":7},"triggerDate":5,"deliveredAt":6)")
                                + c.status + "}";
        const auto record = json::decodeFromBytes<DeliveryRecord>(text);
        // The expected identity comes from the four-argument constructor with a null source, so
        // absent identity fields must decode to what that constructor gives.
        EXPECT_EQ(record,
                  DeliveryRecord(MeetingIdentity(QString(), u"cal"_s, u"s"_s, Date(7)), Date(5), c.expected, Date(6)))
            << c.status;
    }
}

TEST(DeliveryRecord, DocumentsWithAFaultAreRefusedAsAWhole)
{
    using K = JsonDecodingError::Kind;
    // A missing key gives keyNotFound, null gives valueNotFound, a wrong JSON type gives
    // typeMismatch and an unknown name gives dataCorrupted. Paths nest with dots, as in
    // identity.calendarFingerprint.sourceKind.
    const RefusedDocument cases[] = {
        {"missing identity", R"({"triggerDate":5,"deliveredAt":6})", K::keyNotFound, "identity"},
        {"null identity", R"({"identity":null,"triggerDate":5,"deliveredAt":6})", K::valueNotFound, "identity"},
        {"identity not an object", R"({"identity":"cal/s","triggerDate":5,"deliveredAt":6})", K::typeMismatch,
         "identity"},
        {"missing trigger date",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"deliveredAt":6})",
         K::keyNotFound, "triggerDate"},
        {"missing delivery date",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"triggerDate":5})",
         K::keyNotFound, "deliveredAt"},
        {"null delivery date",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"triggerDate":5,"deliveredAt":null})",
         K::valueNotFound, "deliveredAt"},
        {"unknown status",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"triggerDate":5,"deliveredAt":6,"status":"shown"})",
         K::dataCorrupted, "status"},
        {"status by ordinal",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"triggerDate":5,"deliveredAt":6,"status":1})",
         K::typeMismatch, "status"},
        {"identity with an unknown fingerprint kind",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7,"calendarFingerprint":{"sourceKind":"x","sourceTitle":"a","calendarTitle":"b"}},"triggerDate":5,"deliveredAt":6})",
         K::dataCorrupted, "identity.calendarFingerprint.sourceKind"},
    };
    for (const auto& c : cases)
        expectRefused<DeliveryRecord>(c);
}

TEST(DeliveryKey, NamesOneAlertOfOneOccurrence)
{
    const DeliveryRecord record(standup(), Date(940), DeliveryStatus::pending, Date(941));
    // key() is built from the record's identity and trigger date.
    EXPECT_EQ(record.key(), DeliveryKey(standup(), Date(940)));

    // A snoozed alert falls due under a new trigger date: another key.
    EXPECT_NE(DeliveryKey(standup(), Date(940)), DeliveryKey(standup(), Date(1000)));
    MeetingIdentity moved = standup();
    moved.scheduledStart = Date(1200);
    // A new scheduled start changes the identity, and so the key.
    EXPECT_NE(DeliveryKey(moved, Date(940)), DeliveryKey(standup(), Date(940)));

    // Status and delivery date are not part of the key.
    const DeliveryRecord confirmed(standup(), Date(940), DeliveryStatus::confirmed, Date(990));
    // record and confirmed share a key, so the set holds 2 keys, yet the records themselves differ
    // and a set of records keeps both.
    const QSet<DeliveryKey> keys{record.key(), confirmed.key(), DeliveryKey(standup(), Date(1000))};
    EXPECT_EQ(keys.size(), 2);
    EXPECT_NE(record, confirmed);
    EXPECT_EQ((QSet<DeliveryRecord>{record, confirmed, record}).size(), 2);
}

TEST(SnoozeRecord, RoundTripsThroughJson)
{
    const SnoozeRecord record(standup(), Date(1300.5), Date(1000));
    const QByteArray bytes = json::encodeToBytes(record);
    EXPECT_EQ(json::decodeFromBytes<SnoozeRecord>(bytes), record) << bytes.toStdString();
    EXPECT_EQ(record.toJson().keys(), (QStringList{u"createdAt"_s, u"identity"_s, u"snoozedUntil"_s}));
    // createdAt takes part in equality, so a different value makes another record.
    EXPECT_NE(SnoozeRecord(standup(), Date(1300.5), Date(1001)), record);
    // Equal records hash alike, so the set keeps one.
    EXPECT_EQ((QSet<SnoozeRecord>{record, SnoozeRecord(standup(), Date(1300.5), Date(1000))}).size(), 1);
}

TEST(SnoozeRecord, DocumentsWithAFaultAreRefusedAsAWhole)
{
    using K = JsonDecodingError::Kind;
    // Rows follow the same name, document, kind and path shape as the delivery cases; a null or
    // text snooze end is refused, not read as absent.
    const RefusedDocument cases[] = {
        {"missing creation date",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"snoozedUntil":9})",
         K::keyNotFound, "createdAt"},
        {"null snooze end",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"snoozedUntil":null,"createdAt":1})",
         K::valueNotFound, "snoozedUntil"},
        {"snooze end as text",
         R"({"identity":{"calendarIdentifier":"c","seriesIdentifier":"s","occurrenceStart":7},"snoozedUntil":"9","createdAt":1})",
         K::typeMismatch, "snoozedUntil"},
        {"missing identity", R"({"snoozedUntil":9,"createdAt":1})", K::keyNotFound, "identity"},
    };
    for (const auto& c : cases)
        expectRefused<SnoozeRecord>(c);
}
