/*
 * Checks the text and equality of the coordinator's error values, each built through a named
 * factory function. The first test matches a table of errors against their exact English messages,
 * including the provider name that provider-specific cases splice into the text. The second shows
 * that equality weighs both the case and the provider, and that provider() is empty for a case
 * built without one.
 */
#include "records/RemoteCalendarCoordinatorError.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using Provider = RemoteCalendarProviderKind;

TEST(RemoteCalendarCoordinatorError, EachCaseHasItsFixedMessage)
{
    struct Case {
        RemoteCalendarCoordinatorError error;
        const char* message;
    };
    // Both providers are listed for each provider-specific case, so a swapped or missing provider
    // name in either message fails. The expected strings are compared exactly, letter for letter.
    const Case cases[] = {
        {RemoteCalendarCoordinatorError::reauthenticationRequired(Provider::google),
         "Google Calendar access expired. Reconnect the account."},
        {RemoteCalendarCoordinatorError::reauthenticationRequired(Provider::microsoft),
         "Outlook Calendar access expired. Reconnect the account."},
        {RemoteCalendarCoordinatorError::missingClientID(Provider::microsoft),
         "A Outlook Calendar OAuth client ID is required before connecting."},
        {RemoteCalendarCoordinatorError::missingClientID(Provider::google),
         "A Google Calendar OAuth client ID is required before connecting."},
        {RemoteCalendarCoordinatorError::missingRefreshToken(),
         "The provider did not grant offline access. Reconnect and approve all requested permissions."},
        {RemoteCalendarCoordinatorError::accountNotFound(), "That calendar account is no longer connected."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.message)) << c.error.debugDescription().toStdString();
}

TEST(RemoteCalendarCoordinatorError, ValuesAreEqualOnlyWithTheSameCaseAndProvider)
{
    const auto google = RemoteCalendarCoordinatorError::reauthenticationRequired(Provider::google);
    EXPECT_EQ(google, RemoteCalendarCoordinatorError::reauthenticationRequired(Provider::google));
    EXPECT_FALSE(google == RemoteCalendarCoordinatorError::reauthenticationRequired(Provider::microsoft));
    // Same provider, different case: equality must compare the case itself and not only the
    // provider.
    EXPECT_FALSE(google == RemoteCalendarCoordinatorError::missingClientID(Provider::google));
    EXPECT_EQ(google.provider(), Provider::google);
    // accountNotFound takes no provider, so provider() is an empty optional rather than a default
    // kind.
    EXPECT_FALSE(RemoteCalendarCoordinatorError::accountNotFound().provider().has_value());
}

} // namespace
