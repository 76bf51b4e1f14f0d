/*
 * Tests CalendarSelectionResolver, which matches saved calendar selections against the current
 * calendar list. resolve tries each saved identifier first, then the saved fingerprint. It then
 * returns either the selected identifiers with refreshed records, or, when any selection fails, no
 * identifiers, the saved list unchanged and one issue per failing selection. The builders put
 * every calendar in one calDAV source with the same default source title, so fingerprints differ
 * only by title. The identifier and fingerprint lookup maps are also checked on their own.
 */
#include "calendar/CalendarSelectionResolver.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using Reason = CalendarReconciliationReason;
using Selections = QList<CalendarSelectionRecord>;

namespace {

// Only identifier, title and source title vary; every calendar is calDAV, unsubscribed and
// modifiable, in source "src".
CalendarDescriptor calendar(QString identifier, QString title, QString sourceTitle = u"Fastmail"_s,
                            QString sourceIdentifier = u"src"_s)
{
    return CalendarDescriptor(std::move(identifier), std::move(title), std::move(sourceIdentifier),
                              std::move(sourceTitle), CalendarSourceKind::calDAV, std::nullopt, false, true);
}

// Uses the same kind and default source title as calendar(), so fingerprint(t) matches a calendar
// titled t.
CalendarFingerprint fingerprint(QString title, QString sourceTitle = u"Fastmail"_s)
{
    return CalendarFingerprint(CalendarSourceKind::calDAV, std::move(sourceTitle), std::move(title));
}

CalendarSelectionRecord selection(QString identifier, std::optional<CalendarFingerprint> print)
{
    return CalendarSelectionRecord(std::move(identifier), std::move(print));
}

// The shape of every failed resolution: no selected identifiers, the saved list returned as it
// came, and the issues.
CalendarSelectionResolution failed(const Selections& saved, QList<CalendarReconciliationIssue> issues)
{
    return CalendarSelectionResolution(std::nullopt, saved, std::move(issues));
}

CalendarReconciliationIssue issue(const CalendarSelectionRecord& saved, Reason reason, QList<QString> candidates = {})
{
    return CalendarReconciliationIssue(saved, reason, std::move(candidates));
}

} // namespace

// nullopt stays nullopt in both outputs even when calendars exist, while an empty list resolves to
// an empty selection without needing any calendar.
TEST(CalendarSelectionResolver, AbsentAndEmptySelectionsNeedNoCalendars)
{
    EXPECT_EQ(CalendarSelectionResolver::resolve(std::nullopt, {calendar(u"a"_s, u"A"_s)}),
              CalendarSelectionResolution(std::nullopt, std::nullopt, {}));
    EXPECT_EQ(CalendarSelectionResolver::resolve(Selections{}, {}),
              CalendarSelectionResolution(QSet<QString>(), Selections(), {}));
}

// home matches by identifier and its stale fingerprint is replaced. holidays has no fingerprint,
// but its identifier exists. work-1 is gone and reaches work-2 by fingerprint. Every entry is
// rewritten with forCalendar, in saved order rather than calendar order.
TEST(CalendarSelectionResolver, ResolvesByIdentifierThenByFingerprintAndRefreshesEveryEntry)
{
    const auto work = calendar(u"work-2"_s, u"Work"_s);
    const auto home = calendar(u"home"_s, u"Home"_s);
    const auto holidays = calendar(u"holidays"_s, u"Holidays"_s);
    const Selections saved{
        selection(u"home"_s, fingerprint(u"Home (renamed since)"_s)), // by identifier, stale fingerprint
        selection(u"holidays"_s, std::nullopt),                       // legacy, identifier still there
        selection(u"work-1"_s, fingerprint(u"Work"_s)),               // moved: found by fingerprint
    };
    EXPECT_EQ(CalendarSelectionResolver::resolve(saved, {holidays, work, home}),
              CalendarSelectionResolution(QSet<QString>{u"home"_s, u"holidays"_s, u"work-2"_s},
                                          Selections{CalendarSelectionRecord::forCalendar(home),
                                                     CalendarSelectionRecord::forCalendar(holidays),
                                                     CalendarSelectionRecord::forCalendar(work)},
                                          {}));
}

