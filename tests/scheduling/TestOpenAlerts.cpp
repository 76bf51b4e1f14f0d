/*
 * Checks OpenAlerts, the alerts still open, held as batches kept in trigger-date order. The tests
 * cover asking whether a meeting is open, removing meetings and counting them, remapping
 * identities, refreshing meeting data from lookups, and merging in an incoming batch. Every test
 * starts from the fixture's two batches: a and b trigger at base, and c triggers 60 s later.
 * OpenAlerts is used as a value, so each operation is checked on the copy it returns while the
 * fixture stays as it was. shapeOf turns a result into one string, so order, grouping and emptied
 * batches are checked with a single comparison.
 */
#include "scheduling/OpenAlerts.h"

#include "SchedulingFixtures.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A fixed reference date. Every helper offsets from it and shapeOf prints triggers relative to it,
// so its own value never appears in an expectation.
const Date base(750'000'000.0);

// A meeting starting at base plus `offset` seconds; its alert triggers at that offset too.
MeetingOccurrence meetingAt(const QString& series, double offset = 0,
                            const QString& title = QStringLiteral("Design review"))
{
    return meeting(series, base.addingTimeInterval(offset)).titled(title);
}

// The trigger offset is separate from the meeting's start. This lets a test put a meeting's alert
// under another trigger, as the movedBy test does with a.
ScheduledAlert alertOf(const MeetingOccurrence& occurrence, double triggerOffset,
                       AlertReason reason = AlertReason::initial)
{
    return ScheduledAlert(occurrence, base.addingTimeInterval(triggerOffset), reason);
}

AlertBatch batchAt(double triggerOffset, const QList<MeetingOccurrence>& occurrences)
{
    QList<ScheduledAlert> alerts;
    for (const MeetingOccurrence& occurrence : occurrences)
        alerts.append(alertOf(occurrence, triggerOffset));
    // Every alert in the batch shares the batch's trigger date.
    return AlertBatch(base.addingTimeInterval(triggerOffset), alerts);
}

// The batches as "trigger:series,series" in order, e.g. "0:a,b 60:c".
QString shapeOf(const OpenAlerts& open)
{
    QStringList batches;
    for (const AlertBatch& batch : open.batches()) {
        QStringList series;
        for (const ScheduledAlert& alert : batch.alerts())
            series.append(alert.occurrence.identity.seriesIdentifier);
        // QString::arg(double) uses its shortest form, so an offset of 60.0 prints as "60" and
        // -30.0 as "-30".
        batches.append(QStringLiteral("%1:%2").arg(batch.triggerDate().timeIntervalSince(base)).arg(series.join(u',')));
    }
    return batches.join(u' ');
}

// A set, so an occurrence listed twice counts once.
QSet<MeetingIdentity> identitiesOf(const QList<MeetingOccurrence>& occurrences)
{
    QSet<MeetingIdentity> identities;
    for (const MeetingOccurrence& occurrence : occurrences)
        identities.insert(occurrence.identity);
    return identities;
}

class OpenAlertsTest : public ::testing::Test {
protected:
    const MeetingOccurrence a = meetingAt("a");
    const MeetingOccurrence b = meetingAt("b");
    const MeetingOccurrence c = meetingAt("c", 60);
    // Shape "0:a,b 60:c", the starting point of every test below.
    const OpenAlerts open{{batchAt(0, {a, b}), batchAt(60, {c})}};
};

} // namespace

TEST_F(OpenAlertsTest, TellsWhichMeetingsAreOpen)
{
    EXPECT_TRUE(open.contains(a.identity));
    EXPECT_TRUE(open.contains(c.identity));
    // All fields of the identity count: the same series at another start is another meeting.
    EXPECT_FALSE(open.contains(meetingAt("a", 1).identity));
    EXPECT_EQ(open.identities(), identitiesOf({a, b, c}));
    EXPECT_TRUE(OpenAlerts().identities().isEmpty());
}

