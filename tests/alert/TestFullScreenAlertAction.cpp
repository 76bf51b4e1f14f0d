/*
 * Checks the value types behind full-screen alert actions and the fake presenter that hands them
 * back. Snooze options round-trip through exact, case-sensitive raw names and hash like those
 * names. Actions compare equal only when their kind and whole payload match, with identity lists
 * compared in order, and each kind reads back only its own payload. The fake presenter delivers at
 * most one action per presentation, after it has stopped presenting.
 */
#include "AlertFixtures.h"

#include "alert/FullScreenAlertAction.h"
#include "support/FakeAlertPresenter.h"

#include <gtest/gtest.h>

#include <QSet>

namespace quorvane {
namespace {

using testing::alertMeeting;

TEST(FullScreenAlertSnooze, RawValuesAreExactlyTheThreeCaseNames)
{
    // allCases lists the options in declaration order, which is also the order the tests index.
    const auto cases = allCases<FullScreenAlertSnooze>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0], FullScreenAlertSnooze::oneMinute);
    EXPECT_EQ(cases[1], FullScreenAlertSnooze::fiveMinutes);
    EXPECT_EQ(cases[2], FullScreenAlertSnooze::untilStart);
    for (const auto option : cases)
        EXPECT_EQ(fullScreenAlertSnooze(rawValue(option)), option);

    EXPECT_EQ(fullScreenAlertSnooze(u"untilStart"), FullScreenAlertSnooze::untilStart);
    // Parsing neither ignores case nor trims spaces, so any variation of a name is rejected.
    for (const auto* text : {u"UntilStart", u"untilstart", u"ONEMINUTE", u"", u" oneMinute", u"fiveMinutes "})
        EXPECT_EQ(fullScreenAlertSnooze(QStringView(text)), std::nullopt) << QString::fromUtf16(text).toStdString();
    // The hash with a seed equals the hash of the raw name with the same seed.
    EXPECT_EQ(qHash(FullScreenAlertSnooze::fiveMinutes, 7), qHash(QStringLiteral("fiveMinutes"), 7));
}

TEST(AlertExclusionOption, OptionsAreTheOccurrenceThenTheSeriesIdentifiedByScope)
{
    const auto options = AlertExclusionOption::options();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0], (AlertExclusionOption{QStringLiteral("Only this occurrence"), ExclusionScope::occurrence}));
    EXPECT_EQ(options[1], (AlertExclusionOption{QStringLiteral("Entire series"), ExclusionScope::series}));
    EXPECT_NE(options[0].id(), options[1].id());
    // Equality compares the scope as well as the title, so a matching title alone is not enough.
    EXPECT_NE(options[0], (AlertExclusionOption{QStringLiteral("Only this occurrence"), ExclusionScope::series}));
}

TEST(FullScreenAlertAction, EqualityFollowsCaseAndPayloadInOrder)
{
    const MeetingOccurrence first = alertMeeting(QStringLiteral("a"));
    const MeetingOccurrence second = alertMeeting(QStringLiteral("b"));
    const QList<MeetingIdentity> ab{first.identity, second.identity};
    const QList<MeetingIdentity> ba{second.identity, first.identity};

    using A = FullScreenAlertAction;
    // Pairs differ in just one respect: the meeting, the identity order (ab against ba), the kind
    // with the same identities (dismiss against expired), the scope, or the snooze option.
    const QList<A> distinct{
        A::join(first),
        A::join(second),
        A::dismiss(ab),
        A::dismiss(ba),
        A::expired(ab),
        A::exclude(first, ExclusionScope::occurrence),
        A::exclude(first, ExclusionScope::series),
        A::snooze(ab, FullScreenAlertSnooze::oneMinute),
        A::snooze(ab, FullScreenAlertSnooze::untilStart),
        A::snooze(ba, FullScreenAlertSnooze::oneMinute),
    };
    // Every pair is compared, so equality must hold on the diagonal and nowhere else.
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        for (qsizetype j = 0; j < distinct.size(); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
    }
    EXPECT_EQ(A::dismiss(ab), A::dismiss(QList<MeetingIdentity>{first.identity, second.identity}));
    EXPECT_EQ(qHash(A::dismiss(ab)), qHash(A::dismiss(QList<MeetingIdentity>{first.identity, second.identity})));
    // A set built from the list keeps all ten, which shows equality and hashing agree on distinct
    // actions.
    EXPECT_EQ(QSet<A>(distinct.begin(), distinct.end()).size(), distinct.size());
}

TEST(FullScreenAlertAction, PayloadsReadBackByKind)
{
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"));
    const auto exclude = FullScreenAlertAction::exclude(meeting, ExclusionScope::series);
    EXPECT_EQ(exclude.kind(), FullScreenAlertAction::Kind::exclude);
    EXPECT_EQ(exclude.meeting(), meeting);
    EXPECT_EQ(exclude.scope(), ExclusionScope::series);
    // Reading a payload the kind does not carry throws std::bad_variant_access rather than
    // returning a default.
    EXPECT_THROW(exclude.meetingIDs(), std::bad_variant_access);

    const auto snooze = FullScreenAlertAction::snooze({meeting.identity}, FullScreenAlertSnooze::fiveMinutes);
    EXPECT_EQ(snooze.meetingIDs(), QList<MeetingIdentity>{meeting.identity});
    EXPECT_EQ(snooze.option(), FullScreenAlertSnooze::fiveMinutes);
    EXPECT_THROW(snooze.meeting(), std::bad_variant_access);
}

TEST(FakeAlertPresenter, HandsBackOneActionAfterTheAlertIsGone)
{
    testing::FakeAlertPresenter presenter;
    const MeetingOccurrence meeting = alertMeeting(QStringLiteral("a"));
    QList<FullScreenAlertAction> received;
    // The handler checks that the presentation has already ended by the time it is called.
    ASSERT_TRUE(presenter.present({meeting}, std::nullopt, [&](const FullScreenAlertAction& action) {
        EXPECT_FALSE(presenter.isPresenting());
        received.append(action);
    }));
    EXPECT_EQ(presenter.presentedMeetings(), QList<MeetingOccurrence>{meeting});
    EXPECT_TRUE(presenter.choose(FullScreenAlertAction::join(meeting)));
    // The second choice is refused, so only one action reaches the handler.
    EXPECT_FALSE(presenter.choose(FullScreenAlertAction::join(meeting)));
    EXPECT_EQ(received, QList<FullScreenAlertAction>{FullScreenAlertAction::join(meeting)});
}

} // namespace
} // namespace quorvane