TEST(CalendarSelectionResolver, AnyFailingSelectionFailsTheWholeResolution)
{
    const auto shared1 = calendar(u"s-b"_s, u"Shared"_s);
    const auto shared2 = calendar(u"s-c"_s, u"Shared"_s);
    const auto shared3 = calendar(u"s-a"_s, u"Shared"_s);
    const auto k = calendar(u"k"_s, u"Team"_s);
    // The list order is s-b, s-c, k, s-a; the ambiguous case below expects candidates sorted by
    // identifier instead.
    const QList<CalendarDescriptor> calendars{shared1, shared2, k, shared3};

    const auto legacyGone = selection(u"legacy-gone"_s, std::nullopt);
    const auto blank = selection(u"blank-gone"_s, fingerprint(u" \t"_s));
    // Fingerprint titles match case-sensitively, so "TEAM" finds nothing, while a blank title
    // counts as an incomplete legacy fingerprint, like a missing one.
    const auto caseOnly = selection(u"case-gone"_s, fingerprint(u"TEAM"_s));
    const auto ambiguous = selection(u"shared-gone"_s, fingerprint(u"Shared"_s));
    const auto byIdentifier = selection(u"k"_s, std::nullopt);
    // A second selection that reaches k, by the same identifier or by fingerprint, conflicts; the
    // first keeps k, and the issue names k as its candidate.
    const auto sameAgain = selection(u"k"_s, fingerprint(u"Team"_s));
    const auto byFingerprintToK = selection(u"k-old"_s, fingerprint(u"Team"_s));

    struct Case {
        const char* name;
        Selections saved;
        QList<CalendarReconciliationIssue> issues;
    };
    const Case cases[] = {
        {"legacy selection whose identifier is gone",
         {legacyGone},
         {issue(legacyGone, Reason::incompleteLegacyFingerprint)}},
        {"blank fingerprint title", {blank}, {issue(blank, Reason::incompleteLegacyFingerprint)}},
        {"fingerprint differs by letter case", {caseOnly}, {issue(caseOnly, Reason::noMatch)}},
        {"three calendars share the fingerprint",
         {ambiguous},
         {issue(ambiguous, Reason::ambiguousFingerprint, {u"s-a"_s, u"s-b"_s, u"s-c"_s})}},
        {"the same identifier twice",
         {byIdentifier, sameAgain},
         {issue(sameAgain, Reason::conflictingSelection, {u"k"_s})}},
        {"identifier and fingerprint reach one calendar",
         {byIdentifier, byFingerprintToK},
         {issue(byFingerprintToK, Reason::conflictingSelection, {u"k"_s})}},
        {"issues keep the saved order",
         {caseOnly, byIdentifier, legacyGone},
         {issue(caseOnly, Reason::noMatch), issue(legacyGone, Reason::incompleteLegacyFingerprint)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarSelectionResolver::resolve(c.saved, calendars), failed(c.saved, c.issues)) << c.name;
}

// Ten good selections and one unmatched selection at index 4: the single noMatch empties the whole
// result.
TEST(CalendarSelectionResolver, OneFailureAmongManyGoodSelections)
{
    QList<CalendarDescriptor> calendars;
    Selections saved;
    for (int i = 0; i < 10; ++i) {
        calendars.append(calendar(u"cal-%1"_s.arg(i), u"Calendar %1"_s.arg(i)));
        saved.append(CalendarSelectionRecord::forCalendar(calendars.last()));
    }
    const auto gone = selection(u"gone"_s, fingerprint(u"Nothing like it"_s));
    saved.insert(4, gone);
    EXPECT_EQ(CalendarSelectionResolver::resolve(saved, calendars), failed(saved, {issue(gone, Reason::noMatch)}));
}

// With no calendars, a selection with a fingerprint gets noMatch, while a legacy one gets
// incompleteLegacyFingerprint.
TEST(CalendarSelectionResolver, WithoutCalendarsEverySelectionFails)
{
    const auto complete = selection(u"a"_s, fingerprint(u"A"_s));
    const auto legacy = selection(u"b"_s, std::nullopt);
    EXPECT_EQ(CalendarSelectionResolver::resolve(Selections{complete, legacy}, {}),
              failed({complete, legacy},
                     {issue(complete, Reason::noMatch), issue(legacy, Reason::incompleteLegacyFingerprint)}));
}

// When two calendars share an identifier, the map keeps the first in input order, and resolve
// refreshes the selection from that one.
TEST(CalendarSelectionResolver, FirstCalendarWinsASharedIdentifier)
{
    const auto first = calendar(u"dup"_s, u"First"_s);
    const auto second = calendar(u"dup"_s, u"Second"_s);
    EXPECT_EQ(CalendarSelectionResolver::calendarsByIdentifier({first, second}).value(u"dup"_s), first);
    const auto resolution =
        CalendarSelectionResolver::resolve(Selections{selection(u"dup"_s, std::nullopt)}, {first, second});
    ASSERT_TRUE(resolution.updatedSelections);
    EXPECT_EQ(resolution.updatedSelections->first(), CalendarSelectionRecord::forCalendar(first));
}

TEST(CalendarSelectionResolver, IdentifiersAndFingerprintsFollowCanonicalTextEquality)
{
    // "é" precomposed and decomposed are the same text.
    const auto calendarWithAccent = calendar(u"caf\u00e9"_s, u"Caf\u00e9"_s);
    // The identifier spelled with a combining accent finds the calendar spelled with the
    // precomposed letter, and the fingerprint title does the same.
    const auto byIdentifier = selection(u"cafe\u0301"_s, std::nullopt);
    const auto byFingerprint = selection(u"gone"_s, fingerprint(u"Cafe\u0301"_s));
    EXPECT_EQ(
        CalendarSelectionResolver::resolve(Selections{byIdentifier}, {calendarWithAccent}).selectedCalendarIdentifiers,
        QSet<QString>{u"caf\u00e9"_s});
    EXPECT_EQ(
        CalendarSelectionResolver::resolve(Selections{byFingerprint}, {calendarWithAccent}).selectedCalendarIdentifiers,
        QSet<QString>{u"caf\u00e9"_s});
}

// Titles are not trimmed, so "Same " is its own key. Calendars that share a fingerprint stay in
// input order (b before a), not identifier order.
TEST(CalendarSelectionResolver, FingerprintMapKeepsInputOrderPerFingerprint)
{
    const auto b = calendar(u"b"_s, u"Same"_s);
    const auto a = calendar(u"a"_s, u"Same"_s);
    const auto trailingBlank = calendar(u"c"_s, u"Same "_s);
    const auto map = CalendarSelectionResolver::calendarsByFingerprint({b, trailingBlank, a});
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(fingerprint(u"Same"_s)), (QList<CalendarDescriptor>{b, a}));
    EXPECT_EQ(map.value(fingerprint(u"Same "_s)), QList<CalendarDescriptor>{trailingBlank});
}
