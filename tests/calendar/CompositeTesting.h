/*
 * Helpers for tests of the composite calendar repository. Tasks run to completion through runTask,
 * and failureOf or settle turn an outcome into something a test can compare, with the PrintTo
 * overloads making gtest show texts and errors readably. Dates are small offsets from one fixed
 * instant, and the account, calendar and meeting builders fill every other field with fixed
 * values. CompositeFixture builds the repository over a fake local provider and a fake account
 * provider, and both write to one shared call log.
 */
#pragma once

#include "calendar/CalendarRepositoryError.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "calendar/CompositeCalendarRepository.h"
#include "calendar/CompositeCalendarRepositoryError.h"
#include "records/RemoteCalendarCoordinatorError.h"
#include "records/RemoteCalendarIdentityNamespace.h"
#include "support/FakeCalendarSources.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

// Texts in failure output as text. QString lives in the global namespace, where argument
// lookup finds this.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvane {

// Puts every field in one brace pair, so a failed comparison of issue lists shows each issue
// whole.
inline void PrintTo(const CalendarSourceHealthIssue& issue, std::ostream* out)
{
    *out << "{" << issue.id().toStdString() << ", \"" << issue.displayName.toStdString() << "\", \""
         << issue.message.toStdString() << "\", reauth " << issue.requiresReauthentication << "}";
}

// Errors print their debug description, which carries more than the user-facing message.
inline void PrintTo(const CalendarRepositoryError& error, std::ostream* out)
{
    *out << error.debugDescription().toStdString();
}

inline void PrintTo(const CompositeCalendarRepositoryError& error, std::ostream* out)
{
    *out << error.debugDescription().toStdString();
}

inline void PrintTo(const RemoteCalendarCoordinatorError& error, std::ostream* out)
{
    *out << error.debugDescription().toStdString();
}

namespace testing {

// A failure of one source with words of its own, as a provider or the desktop store would give.
class SourceError : public Error {
public:
    // Holds a single text, which serves as the message and, wrapped, as the debug description.
    explicit SourceError(QString text) : m_text(std::move(text)) {}
    QString message() const override { return m_text; }
    QString debugDescription() const override { return QStringLiteral("SourceError(") + m_text + QLatin1Char(')'); }
    // Equality by text alone lets an expectation compare the optional that failureOf returns with
    // an expected SourceError.
    bool operator==(const SourceError& other) const { return m_text == other.m_text; }

private:
    QString m_text;
};

// Wraps a value in an exception pointer, the form the fakes' error fields hold.
template<class E>
std::exception_ptr errorPointer(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// The error of type E that the task fails with; nothing when it succeeds. Any other error fails
// the test.
template<class E, class T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    // An error the task fails with comes out of runTask as an exception, which the catches below
    // sort by type.
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        // An error of another type derived from std::exception fails the test but still yields
        // nothing, as success does; a thrown type not derived from std::exception propagates to
        // the caller.
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
    return std::nullopt;
}

// How a task ended: its value, or the debug description of the error it failed with.
template<class T>
struct Settled {
    std::optional<T> value;
    QString error;
};

template<class T>
Settled<T> settle(QCoro::Task<T> task)
{
    // When the task succeeds, value is set and error stays an empty string; errors not derived
    // from Error propagate instead of being recorded.
    Settled<T> settled;
    try {
        settled.value = runTask(std::move(task));
    } catch (const Error& error) {
        settled.error = error.debugDescription();
    }
    return settled;
}

// For example, at(60) is Date(800'000'060.0), so tests can write times as small numbers of
// seconds.
inline constexpr Date at(double seconds)
{
    return Date(800'000'000.0 + seconds);
}

inline DateInterval window(double fromSeconds, double toSeconds)
{
    // window(0, 3600) runs from at(0) to at(3600).
    return DateInterval{at(fromSeconds), at(toSeconds)};
}

inline RemoteCalendarAccountMetadata account(RemoteCalendarProviderKind provider, const char* uuid,
                                             const QString& providerAccountIdentifier,
                                             std::optional<QString> emailAddress = std::nullopt,
                                             std::optional<QString> displayName = std::nullopt)
{
    // The uuid text goes through QUuid::fromString, so a malformed one gives a null uuid. The
    // fixed creation date is earlier than at(x) for any x above -100,000,000.
    return RemoteCalendarAccountMetadata(QUuid::fromString(QLatin1String(uuid)), provider, providerAccountIdentifier,
                                         std::nullopt, std::move(displayName), std::move(emailAddress), std::nullopt,
                                         Date(700'000'000.0));
}

inline RemoteCalendarAccountMetadata googleAccount()
{
    // A fixed identity, so healthInShort can recognise this account's issue by its health
    // identifier.
    return account(RemoteCalendarProviderKind::google, "5D0F3A1E-8B2C-4E7F-9A6D-1C2B3A4D5E6F", QStringLiteral("g-user"),
                   QStringLiteral("ada@example.com"));
}

inline RemoteCalendarAccountMetadata microsoftAccount()
{
    return account(RemoteCalendarProviderKind::microsoft, "0B7C2D4E-1F3A-4B5C-8D9E-AF0123456789",
                   QStringLiteral("m-user"), QStringLiteral("grace@example.org"));
}

inline RemoteCalendarDescriptor remoteCalendar(const QString& identifier, const QString& title)
{
    return RemoteCalendarDescriptor(identifier, title, QStringLiteral("#3366FF"), false, true);
}

inline RemoteMeetingOccurrence remoteMeeting(const RemoteCalendarDescriptor& calendar, const QString& series,
                                             double start, double end, const QString& title = QStringLiteral("Sync"))
{
    return RemoteMeetingOccurrence(QStringLiteral("owner"), QStringLiteral("Work"), calendar, series, std::nullopt,
                                   title, at(start), at(end), false, false, MeetingParticipationStatus::accepted, true,
                                   std::nullopt, false, std::nullopt);
}

inline CalendarDescriptor localCalendar(const QString& identifier, const QString& title,
                                        const QString& sourceIdentifier = QStringLiteral("local-source"),
                                        const QString& sourceTitle = QStringLiteral("On This Computer"))
{
    return CalendarDescriptor(identifier, title, sourceIdentifier, sourceTitle, CalendarSourceKind::local, std::nullopt,
                              false, true);
}

inline CalendarGroup groupOf(const QList<CalendarDescriptor>& calendars)
{
    // Takes the source from the first calendar, so the list must hold at least one; the others are
    // assumed to share that source.
    const CalendarDescriptor& first = calendars.first();
    return CalendarGroup(first.sourceIdentifier, first.sourceTitle, first.sourceKind, calendars);
}

inline MeetingOccurrence localMeeting(const CalendarDescriptor& calendar, const QString& series, double start,
                                      double end)
{
    // The occurrence's start serves for both dates in the identity, and the calendar's fingerprint
    // is part of it.
    MeetingIdentity identity(calendar.sourceIdentifier, calendar.identifier, series, at(start), at(start),
                             calendar.fingerprint(), true);
    return MeetingOccurrence(identity, QStringLiteral("Local"), at(start), at(end), false, false,
                             MeetingParticipationStatus::accepted, true, std::nullopt, false, calendar, std::nullopt);
}

// The composite over one fake local source and a fake account provider, all logging into one log.
struct CompositeFixture {
    // One log shared by every fake, so the order of calls across local and remote sources can be
    // checked.
    std::shared_ptr<SourceCallLog> log = std::make_shared<SourceCallLog>();
    std::shared_ptr<FakeLocalCalendarProvider> local = std::make_shared<FakeLocalCalendarProvider>(log);
    std::shared_ptr<FakeRemoteCalendarBackendProvider> accounts =
        std::make_shared<FakeRemoteCalendarBackendProvider>(log);
    // Declared after the providers so that they are already built when it is constructed.
    CompositeCalendarRepository composite{local, accounts};

