/*
 * Checks the value types around calendar reconciliation: the five record cases and their JSON
 * form, issues, recovery targets, and the equality of resolutions. Helpers supply a fixed
 * exclusion id, one fingerprint, and an identity in calendar "cal" whose fingerprint can be
 * dropped. decodingErrorText turns a failed record read into "path: description" text, so error
 * messages can be compared.
 */
#include "calendar/CalendarPersistentIdentityResolution.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarReconciliationRecord.h"
#include "calendar/CalendarReconciliationRecoveryTargets.h"
#include "calendar/CalendarSelectionResolution.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using Record = CalendarReconciliationRecord;
using Reason = CalendarReconciliationReason;

namespace {

// Fixed so the written id can be checked as text further down.
const QUuid exclusionID = QUuid::fromString(u"0E8D8B1C-1D1D-4A4A-8B8B-123456789ABC"_s);
const CalendarFingerprint work(CalendarSourceKind::calDAV, u"Fastmail"_s, u"Work"_s);

// Passing std::nullopt gives the same identity without a fingerprint.
MeetingIdentity identity(std::optional<CalendarFingerprint> fingerprint = work)
{
    return MeetingIdentity(u"src"_s, u"cal"_s, u"external:abc"_s, Date(100), Date(160), std::move(fingerprint), true);
}

QJsonObject parseObject(const char* text)
{
    return json::parse(QByteArray(text)).toObject();
}

QString decodingErrorText(const QJsonObject& object)
{
    try {
        // The coding path "records[0]" becomes the prefix of the error text.
        Record::fromJson(object, u"records[0]"_s);
    } catch (const JsonDecodingError& error) {
        return error.codingPath() + u": "_s + error.description();
    }
    // Returned when decoding succeeds, so such a case shows up as a mismatch.
    return u"read without error"_s;
}

} // namespace

TEST(CalendarReconciliationRecord, CasesCarryTheirPayloads)
{
    const CalendarSelectionRecord selection(u"cal-9"_s, work);
    struct Case {
        Record record;
        CalendarReconciliationComponent component;
        std::optional<MeetingIdentity> identity;
        CalendarSelectionRecord selectionRecord;
    };
    // Records holding an identity derive their selection record from that identity's calendar
    // "cal" and fingerprint. Only exclusions hold an id.
    const Case cases[] = {
        {Record::calendarSelection(selection), CalendarReconciliationComponent::calendarSelection, std::nullopt,
         selection},
        {Record::exclusion(exclusionID, identity()), CalendarReconciliationComponent::exclusion, identity(),
         CalendarSelectionRecord(u"cal"_s, work)},
        {Record::delivery(identity()), CalendarReconciliationComponent::delivery, identity(),
         CalendarSelectionRecord(u"cal"_s, work)},
        {Record::snooze(identity()), CalendarReconciliationComponent::snooze, identity(),
         CalendarSelectionRecord(u"cal"_s, work)},
        {Record::persistentIdentity(identity(std::nullopt)), CalendarReconciliationComponent::persistentIdentity,
         identity(std::nullopt), CalendarSelectionRecord(u"cal"_s, std::nullopt)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.component(), c.component);
        EXPECT_EQ(c.record.identity(), c.identity);
        EXPECT_EQ(c.record.selectionRecord(), c.selectionRecord);
        EXPECT_EQ(c.record.exclusionID().has_value(), c.component == CalendarReconciliationComponent::exclusion);
        // Round trip through JSON must give back an equal record.
        EXPECT_EQ(Record::fromJson(c.record.toJson()), c.record) << json::toBytes(c.record.toJson()).toStdString();
    }
}

TEST(CalendarReconciliationRecord, EqualityNeedsTheSameCaseAndPayload)
{
    // Equality needs the same case, the same exclusion id and the same identity, fingerprint
    // included. Equal records collapse in a QSet, so three inserts leave 2.
    EXPECT_EQ(Record::delivery(identity()), Record::delivery(identity()));
    EXPECT_NE(Record::delivery(identity()), Record::snooze(identity()));
    EXPECT_NE(Record::exclusion(exclusionID, identity()), Record::delivery(identity()));
    EXPECT_NE(Record::exclusion(exclusionID, identity()), Record::exclusion(QUuid::createUuid(), identity()));
    EXPECT_NE(Record::delivery(identity()), Record::delivery(identity(std::nullopt)));
    EXPECT_EQ(
        QSet<Record>({Record::snooze(identity()), Record::snooze(identity()), Record::delivery(identity())}).size(), 2);
}

