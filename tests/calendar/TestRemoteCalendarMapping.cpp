/*
 * Tests that the remote calendar mapping turns a backend's groups, calendars and meetings into the
 * app's records. Identifiers are namespaced by the owning account, group titles are trimmed and
 * fall back to the account's label, and calendar and meeting titles are kept exactly as given.
 * Each test builds its inputs with the composite testing helpers and calls one static mapping
 * function. It then compares the result with records built by hand from the identity namespace, so
 * any change in how identifiers are namespaced shows up as a mismatch.
 */
#include "calendar/CompositeTesting.h"
#include "calendar/RemoteCalendarMapping.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The '  Team  ' group is listed before 'src-a' even though 'src-a' would sort first, so groups
// keep the backend's order while calendars inside a group are sorted; the empty group is kept too.
TEST(RemoteCalendarMapping, ACatalogNamespacesIdentifiersAndKeepsEveryGroupInBackendOrder)
{
    const auto google = googleAccount();
    // The descriptor's colour and two flags go through unchanged and reappear in the expected
    // CalendarDescriptor below.
    const RemoteCalendarDescriptor work(QStringLiteral("work@group"), QStringLiteral(" Work "),
                                        QStringLiteral("#112233"), true, false);
    const auto catalog = RemoteCalendarMapping::catalog(
        google, {RemoteCalendarGroup(QStringLiteral("src-b"), QStringLiteral("  Team  "),
                                     {remoteCalendar("cal-10", "Cal 10"), work, remoteCalendar("cal-9", "Cal 9")}),
                 RemoteCalendarGroup(QStringLiteral("src-a"), QStringLiteral("Empty"), {})});

    // Two groups go in and two come out: a group with no calendars is not dropped.
    ASSERT_EQ(catalog.groups.size(), 2);
    const CalendarGroup& team = catalog.groups[0];
    // The group's identifier is the account-scoped form of 'src-b', not the raw backend
    // identifier.
    EXPECT_EQ(team.sourceIdentifier,
              RemoteCalendarIdentityNamespace::sourceIdentifier(google, QStringLiteral("src-b")));
    // The group title is trimmed from '  Team  ' to 'Team', unlike calendar titles.
    EXPECT_EQ(team.sourceTitle, QStringLiteral("Team"));
    EXPECT_EQ(team.sourceKind, CalendarSourceKind::google);
    // Collecting the titles shows the sort: 'Cal 9' comes before 'Cal 10', where a plain character
    // compare would put 'Cal 10' first.
    QStringList titles;
    for (const auto& calendar : team.calendars)
        titles.append(calendar.title);
    // Digit runs by value; a calendar title is never trimmed, so its leading blank sorts first.
    EXPECT_EQ(titles, (QStringList{QStringLiteral(" Work "), QStringLiteral("Cal 9"), QStringLiteral("Cal 10")}));
    EXPECT_EQ(catalog.groups[1].calendars.size(), 0);

    // Lookup takes the backend's raw identifier, and the result carries the namespaced identifier,
    // the untrimmed title, and the group's identifier, trimmed title and kind.
    EXPECT_EQ(catalog.calendar(QStringLiteral("work@group")),
              CalendarDescriptor(namespacedCalendar(google, QStringLiteral("work@group")), QStringLiteral(" Work "),
                                 team.sourceIdentifier, QStringLiteral("Team"), CalendarSourceKind::google,
                                 QStringLiteral("#112233"), true, false));
    // Lookup is case-sensitive, so an identifier that differs only in case finds nothing.
    EXPECT_FALSE(catalog.calendar(QStringLiteral("WORK@group")).has_value());
}