    std::shared_ptr<FakeRemoteCalendarBackend> addAccount(const RemoteCalendarAccountMetadata& metadata)
    {
        // The new backend writes to the same log, and the caller gets it back to set its errors.
        auto backend = std::make_shared<FakeRemoteCalendarBackend>(metadata, log);
        accounts->backendList.append(backend);
        return backend;
    }

    QList<CalendarSourceHealthIssue> health() { return runTask(composite.sourceHealthIssues()); }

    QStringList healthIdentifiers()
    {
        QStringList identifiers;
        for (const auto& issue : health())
            identifiers.append(issue.id());
        return identifiers;
    }

    // Leaves an issue for every source by a calendar-list call in which all of them fail.
    void recordFailureOfEverySource()
    {
        // The local error, each backend's error and the local authorization state are saved first
        // and restored after the call, so only the recorded issues remain.
        const auto saved = local->groupsError;
        local->groupsError = errorPointer(SourceError(QStringLiteral("earlier local failure")));
        QList<std::pair<std::shared_ptr<FakeRemoteCalendarBackend>, std::exception_ptr>> backends;
        for (const auto& backend : accounts->backendList) {
            // The list holds a base type; the cast is sound only while every backend was added
            // through addAccount.
            auto fake = std::static_pointer_cast<FakeRemoteCalendarBackend>(backend);
            backends.append({fake, fake->groupsError});
            fake->groupsError = errorPointer(SourceError(QStringLiteral("earlier account failure")));
        }
        const auto state = local->state;
        local->state = CalendarAuthorizationState::fullAccess;
        // The call must fail with SourceError; any other error fails the test, and the result
        // itself is discarded.
        failureOf<SourceError>(composite.calendarGroups());
        local->state = state;
        local->groupsError = saved;
        for (const auto& [backend, error] : backends)
            backend->groupsError = error;
        // Clearing the log leaves later assertions to see only calls made after this set-up.
        log->calls.clear();
    }
};

// The health report in short: "local", "google", "microsoft" for the fixture's sources, in
// report order; any other issue by its identifier.
inline QStringList healthInShort(CompositeFixture& f)
{
    QStringList names;
    for (const auto& issue : f.health()) {
        // For example, a report holding the google issue and then one with id "x" gives ["google",
        // "x"].
        if (issue.id() == CompositeCalendarRepository::healthIdentifier(googleAccount()))
            names.append(QStringLiteral("google"));
        else if (issue.id() == CompositeCalendarRepository::healthIdentifier(microsoftAccount()))
            names.append(QStringLiteral("microsoft"));
        else
            names.append(issue.id());
    }
    return names;
}

inline QString namespacedCalendar(const RemoteCalendarAccountMetadata& account, const QString& providerIdentifier)
{
    return RemoteCalendarIdentityNamespace::calendarIdentifier(account, providerIdentifier);
}

} // namespace testing
} // namespace quorvane