TEST(CalendarReconciliationRecord, JsonFormHasOneCaseKey)
{
    const QJsonObject selection = Record::calendarSelection(CalendarSelectionRecord(u"c"_s, std::nullopt)).toJson();
    // With no fingerprint, the selection payload holds only calendarIdentifier. Each case nests
    // its payload under "_0".
    EXPECT_EQ(json::toBytes(selection).toStdString(), R"({"calendarSelection":{"_0":{"calendarIdentifier":"c"}}})");
    const QJsonObject persistent = Record::persistentIdentity(identity(std::nullopt)).toJson();
    EXPECT_EQ(persistent.keys(), QStringList{u"persistentIdentity"_s});
    EXPECT_EQ(persistent.value(u"persistentIdentity"_s).toObject().keys(), QStringList{u"_0"_s});
    const QJsonObject exclusion = Record::exclusion(exclusionID, identity()).toJson();
    // The id is written uppercase with hyphens and no braces.
    EXPECT_EQ(exclusion.value(u"exclusion"_s).toObject().value(u"id"_s).toString(),
              u"0E8D8B1C-1D1D-4A4A-8B8B-123456789ABC"_s);
}

TEST(CalendarReconciliationRecord, ReadingCountsOnlyCaseKeys)
{
    // The identity omits source, scheduled start, fingerprint and uniqueness. Reading gives the
    // same value as the four-argument constructor with an empty source.
    const char* identityJson = R"({"calendarIdentifier":"cal","seriesIdentifier":"external:abc","occurrenceStart":5})";
    const auto withKeys = [&](std::initializer_list<const char*> keys) {
        QJsonObject object;
        for (const char* key : keys)
            object.insert(QLatin1String(key), QJsonObject{{u"identity"_s, parseObject(identityJson)}});
        return object;
    };
    const MeetingIdentity expected(u""_s, u"cal"_s, u"external:abc"_s, Date(5));

    EXPECT_EQ(Record::fromJson(withKeys({"delivery"})), Record::delivery(expected));
    // Unknown keys are ignored when counting case keys.
    EXPECT_EQ(Record::fromJson(withKeys({"snooze", "unrelated"})), Record::snooze(expected));

    // Zero case keys and two case keys give the same message.
    const QString invalidCount = u"records[0]: Invalid number of keys found, expected one."_s;
    EXPECT_EQ(decodingErrorText(QJsonObject()), invalidCount);
    EXPECT_EQ(decodingErrorText(withKeys({"unrelated"})), invalidCount);
    EXPECT_EQ(decodingErrorText(withKeys({"delivery", "snooze"})), invalidCount);
    try {
        Record::fromJson(withKeys({"delivery", "snooze"}));
        ADD_FAILURE();
    } catch (const JsonDecodingError& error) {
        // A wrong case-key count is reported as a typeMismatch.
        EXPECT_EQ(error.kind(), JsonDecodingError::Kind::typeMismatch);
    }

    // Every inner key is required.
    EXPECT_THROW(Record::fromJson(parseObject(R"({"exclusion":{"identity":{"calendarIdentifier":"c",
        "seriesIdentifier":"s","occurrenceStart":1}}})")),
                 JsonDecodingError);
    // An identity missing its required keys fails, as does a null payload.
    EXPECT_THROW(Record::fromJson(parseObject(R"({"persistentIdentity":{"identity":{}}})")), JsonDecodingError);
    EXPECT_THROW(Record::fromJson(parseObject(R"({"delivery":null})")), JsonDecodingError);
}

TEST(CalendarReconciliationIssue, ConstructorsDeriveTheOtherSideAndSortCandidates)
{
    const auto record = Record::exclusion(exclusionID, identity(std::nullopt));
    // Candidates are sorted in plain code-point order, so uppercase "C" comes before "a".
    const CalendarReconciliationIssue fromRecord(record, Reason::ambiguousFingerprint, {u"b"_s, u"C"_s, u"a"_s});
    // From a record, the selection is derived from the record's identity.
    EXPECT_EQ(fromRecord.selection, CalendarSelectionRecord(u"cal"_s, std::nullopt));
    EXPECT_EQ(fromRecord.candidateCalendarIdentifiers, (QList<QString>{u"C"_s, u"a"_s, u"b"_s}));
    EXPECT_EQ(fromRecord.identity(), identity(std::nullopt));
    EXPECT_EQ(fromRecord.component(), CalendarReconciliationComponent::exclusion);

    const CalendarSelectionRecord selection(u"gone"_s, work);
    const CalendarReconciliationIssue fromSelection(selection, Reason::conflictingSelection, {u"z"_s, u"y"_s});
    // From a selection, the record becomes a calendarSelection record with no identity.
    EXPECT_EQ(fromSelection.record, Record::calendarSelection(selection));
    EXPECT_EQ(fromSelection.candidateCalendarIdentifiers, (QList<QString>{u"y"_s, u"z"_s}));
    EXPECT_EQ(fromSelection.identity(), std::nullopt);
}

