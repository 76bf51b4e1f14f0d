/*
 * Checks that every error the program can show reads as plain text that tells the user what to do.
 * everyErrorShown builds a table of labelled rows, each holding one constructed error as a
 * std::exception_ptr. The single test turns each row into its user-facing text with
 * localizedDescription. It then checks that text against fixed phrases and two regular
 * expressions: one finds program-style identifiers, the other requires an instruction verb at a
 * clause start. Rows marked wordedByDesign skip only the instruction check.
 */
#include "accounts/OAuthError.h"
#include "accounts/RemoteCalendarAccountStoreError.h"
#include "app/CalendarRecoveryError.h"
#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSelectionResolutionError.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "platform/DesktopOpenError.h"
#include "platform/SqliteDatabase.h"
#include "providers/URLSessionError.h"
#include "records/ErrorDescription.h"
#include "records/Json.h"
#include "records/PersistenceReadFailure.h"
#include "records/PersistenceStoreError.h"
#include "records/PreferenceStoring.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "scheduling/AlertSchedulerActionError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quorvane;

namespace {

// One table row; kind is the label SCOPED_TRACE prints, so a failing text can be traced to the
// error that produced it.
struct Shown {
    const char* kind;
    // Holding the error type-erased lets errors of unrelated types share one vector and reach
    // localizedDescription in the same form.
    std::exception_ptr error;
    // Texts kept as the design words them, which say what failed but not always what to do.
    bool wordedByDesign = false;
};

template<class E>
Shown shown(const char* kind, E error, bool wordedByDesign = false)
{
    // The error is moved into an exception_ptr, so any movable error type can be listed;
    // wordedByDesign defaults to false, so a row must opt out of the instruction check explicitly.
    return {kind, std::make_exception_ptr(std::move(error)), wordedByDesign};
}

// Every kind of error the program can show, with the name the test reports it by.
std::vector<Shown> everyErrorShown()
{
    using Store = PersistenceStoreError;
    using Accounts = RemoteCalendarAccountStoreError;
    // Where a factory takes an argument, the test only reads the resulting wording. Five rows pass
    // true and are exempt from needing an instruction.
    return {
        shown("stored data: recovery required", Store::recoveryRequired(PersistenceReadFailure::invalidPayload())),
        shown("stored data: busy", Store::storageBusy()),
        shown("stored data: encoding failed", Store::encodingFailed()),
        shown("stored data: write failed", Store::writeFailed()),
        shown("stored data: recovery not required", Store::recoveryNotRequired()),
        shown("stored data: invalid identity migration", Store::invalidIdentityMigration()),
        shown("stored data: conflicting identity migration", Store::conflictingIdentityMigration()),
        shown("read failure: newer version", PersistenceReadFailure::unsupportedSchemaVersion(9)),
        shown("read failure: damaged", PersistenceReadFailure::malformedEnvelope()),
        shown("preferences: write failed", PreferenceWriteError::writeFailed()),
        shown("preferences: unreadable file", PreferenceWriteError::unreadableFile()),
        shown("preferences: unreadable", PreferenceReadError()),
        shown("preferences: SQLite", SqliteError(10, 10, 5, QStringLiteral("disk I/O error"))),
        shown("encoding", JsonEncodingError(QStringLiteral("settings.alertLeadTime"))),
        shown("accounts: newer version", Accounts::unsupportedSchemaVersion(9)),
        shown("accounts: invalid stored type", Accounts::invalidStoredType()),
        shown("accounts: malformed envelope", Accounts::malformedEnvelope()),
        shown("accounts: invalid payload", Accounts::invalidPayload()),
        shown("accounts: invalid metadata", Accounts::invalidAccountMetadata()),
        shown("accounts: duplicate identifier", Accounts::duplicateAccountIdentifier()),
        shown("accounts: duplicate provider account", Accounts::duplicateProviderAccount()),
        shown("accounts: unreadable preferences", Accounts::unreadablePreferences()),
        shown("accounts: preferences busy", Accounts::preferencesBusy()),
        shown("accounts: write failed", Accounts::writeFailed()),
        shown("calendars: access not granted",
              CalendarRepositoryError::accessNotGranted(CalendarAuthorizationState::denied)),
        shown("calendars: interval too large", CalendarRepositoryError::intervalTooLarge(86'400)),
        shown("calendars: invalid interval", CalendarRepositoryError::invalidInterval()),
        shown("calendars: selection unresolved", CalendarSelectionResolutionError({})),
        shown("alert action: recovery required", AlertSchedulerActionError::persistenceRecoveryRequired({})),
        shown("alert action: not active", AlertSchedulerActionError::occurrenceIsNotActive()),
        shown("alert action: snooze in the past", AlertSchedulerActionError::snoozeMustBeInTheFuture()),
        shown("desktop: web address",
              DesktopOpenError::webAddressNotOpened(QUrl(QStringLiteral("https://meet.example.com/x")))),
        shown("desktop: calendar application", DesktopOpenError::calendarApplicationNotStarted()),
        shown("recovery: no calendars", CalendarRecoveryError::noCurrentCalendars()),
        shown("composite: duplicate account", CompositeCalendarRepositoryError::duplicateRemoteAccount(QUuid()), true),
        shown("coordinator: reauthentication",
              RemoteCalendarCoordinatorError::reauthenticationRequired(RemoteCalendarProviderKind::google)),
        shown("coordinator: account not found", RemoteCalendarCoordinatorError::accountNotFound(), true),
        shown("sign-in: browser", OAuthError::unableToOpenBrowser(), true),
        shown("sign-in: state mismatch", OAuthError::stateMismatch()),
        shown("sign-in: keyring", OAuthError::keychain(2), true),
        shown("network: timed out", URLSessionError::timedOut(), true),
    };
}

} // namespace

// Every kind of error that can reach a window, the tray menu or the alert, as the user reads it:
// in plain words, never in the program's own names (no type, no case, no "(Kind.case)"), never the
// bare "could not be completed", and saying what to do.
TEST(UserErrorTexts, EveryErrorIsSaidInPlainWordsWithWhatToDo)
{
    // A type or case name: a word with a capital inside it after a small letter (writeFailed,
    // PersistenceStoreError), or a dotted name.
    const QRegularExpression internalName(QStringLiteral("\\b[A-Za-z]*[a-z][A-Z]\\w*|\\w+\\.\\w+\\("));
    // An instruction verb must open the text, or follow ". ", "; ", ": ", ", then ", ", or " or
    // "Please ". For example, "The file could not be saved. Try again." matches through ". Try".
    // The trailing \b rejects "Trying", because the next letter is still a word character.
    const QRegularExpression whatToDo(QStringLiteral(
        "(^|[.;:] |, then |, or |Please )(Try|try|Make sure|Review|Reconnect|Connect|connect|Choose|Check|"
        "Install|Update|Disconnect|Close|Enter|quit|Use|Copy|Refresh)\\b"));
    // Every row runs in one loop with EXPECT rather than ASSERT, so one bad text does not hide the
    // checks on later rows.
    for (const Shown& error : everyErrorShown()) {
        SCOPED_TRACE(error.kind);
        // This is the same conversion the user's text goes through, so the checks apply to exactly
        // what is displayed.
        const QString text = localizedDescription(error.error);
        EXPECT_FALSE(text.isEmpty());
        // Any occurrence of "completed" fails, not only the bare phrase, so wordings such as
        // "could not be completed" are rejected in every form.
        EXPECT_FALSE(text.contains(QStringLiteral("completed"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Something went wrong"))) << text.toStdString();
        // internalName flags words like writeFailed (a small e then a capital F) and dotted calls
        // like Kind.case(. Capitalised words such as Google and acronyms such as SQLite have no
        // small-then-capital pair and pass.
        const QRegularExpressionMatch internal = internalName.match(text);
        // "OAuth" is the protocol's own name, as users meet it in the providers' consoles.
        EXPECT_TRUE(!internal.hasMatch() || internal.captured() == QStringLiteral("OAuth")) << text.toStdString();
        // Rows exempted here still go through the empty, phrase and internal-name checks above.
        if (!error.wordedByDesign)
            EXPECT_TRUE(whatToDo.match(text).hasMatch()) << text.toStdString();
    }
}