TEST_F(OpenAlertsTest, RemovingMeetingsCountsTheOpenOnesAndDropsEmptiedBatches)
{
    const MeetingOccurrence stranger = meetingAt("x");
    struct Case {
        const char* name;
        QList<MeetingOccurrence> removed;
        int openCount;
        QString shape;
    };
    // openCount counts only removed identities that are open, so stranger adds nothing in "one not
    // open". Removing c empties its batch, and the batch disappears rather than printing as "60:".
    const Case cases[] = {
        {.name = "none", .removed = {}, .openCount = 0, .shape = "0:a,b 60:c"},
        {.name = "one of a batch", .removed = {a}, .openCount = 1, .shape = "0:b 60:c"},
        {.name = "a whole batch", .removed = {c}, .openCount = 1, .shape = "0:a,b"},
        {.name = "across batches", .removed = {b, c}, .openCount = 2, .shape = "0:a"},
        {.name = "one not open", .removed = {a, stranger}, .openCount = 1, .shape = "0:b 60:c"},
        {.name = "all", .removed = {a, b, c}, .openCount = 3, .shape = ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QSet<MeetingIdentity> removed = identitiesOf(row.removed);
        // Each row queries the unchanged fixture, so the rows do not affect one another.
        EXPECT_EQ(open.countOpen(removed), row.openCount);
        EXPECT_EQ(shapeOf(open.without(removed)), row.shape);
    }
}

TEST_F(OpenAlertsTest, MigratedIdentitiesStayOpenOnceInTheEarlierBatch)
{
    const MeetingOccurrence moved = meetingAt("moved");
    QHash<MeetingIdentity, MeetingIdentity> map;
    map.insert(a.identity, moved.identity);
    // c, in the later batch, maps onto the same meeting: it closes.
    map.insert(c.identity, moved.identity);
    // a becomes moved in place at trigger 0. c also maps to moved, which is already open in the
    // earlier batch, so c's alert goes and its emptied batch with it.
    const OpenAlerts migrated = open.migrated(map);
    EXPECT_EQ(shapeOf(migrated), "0:moved,b");
    const ScheduledAlert& first = migrated.batches().at(0).alerts().at(0);
    // Migration swaps the identity only; the alert keeps a's title and trigger date.
    EXPECT_EQ(first.occurrence.title, a.title);
    EXPECT_EQ(first.triggerDate, base);
    // An empty map leaves everything as it was.
    EXPECT_EQ(open.migrated({}), open);
}

TEST_F(OpenAlertsTest, RefreshingTakesTheLatestDataAndDropsMeetingsFoundNowhere)
{
    const OpenAlerts snoozed{
        {AlertBatch(base, {alertOf(a, 0, AlertReason::snoozed), alertOf(b, 0)}), batchAt(60, {c})}};
    QHash<MeetingIdentity, MeetingOccurrence> current;
    current.insert(a.identity, meetingAt("a", 0, "Renamed"));
    const MeetingOccurrence lateC = meetingAt("c", 60, "Found late");
    // The pass's lookup wins over the late one for a meeting both hold.
    const MeetingOccurrence lateA = meetingAt("a", 0, "Stale");
    QHash<MeetingIdentity, const MeetingOccurrence*> late;
    late.insert(c.identity, &lateC);
    late.insert(a.identity, &lateA);

    // a takes "Renamed" from current rather than "Stale" from late. c is found only in late, and b
    // in neither, so b is dropped.
    const OpenAlerts refreshed = snoozed.refreshed(current, late);
    // b is in neither: its meeting ended or stopped being eligible.
    EXPECT_EQ(shapeOf(refreshed), "0:a 60:c");
    const ScheduledAlert& first = refreshed.batches().at(0).alerts().at(0);
    EXPECT_EQ(first.occurrence.title, "Renamed");
    EXPECT_EQ(first.reason, AlertReason::snoozed);
    EXPECT_EQ(first.triggerDate, base);
    EXPECT_EQ(refreshed.batches().at(1).alerts().at(0).occurrence.title, "Found late");
    // With both lookups empty every meeting is found nowhere, so nothing stays open.
    EXPECT_EQ(shapeOf(snoozed.refreshed({}, {})), "");
}

TEST_F(OpenAlertsTest, AnIncomingBatchJoinsItsTriggerDateOrTakesItsPlaceInOrder)
{
    const MeetingOccurrence d = meetingAt("d", 30);
    struct Case {
        const char* name;
        AlertBatch incoming;
        QString shape;
    };
    // An incoming batch whose trigger matches an open one appends its alerts after the existing
    // ones; otherwise it becomes a new batch in trigger order, including before the first or after
    // the last.
    const Case cases[] = {
        {.name = "same trigger as the first", .incoming = batchAt(0, {d}), .shape = "0:a,b,d 60:c"},
        {.name = "same trigger as the last", .incoming = batchAt(60, {d}), .shape = "0:a,b 60:c,d"},
        {.name = "between", .incoming = batchAt(30, {d}), .shape = "0:a,b 30:d 60:c"},
        {.name = "earliest", .incoming = batchAt(-30, {d}), .shape = "-30:d 0:a,b 60:c"},
        {.name = "latest", .incoming = batchAt(90, {d}), .shape = "0:a,b 60:c 90:d"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shapeOf(open.joined(row.incoming)), row.shape);
    }
    EXPECT_EQ(shapeOf(OpenAlerts().joined(batchAt(30, {d}))), "30:d");
}

TEST_F(OpenAlertsTest, AnIncomingBatchMovesItsMeetingsOutOfTheOpenBatches)
{
    // A meeting open under another trigger (the lead time changed) moves to the incoming batch.
    const AlertBatch incoming = batchAt(30, {meetingAt("d", 30), a});
    const QSet<MeetingIdentity> moved = open.movedBy(incoming);
    EXPECT_EQ(moved, identitiesOf({meetingAt("d", 30), a}));
    // Removing the moved identities takes a out of the 0 batch, leaving b. Joining then adds a new
    // 30 batch in the incoming order, d then a.
    EXPECT_EQ(shapeOf(open.without(moved).joined(incoming)), "0:b 30:d,a 60:c");
    // With nothing open, nothing moves.
    EXPECT_TRUE(OpenAlerts().movedBy(incoming).isEmpty());
}
