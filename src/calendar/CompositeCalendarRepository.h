#pragma once

#include "calendar/CalendarProviding.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "calendar/CalendarSourceHealthProviding.h"
#include "calendar/RemoteCalendarMapping.h"
#include "platform/CalendarStoreUnavailableError.h"
#include "records/CallAnswer.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarBackend.h"
#include "records/RemoteCalendarBackendProviding.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quorvane {

// The calendar source the rest of the program talks to: the desktop calendar store together
// with the calendars of the connected accounts. A failing source does not fail an operation; it
// becomes that source's health issue while the sources that answered keep working. Likewise a
// desktop calendar that cannot be opened fails alone: the local source's issue names it, and the
// other desktop calendars answer.
//
// Sources are asked strictly one after another, the local source first, then the accounts in
// the order the backend provider hands them out. While every source answers, every call asks
// every source again. While one of them fails, callers ask again soon for its sake; those calls
// ask the failing source and answer for the others from what they last said (their meetings, when
// the caller allows it, and the accounts' calendar lists), until a source announces a change on
// the change stream or its answer grows older than keptAnswerMaximumAge. Every change to the state (the health map, the
// kept answers) happens in one step between waits, so when two calls overlap, the step that runs
// last decides.
class CompositeCalendarRepository final : public CalendarProviding, public CalendarSourceHealthProviding {
public:
    // The name under which the local source's health is shown.
    static QString localSourceDisplayName() { return QStringLiteral("Desktop Calendar"); }

    // How long a source's last answer stands in for it while another source fails, measured
    // by the start of the queried interval (the caller's clock); the connected accounts
    // announce a change at least this often anyway.
    static constexpr std::chrono::seconds keptAnswerMaximumAge{300};

    // What one account contributes to an operation.
    using RemoteCatalog = RemoteCalendarCatalog;

    // One source that failed during an operation.
    struct SourceOperationFailure {
        // Absent for the local source.
        std::optional<QUuid> accountID;
        CalendarSourceHealthIssue issue;
        // The error as the source threw it, to be passed on unchanged.
        std::exception_ptr underlyingError;
        // The desktop calendars that failed alone while the local source answered for the others;
        // empty when the whole source failed.
        QStringList failedCalendarIdentifiers;

        // The failure of a connected account; it asks for a new sign-in exactly when the error
        // is RemoteCalendarCoordinatorError.reauthenticationRequired.
        SourceOperationFailure(const RemoteCalendarAccountMetadata& account, std::exception_ptr error);
        // The failure of the local source.
        explicit SourceOperationFailure(std::exception_ptr localError);
        // The failure of desktop calendars that could not be opened while the others answered;
        // the issue names them.
        static SourceOperationFailure brokenCalendars(const QList<CalendarStoreUnavailableError>& calendars);
    };

    // Whether one source answered (by its health identifier) or failed.
    struct SourceOperationOutcome {
        std::variant<QString, SourceOperationFailure> value;

        static SourceOperationOutcome succeeded(QString healthIdentifier) { return {std::move(healthIdentifier)}; }
        static SourceOperationOutcome failed(SourceOperationFailure failure) { return {std::move(failure)}; }
    };

    struct RemoteCatalogLoad {
        // One per account whose calendar groups were fetched, in backend order.
        QList<RemoteCatalog> catalogs;
        // How many backends were loaded, whether or not their fetch succeeded.
        qsizetype remoteAccountCount = 0;
        // One per backend, in backend order.
        QList<SourceOperationOutcome> outcomes;
        // One per backend whose fetch failed, in backend order.
        QList<SourceOperationFailure> failures;
    };

    CompositeCalendarRepository(std::shared_ptr<CalendarProviding> localProvider,
                                std::shared_ptr<RemoteCalendarBackendProviding> remoteBackends);

    // The local source's access; connected accounts play no part in it.
    QCoro::Task<CalendarAuthorizationState> authorizationState() override;
    // The local source's request, its result or error unchanged; health is not touched.
    QCoro::Task<CalendarAuthorizationState> requestAccess() override;

    // Every recorded issue, local first, then by health identifier. Asks no source.
    QCoro::Task<QList<CalendarSourceHealthIssue>> sourceHealthIssues() override;

    // The calendars of all sources, merged by source and sorted. Without full local access the
    // connected accounts still answer.
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override;

    // Local selections go to the local source; remote ones are resolved against the accounts'
    // catalogs. A selection that cannot be checked now is kept unchanged; one whose source failed
    // just now also stays chosen, so that the meetings are asked of that source and it is named
    // failed while it fails.
    QCoro::Task<CalendarSelectionResolution>
    resolveCalendarSelections(std::optional<QList<CalendarSelectionRecord>> selections) override;