// Each case strips one more source: the trimmed own title, then the trimmed e-mail, then the
// trimmed display name, and last the account identifier with its blanks kept.
TEST(RemoteCalendarMapping, ABlankSourceTitleFallsBackToTheAccountsLabel)
{
    struct Case {
        const char* name;
        QString title;
        std::optional<QString> email;
        std::optional<QString> displayName;
        QString expected;
    };
    // Trace of the last case: the title is only a newline, the e-mail is absent and the display
    // name is empty, so the result is ' id-7 ', untrimmed.
    const Case cases[] = {
        {"own title, trimmed", QStringLiteral("\t Team \n"), QStringLiteral("a@b.c"), std::nullopt,
         QStringLiteral("Team")},
        {"empty title: e-mail", QString(), QStringLiteral(" a@b.c "), QStringLiteral("Ada"), QStringLiteral("a@b.c")},
        {"blank title and e-mail: name", QStringLiteral("  "), QStringLiteral(" "), QStringLiteral(" Ada "),
         QStringLiteral("Ada")},
        {"all blank: account identifier as stored", QStringLiteral("\n"), std::nullopt, QStringLiteral(""),
         QStringLiteral(" id-7 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the e-mail and display name vary between cases; the account identifier ' id-7 ' is
        // the final fallback.
        const auto owner = account(RemoteCalendarProviderKind::google, "5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F",
                                   QStringLiteral(" id-7 "), c.email, c.displayName);
        EXPECT_EQ(RemoteCalendarMapping::sourceTitle(c.title, owner), c.expected);
    }
}

// The remote source title is blank, so the mapped calendar's source title falls back to the
// account's trimmed e-mail; all three identifiers are namespaced by the microsoft account.
TEST(RemoteCalendarMapping, ARemoteEventBecomesAMeetingInTheAccountsNamespace)
{
    auto owner = account(RemoteCalendarProviderKind::microsoft, "0B7C2D4E-1F3A-4B5C-8D9E-AF0123456789",
                         QStringLiteral("m-user"), QStringLiteral(" grace@example.org "));
    const RemoteCalendarDescriptor calendar(QStringLiteral("cal/1"), QStringLiteral(" Board "),
                                            QStringLiteral("#FF0000"), true, false);
    const RemoteMeetingOccurrence remote(
        QStringLiteral("src"), QStringLiteral("  "), calendar, QStringLiteral("series-1"), at(100),
        QStringLiteral(" Review "), at(160), at(220), false, true, MeetingParticipationStatus::tentative, true,
        QStringLiteral("Room 4"), true, QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/x")));

    const auto sourceIdentifier = RemoteCalendarIdentityNamespace::sourceIdentifier(owner, QStringLiteral("src"));
    const auto calendarIdentifier = namespacedCalendar(owner, QStringLiteral("cal/1"));
    const auto seriesIdentifier = RemoteCalendarIdentityNamespace::seriesIdentifier(owner, QStringLiteral("series-1"));
    const CalendarDescriptor expectedCalendar(calendarIdentifier, QStringLiteral(" Board "), sourceIdentifier,
                                              QStringLiteral("grace@example.org"), CalendarSourceKind::microsoft,
                                              QStringLiteral("#FF0000"), true, false);
    // The identity embeds the expected calendar's fingerprint, which ties the occurrence's
    // identity to the mapped calendar descriptor.
    const MeetingIdentity expectedIdentity(sourceIdentifier, calendarIdentifier, seriesIdentifier, at(100), at(160),
                                           expectedCalendar.fingerprint(), false);
    // The fields after the identity go through unchanged: the untrimmed title ' Review ', times
    // 160 and 220, the flags, status, location and join link.
    EXPECT_EQ(RemoteCalendarMapping::occurrence(remote, owner),
              MeetingOccurrence(expectedIdentity, QStringLiteral(" Review "), at(160), at(220), false, true,
                                MeetingParticipationStatus::tentative, true, QStringLiteral("Room 4"), true,
                                expectedCalendar, QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/x"))));
    // The series identifier starts with a versioned 'external' prefix followed by the provider
    // kind's name.
    EXPECT_TRUE(seriesIdentifier.startsWith(QStringLiteral("external:quorvane.remote.v1:microsoft:")));
}

} // namespace
