/*
 * Checks the identifiers and equality of calendar source health issues. A local source's
 * identifier is "local". A remote one's is "remote:", then the provider kind, then the account
 * UUID in lower case. An issue reports its source's identifier. Two issues from one source
 * therefore share an identifier, yet they still compare unequal when the message or the final
 * constructor flag differs.
 */
#include "calendar/CalendarSourceHealthIssue.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Source = CalendarSourceHealthIssue::Source;

TEST(CalendarSourceHealthIssue, IdentifiersAreLocalOrTheLowerCaseRemoteKey)
{
    // Written in upper case so that the expected identifiers below show the lower-casing of the
    // account UUID.
    const QUuid account(QStringLiteral("5A1C3D0E-8F2B-4C6D-9E7F-0A1B2C3D4E5F"));
    struct Case {
        Source source;
        QString expected;
    };
    const Case cases[] = {
        {Source::local(), QStringLiteral("local")},
        {Source::remote(RemoteCalendarProviderKind::google, account),
         QStringLiteral("remote:google:5a1c3d0e-8f2b-4c6d-9e7f-0a1b2c3d4e5f")},
        {Source::remote(RemoteCalendarProviderKind::microsoft, account),
         QStringLiteral("remote:microsoft:5a1c3d0e-8f2b-4c6d-9e7f-0a1b2c3d4e5f")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.source.id(), c.expected);
        // The issue's id must match its source's id, whatever display name and message it carries.
        EXPECT_EQ(CalendarSourceHealthIssue(c.source, QStringLiteral("Name"), QStringLiteral("Failed"), false).id(),
                  c.expected);
    }
}

TEST(CalendarSourceHealthIssue, SameSourceWithAnotherMessageSharesTheIdButIsNotEqual)
{
    const auto source = Source::remote(RemoteCalendarProviderKind::google, QUuid::createUuid());
    const CalendarSourceHealthIssue first(source, QStringLiteral("me@example.com"), QStringLiteral("Offline"), false);
    const CalendarSourceHealthIssue second(source, QStringLiteral("me@example.com"), QStringLiteral("Sign in again"),
                                           false);
    EXPECT_EQ(first.id(), second.id());
    // Equality looks past the id: the message alone makes these two different issues.
    EXPECT_NE(first, second);
    EXPECT_EQ(first,
              CalendarSourceHealthIssue(source, QStringLiteral("me@example.com"), QStringLiteral("Offline"), false));
    // The final flag alone also breaks equality, even with every other argument the same.
    EXPECT_NE(first,
              CalendarSourceHealthIssue(source, QStringLiteral("me@example.com"), QStringLiteral("Offline"), true));
}

TEST(CalendarSourceHealthIssue, SourcesCompareByCaseAndPayload)
{
    const QUuid account = QUuid::createUuid();
    EXPECT_EQ(Source::local(), Source::local());
    EXPECT_EQ(Source::remote(RemoteCalendarProviderKind::google, account),
              Source::remote(RemoteCalendarProviderKind::google, account));
    EXPECT_NE(Source::remote(RemoteCalendarProviderKind::google, account),
              Source::remote(RemoteCalendarProviderKind::microsoft, account));
    // A local source never equals a remote one, whatever the remote payload.
    EXPECT_NE(Source::remote(RemoteCalendarProviderKind::google, account), Source::local());
}

} // namespace
} // namespace quorvane