TEST(CalendarReconciliationIssue, JsonReadsAMissingRecordAsTheSelectionAndSortsCandidates)
{
    const QJsonObject object =
        parseObject(R"({"selection":{"calendarIdentifier":"gone"},"reason":"ambiguousFingerprint",
        "candidateCalendarIdentifiers":["k3","k2","k1"]})");
    // With no "record" key, the record is rebuilt from the selection. A null "record" reads the
    // same way.
    const auto issue = CalendarReconciliationIssue::fromJson(object);
    EXPECT_EQ(issue.record, Record::calendarSelection(CalendarSelectionRecord(u"gone"_s, std::nullopt)));
    EXPECT_EQ(issue.candidateCalendarIdentifiers, (QList<QString>{u"k1"_s, u"k2"_s, u"k3"_s}));

    QJsonObject withNullRecord = object;
    withNullRecord.insert(u"record"_s, QJsonValue::Null);
    EXPECT_EQ(CalendarReconciliationIssue::fromJson(withNullRecord), issue);

    const CalendarReconciliationIssue delivery(Record::delivery(identity()), Reason::noMatch);
    const QJsonObject written = delivery.toJson();
    // A written issue has exactly four keys and the reason is written by name.
    EXPECT_EQ(written.size(), 4);
    EXPECT_EQ(written.value(u"reason"_s).toString(), u"noMatch"_s);
    EXPECT_EQ(CalendarReconciliationIssue::fromJson(written), delivery);

    QJsonObject unknownReason = written;
    unknownReason.insert(u"reason"_s, u"vanished"_s);
    // An unknown reason name and a missing candidates list are both rejected.
    EXPECT_THROW(CalendarReconciliationIssue::fromJson(unknownReason), JsonDecodingError);
    QJsonObject noCandidates = written;
    noCandidates.remove(u"candidateCalendarIdentifiers"_s);
    EXPECT_THROW(CalendarReconciliationIssue::fromJson(noCandidates), JsonDecodingError);
}

TEST(CalendarReconciliationRecoveryTargets, CollectsDiscardableItemsByKind)
{
    MeetingIdentity other = identity();
    other.calendarIdentifier = u"other"_s;
    const QUuid secondExclusion = QUuid::createUuid();
    // Selection issues add nothing. Exclusion ids, delivery and snooze identities, and persistent
    // identities are collected into separate sets whatever the reason. Repeats collapse, so
    // exclusionID and identity() appear once.
    const QList<CalendarReconciliationIssue> issues{
        CalendarReconciliationIssue(CalendarSelectionRecord(u"gone"_s, work), Reason::noMatch),
        CalendarReconciliationIssue(Record::delivery(identity()), Reason::noMatch),
        CalendarReconciliationIssue(Record::delivery(identity()), Reason::noMatch),
        CalendarReconciliationIssue(Record::snooze(other), Reason::localIdentityLost),
        CalendarReconciliationIssue(Record::exclusion(exclusionID, identity()), Reason::noMatch),
        CalendarReconciliationIssue(Record::exclusion(exclusionID, other), Reason::noMatch),
        CalendarReconciliationIssue(Record::exclusion(secondExclusion, other), Reason::noMatch),
        CalendarReconciliationIssue(Record::persistentIdentity(other), Reason::fingerprintWasNotUnique),
    };
    EXPECT_EQ(CalendarReconciliationRecoveryTargets(issues),
              CalendarReconciliationRecoveryTargets({exclusionID, secondExclusion}, {identity(), other}, {other}));

    const QList<CalendarReconciliationIssue> selectionAndTwoDeliveries{issues[0], issues[1], issues[2]};
    const CalendarReconciliationRecoveryTargets targets(selectionAndTwoDeliveries);
    EXPECT_TRUE(targets.exclusionRecordIDs.isEmpty());
    // Two equal delivery issues yield one identity, and the selection issue yields nothing.
    EXPECT_EQ(targets.deliveryAndSnoozeIdentities, QSet<MeetingIdentity>{identity()});
    EXPECT_TRUE(targets.unscopedPersistentIdentities.isEmpty());
}

TEST(CalendarResolutions, EqualityComparesSetsRegardlessOfOrderAndListsInOrder)
{
    const CalendarSelectionRecord a(u"a"_s, work);
    const CalendarSelectionRecord b(u"b"_s, work);
    // The selected identifiers compare as a set, so their order does not matter. The updated
    // selections compare as a list, where it does.
    EXPECT_EQ(CalendarSelectionResolution(QSet<QString>{u"a"_s, u"b"_s}, QList{a, b}, {}),
              CalendarSelectionResolution(QSet<QString>{u"b"_s, u"a"_s}, QList{a, b}, {}));
    EXPECT_NE(CalendarSelectionResolution(QSet<QString>{u"a"_s, u"b"_s}, QList{a, b}, {}),
              CalendarSelectionResolution(QSet<QString>{u"a"_s, u"b"_s}, QList{b, a}, {}));
    // Empty parts differ from the default-constructed resolution.
    EXPECT_NE(CalendarSelectionResolution(QSet<QString>(), QList<CalendarSelectionRecord>(), {}),
              CalendarSelectionResolution());

    // m1 and m2 mirror each other, so swapping them in the list changes equality.
    const CalendarIdentityMigration m1(identity(), identity(std::nullopt));
    const CalendarIdentityMigration m2(identity(std::nullopt), identity());
    EXPECT_EQ(CalendarPersistentIdentityResolution({m1, m2}, {}), CalendarPersistentIdentityResolution({m1, m2}, {}));
    EXPECT_NE(CalendarPersistentIdentityResolution({m1, m2}, {}), CalendarPersistentIdentityResolution({m2, m1}, {}));
}