    QCoro::Task<QList<CalendarReconciliationIssue>>
    resolvePersistentIdentities(QList<MeetingIdentity> identities) override;

    // Records of local calendars go to the local source; records of connected accounts follow
    // their calendar through the account and the provider's calendar identifier. Records of an
    // account that cannot be read now are skipped, never reported.
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord> records) override;

    // The occurrences of all requested calendars, local and remote, without repeated identities,
    // in meeting order. Every source is asked.
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                      std::optional<QSet<QString>> calendarIdentifiers) override;
    // The same, naming the sources that failed while others answered, and those that answered
    // from what they last said.
    QCoro::Task<OccurrenceFetch> fetchOccurrences(DateInterval interval,
                                                  std::optional<QSet<QString>> calendarIdentifiers,
                                                  OccurrenceFreshness freshness) override;

    // One stream of the local source's and the accounts' notices, forwarded one for one. It is
    // returned at once; the inputs' streams are requested afterwards.
    QCoro::Task<ChangeStream> changes() override;

    // The machinery shared by the operations above; nothing outside the calendar sources calls it.

    // The backends, refused when two of them serve the same account.
    QCoro::Task<QList<std::shared_ptr<RemoteCalendarBackend>>> loadRemoteBackends();

    // Loads the backends, forgets the issues of accounts no longer handed out, then asks each
    // account for its calendars, one after another. Outcomes are returned, not applied.
    QCoro::Task<RemoteCatalogLoad> loadRemoteCatalogs();

    // Records outcomes in the health map in list order: a failure adds or replaces its source's
    // issue, a success removes it.
    void apply(const QList<SourceOperationOutcome>& outcomes);

    // Removes the remote issues of accounts not in the set; the local issue stays.
    void pruneSourceHealthIssues(const QSet<QUuid>& keepingAccountIDs);

    // Joins the groups of one source and drops repeated calendars, then sorts.
    static QList<CalendarGroup> mergeCalendarGroups(const QList<CalendarGroup>& groups);

    // Strict orders ("a goes before b"); every sort with them is stable.
    static bool areCalendarGroupsInDisplayOrder(const CalendarGroup& a, const CalendarGroup& b);
    static bool areCalendarsInDisplayOrder(const CalendarDescriptor& a, const CalendarDescriptor& b);
    static bool areSourceHealthIssuesInOrder(const CalendarSourceHealthIssue& a, const CalendarSourceHealthIssue& b);

    // The health identifier of an account: "remote:<provider>:<lower-case account UUID>".
    static QString healthIdentifier(const RemoteCalendarAccountMetadata& account);

    struct KeptAnswers;

private:
    // The steps of an occurrence query: each source in turn gives its part, either the answer it
    // gave lately (when the query may take it) or its answer now.
    struct OccurrenceQuery;
    struct QueriedSource;
    using AskForOccurrences = std::function<QCoro::Task<CallAnswer<QList<MeetingOccurrence>>>()>;
    QCoro::Task<void> keptOrFreshAnswer(OccurrenceQuery& query, const QueriedSource& source, AskForOccurrences ask);
    QCoro::Task<void> askLocalSource(OccurrenceQuery& query, std::optional<QSet<QString>> calendars);
    // The local source's answer without the desktop calendars that cannot be opened, each named
    // in `broken`; the failure as it stands when the service itself does not answer or no
    // calendar does.
    QCoro::Task<CallAnswer<QList<MeetingOccurrence>>>
    answerWithoutBrokenCalendars(DateInterval interval, std::optional<QSet<QString>> calendars,
                                 CallAnswer<QList<MeetingOccurrence>> failed,
                                 QList<CalendarStoreUnavailableError>& broken);
    QCoro::Task<void> askAccount(OccurrenceQuery& query, std::shared_ptr<RemoteCalendarBackend> backend,
                                 RemoteCalendarAccountMetadata account,
                                 std::optional<QSet<QString>> providerIdentifiers,
                                 std::optional<QSet<QString>> calendarIdentifiers);
    // The query's answer: its occurrences without repeated identities, in meeting order.
    static OccurrenceFetch fetchOf(OccurrenceQuery query);

    QList<CalendarSourceHealthIssue> sortedSourceHealthIssues() const;
    void removeLocalSourceHealthIssue();

    const std::shared_ptr<CalendarProviding> m_localProvider;
    const std::shared_ptr<RemoteCalendarBackendProviding> m_remoteBackends;
    // Health identifier to issue; at most one issue per source. In memory only.
    QHash<QString, CalendarSourceHealthIssue> m_sourceHealthIssuesByID;
    // The sources' last answers while one of them fails; shared with the change streams handed
    // out, whose notices make them void.
    const std::shared_ptr<KeptAnswers> m_kept;
};

} // namespace quorvane
