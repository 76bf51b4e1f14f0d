#pragma once

#include "alert/AppAlertPresenting.h"
#include "alert/FullScreenAlertAction.h"
#include "app/AppDistribution.h"
#include "app/ListedCalendarGroups.h"
#include "calendar/CalendarReconciliationIssue.h"
#include "calendar/CalendarSourceHealthIssue.h"
#include "platform/PreferenceFileFault.h"
#include "records/CalendarDescriptor.h"
#include "records/CalendarKinds.h"
#include "records/Date.h"
#include "records/ExclusionRecord.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/PersistenceIssue.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarProviderKind.h"
#include "scheduling/AlertBatch.h"
#include "scheduling/AlertSchedulerEvent.h"
#include "scheduling/AppAlertScheduling.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QTimer;

namespace quorvane {

class CalendarProviding;
class CancellationToken;
class DeliveryStore;
class ExclusionStore;
class OAuthAuthorizing;
class OAuthTokenRequesting;
class PreferenceFileHealth;
class PreferenceStoring;
class RemoteCalendarAccountCoordinating;
class SettingsStore;
class SystemLifecycleObservation;
class SystemLifecycleObserving;
class WorkspaceOpening;

// The application model: the one place where the calendar sources, the stores, the alert
// scheduler, the full-screen alert and the connected accounts meet. It holds what the status menu
// and the windows show and carries their requests to the services; it never throws to them:
// every failure ends in the one error line, `lastError`.
//
// Main thread only. Its asynchronous operations suspend at each call to a service, and other
// work of the model may run meanwhile; each step publishes its result when it resumes. Every
// published value signals its own change and `changed()` after each assignment, also when the
// value stays equal; after a store write whose effect is not a published value the model sends
// `changed()` itself, so that the menu and the windows redraw.
// What one operation the user asked for ran into: the error line it set, and the web address that
// did not open when that was the failure. The operation's own answer, so that a failure is told
// as the failure of the command that caused it, never of one that merely ran shortly before.
struct OperationFailure {
    QString text;
    std::optional<QUrl> unopenedAddress;

    friend bool operator==(const OperationFailure&, const OperationFailure&) = default;
};

class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quorvane::CalendarAuthorizationState authorizationState READ authorizationState NOTIFY
                   authorizationStateChanged)
    Q_PROPERTY(QList<quorvane::CalendarGroup> calendarGroups READ calendarGroups NOTIFY calendarGroupsChanged)
    Q_PROPERTY(QList<quorvane::MeetingOccurrence> upcoming READ upcoming NOTIFY upcomingChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QList<quorvane::CalendarReconciliationIssue> calendarReconciliationIssues READ
                   calendarReconciliationIssues NOTIFY calendarReconciliationIssuesChanged)
    Q_PROPERTY(QList<quorvane::CalendarSourceHealthIssue> calendarSourceHealthIssues READ calendarSourceHealthIssues
                   NOTIFY calendarSourceHealthIssuesChanged)
    Q_PROPERTY(
        QList<quorvane::RemoteCalendarAccountMetadata> remoteAccounts READ remoteAccounts NOTIFY remoteAccountsChanged)
    Q_PROPERTY(QSet<QUuid> usableRemoteAccountIDs READ usableRemoteAccountIDs NOTIFY usableRemoteAccountIDsChanged)
    Q_PROPERTY(std::optional<quorvane::RemoteCalendarProviderKind> isConnectingRemoteProvider READ
                   isConnectingRemoteProvider NOTIFY isConnectingRemoteProviderChanged)
    Q_PROPERTY(bool isMutatingRemoteAccounts READ isMutatingRemoteAccounts NOTIFY isMutatingRemoteAccountsChanged)
    Q_PROPERTY(bool hasUsableCalendarSource READ hasUsableCalendarSource NOTIFY hasUsableCalendarSourceChanged)

public:
    // The user default that records a finished onboarding (absent reads as not finished).
    static inline const QString onboardingCompleteKey = QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2");

    // Everything the model works with, built once by the composition root. The account
    // coordinator, the browser sign-in and the token client may be missing (a build without
    // direct calendar connections).
    struct Services {
        AppDistribution distribution = AppDistribution::direct;
        std::shared_ptr<PreferenceStoring> defaults;
        std::shared_ptr<CalendarProviding> repository;
        std::shared_ptr<SettingsStore> settingsStore;
        std::shared_ptr<ExclusionStore> exclusionStore;
        std::shared_ptr<DeliveryStore> deliveryStore;
        std::shared_ptr<AppAlertScheduling> scheduler;
        std::shared_ptr<AppAlertPresenting> alertController;
        std::shared_ptr<RemoteCalendarAccountCoordinating> remoteAccountCoordinator;
        std::shared_ptr<OAuthAuthorizing> oauthAuthorizer;
        std::shared_ptr<OAuthTokenRequesting> oauthTokenClient;
        std::shared_ptr<SystemLifecycleObserving> lifecycle;
        std::shared_ptr<WorkspaceOpening> workspace;
        // The model's clock: snooze dates and the test alert. The composition root passes the
        // alert timer service's clock, so that the model and the scheduler agree on now.
        std::function<Date()> now;
        // The wall clock, for the creation date of an exclusion the user adds.
        std::function<Date()> systemClock;
        // How long the start waits before it tries again while another program holds the
        // preferences locked.
        std::chrono::milliseconds busyRetryInterval{5000};
        // How the preferences file has answered lately; missing where the preferences are no file.
        std::shared_ptr<PreferenceFileHealth> fileHealth;
    };

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // --- Published state ---------------------------------------------------------------------
    CalendarAuthorizationState authorizationState() const { return m_authorizationState; }
    QList<CalendarGroup> calendarGroups() const { return m_calendarGroups; }
    QList<MeetingOccurrence> upcoming() const { return m_upcoming; }
    // Whether a scheduler pass has told the upcoming meetings since the alerts last stopped: an
    // empty list means no meeting only then.
    bool isUpcomingKnown() const { return m_upcomingKnown; }
    bool isRefreshing() const { return m_isRefreshing; }
    std::optional<QString> lastError() const { return m_lastError; }
    // Whether the error line is the failure of a request that is told where the request was made
    // (the tray menu, the alert, a sheet): the windows' pages, which did not make it, leave it
    // out. A new line, even of the same text, is the pages' again.
    bool isLastErrorToldWhereAsked() const { return m_lastErrorToldWhereAsked; }
    // Marks the error line, while it says `text`, as told where its request was made.
    void tellLastErrorWhereAsked(const QString& text);
    // The line said for a condition of the preferences file (a change it refused, what alerts
    // wait for), for as long as what it told of lasts, even while a later line stands in the
    // error line (the trouble told once it has lasted).
    std::optional<QString> standingStoredDataFaultLine() const;
    // The web address the error line says did not open, while it says so.
    std::optional<QUrl> unopenedAddress() const;
    QList<CalendarReconciliationIssue> calendarReconciliationIssues() const { return m_calendarReconciliationIssues; }
    QList<CalendarSourceHealthIssue> calendarSourceHealthIssues() const { return m_calendarSourceHealthIssues; }
    QList<RemoteCalendarAccountMetadata> remoteAccounts() const { return m_remoteAccounts; }
    QSet<QUuid> usableRemoteAccountIDs() const { return m_usableRemoteAccountIDs; }
    std::optional<RemoteCalendarProviderKind> isConnectingRemoteProvider() const
    {
        return m_isConnectingRemoteProvider;
    }
    bool isMutatingRemoteAccounts() const { return m_isMutatingRemoteAccounts; }
    bool hasUsableCalendarSource() const { return m_hasUsableCalendarSource; }
    // False while the connected accounts last asked for met another program's lock: the accounts
    // shown are those read before, and a source may be usable that the usable-source rule does
    // not know of yet.
    bool areRemoteAccountsRead() const { return !m_remoteAccountsUnread; }
    // Whether a calendar source is usable is known: the connected accounts have been read, and
    // those last asked for were not kept from being read by a lock.
    bool isUsableCalendarSourceKnown() const { return m_remoteAccountsReadOnce && !m_remoteAccountsUnread; }

    AppDistribution distribution() const { return m_services.distribution; }
    // The alert on screen is the test alert.
    bool isShowingTestAlert() const { return m_isShowingTestAlert; }
    // The onboarding flag, read afresh. While the file does not answer: finished when it was last
    // read so, otherwise nothing, so that nothing is decided from a flag not read; a flag in
    // preferences that cannot be read counts as it was last read, as not set if never.
    std::optional<bool> onboardingCompletion() const;
    // The same with a flag not read yet counting as not set, for what only waits for it (the
    // scheduler's start). What the user is shown asks onboardingCompletion().
    bool hasCompletedOnboarding() const;
    // The saved calendar selection (absent: every calendar); settings that cannot be read count
    // as never chosen.
    std::optional<QList<CalendarSelectionRecord>> savedCalendarSelection() const;
    // False while the settings have not been read because another program holds the
    // preferences locked: the saved selection is then not the user's.
    bool isSavedCalendarSelectionKnown() const;
    // The same after reading the settings again when a lock kept them from being read.
    bool readSavedCalendarSelectionAgain();
    // False after the last reload of the calendar list failed: the groups were emptied for the
    // failure, not because the calendars went away.
    bool isCalendarListRead() const { return !m_calendarListFailed; }
    // The Calendars page's "Dismiss": clears the error line, changes nothing else.
    void dismissLastError() { setLastError(std::nullopt); }

    // --- Derived views -----------------------------------------------------------------------
    // The issues about the saved calendar selection, in order.
    QList<CalendarReconciliationIssue> calendarSelectionIssues() const;
    // The issues about stored exclusions, deliveries, snoozes and bare identities, in order.
    QList<CalendarReconciliationIssue> persistenceReconciliationIssues() const;
    // One entry per store whose stored data cannot be read: settings, exclusions, delivery. A
    // store that found the preferences only busy (locked by another program) is no such entry:
    // there is nothing for the user to recover.
    QList<PersistenceIssue> unreadableStoredDataComponents() const;
    // The stored exclusions, deliveries and snoozes as reconciliation records, built afresh.
    QList<CalendarReconciliationRecord> storedReconciliationRecords() const;
    // The calendars of the published groups, group after group.
    QList<CalendarDescriptor> currentCalendars() const;

    // --- Shared rules ------------------------------------------------------------------------
    void updateHasUsableCalendarSource();
    void stopAlerts();
    // Stops and clears the alerts and shows the pause text when any store is unreadable.
    bool pauseIfStoredDataUnreadable();
    // Reads again what found the preferences busy and answers the onboarding flag once all of
    // it has been read: the stores, the flag and the connected accounts. Nothing while any of it
    // is busy. Alerts that run go on then and the alert on screen stays; when none run yet, says
    // why they wait and arms the next try of the start.
    std::optional<bool> onboardingCompletionOnceStoredDataReads();
    // The same, answering only whether it waits.
    bool waitWhileStoredDataIsBusy();
    // Reads again what found the preferences busy, the stores and the onboarding flag, and
    // answers the flag once all of it has been read and the list of connected accounts last
    // asked for was read too; nothing otherwise. Arms nothing.
    std::optional<bool> onboardingCompletionOfReadStoredData();
    // The same, answering only whether any of it is still busy.
    bool storedDataIsBusy();
    // Arms the next try of the start while stored data is busy.
    void retryWhileStoredDataIsBusy();
    static QCoro::Task<void> retryStartAfterBusyStoredData(QPointer<AppModel> model);
    // The error line while alerts wait for stored data the file does not give (another program
    // holds it locked, or reading it fails); it says why once that has lasted.
    QString waitingForStoredDataText() const;
    // Sets the error line for a condition of the preferences file met by a read or a write, which
    // goes when that use gets through again.
    void setStoredDataFaultLine(const QString& text, PreferenceFileUse use = PreferenceFileUse::reading);
    void forgetStoredDataFaultLine();
    // The error line for a failure; one that comes from the preferences file goes with it. Any
    // other failure, of the stores too (identity migrations that disagree), stays until the
    // model takes it back itself. The first answers the line.
    QString reportFailure(const std::exception_ptr& error);
    void reportFailure(const QString& text, const std::exception_ptr& error);
    // Empties the upcoming list, which no pass has told since.
    void forgetUpcoming();
    // A step of a reload failed (the accounts, the calendar list, the scheduler's pass): the
    // error line says so, as `reportFailure` does where the failure is given, and a refresh of
    // the user's that runs meanwhile answers it.
    void setReloadFailure(const QString& text);
    void setReloadFailure(const QString& text, const std::exception_ptr& error);
    void followPreferenceFileHealth();
    // Tries at once the writes and the start that wait on the file.
    void tryWhatWaitsOnTheFile();
    // Tells a trouble of the file that has lasted, with its reason, for as long as it lasts.
    void tellLastingFileTrouble();
    // Asks the file now and then whether it takes writes again, while it refuses them.
    void followWriteTrouble();
    QList<CalendarReconciliationIssue>
    expandPersistentIdentityIssues(const QList<CalendarReconciliationIssue>& issues) const;
    QList<CalendarReconciliationIssue> expandPersistentIdentityIssue(const CalendarReconciliationIssue& issue) const;
    static QList<CalendarReconciliationIssue>
    uniqueReconciliationIssues(const QList<CalendarReconciliationIssue>& issues);

    // --- Start-up and calendar sources -------------------------------------------------------
    // Once per process; a second call, even while the first runs, does nothing.
    QCoro::Task<void> start();
    QCoro::Task<void> reload();
    // The user's refresh: answers the failure of a reload step or of the scheduler's pass that
    // came while it ran (a reload running alongside is the same reload), nothing otherwise.
    QCoro::Task<std::optional<OperationFailure>> refresh();
    QCoro::Task<void> reloadRemoteAccounts();
    // True when the calendar list, the selection and the issues were reloaded.
    QCoro::Task<bool> reloadCalendars(bool migratingSelection);
    QCoro::Task<void> startSchedulingIfReady();
    QCoro::Task<void> requestCalendarAccess();
    QCoro::Task<void> refreshCalendarSourceHealth();
    // The desktop's online-accounts settings, where the desktop has them; otherwise the error
    // line says what the user can do instead.
    QCoro::Task<void> openCalendarPrivacySettings();

    // --- Opening links and programs ----------------------------------------------------------
    // Each answers whether it opened, once the desktop's launcher has said so; what did not open
    // becomes the error line, naming it, and a web address that opens ends the line of one that
    // did not (its cause has passed). Hands a web address to the browser; any other address is
    // refused.
    QCoro::Task<bool> openWebAddress(QUrl address);
    // The same, answering what did not open.
    QCoro::Task<std::optional<OperationFailure>> openWebAddressAnswering(QUrl address);
    QCoro::Task<bool> openCalendarApplication();
    // The status menu's "Check for Updates…": the update page of the information dictionary;
    // nothing when it names none. Answers the page that did not open.
    QCoro::Task<std::optional<OperationFailure>> openUpdatePage(QVariantMap infoDictionary);

    // --- Scheduler events and alerts ---------------------------------------------------------
    void handleSchedulerEvent(const AlertSchedulerEvent& event);
    void syncPresentedAlerts(const QList<AlertBatch>& batches);
    bool presentActiveAlerts();
    QCoro::Task<void> handleAlertAction(FullScreenAlertAction action);
    // Each answers what it failed at, as the error line says it; nothing when it went through.
    QCoro::Task<std::optional<OperationFailure>> join(MeetingOccurrence occurrence);
    // What joining came to: whether the meeting's link opened (a meeting without one counts as
    // opened), and the failure met: the link, or the scheduler's refusal to acknowledge it.
    struct JoinOutcome {
        bool opened = true;
        std::optional<OperationFailure> failure;
    };
    QCoro::Task<JoinOutcome> joinMeeting(MeetingOccurrence occurrence);
    QCoro::Task<std::optional<OperationFailure>> exclude(MeetingOccurrence occurrence, ExclusionScope scope);
    QCoro::Task<void> removeExclusion(QUuid id);
    bool showTestAlert();
    void handleTestAlertAction(const FullScreenAlertAction& action);
    // False when the meeting's link did not open (the error line names it); a meeting without a
    // link opens nothing and counts as opened.
    QCoro::Task<bool> openMeetingURL(MeetingOccurrence occurrence);
    // Registers the six lifecycle observers; called once by the composition root.
    void installLifecycleObservers();
    // The test alert's meeting, starting two minutes after `now`.
    static MeetingOccurrence testAlertMeeting(Date now);

    // --- Settings and stored-data recovery ---------------------------------------------------
    QCoro::Task<void> resetUnreadableStoredData(PersistenceComponent component);
    // Absent arguments keep the stored values. The selection: absent keeps it; present and
    // holding nothing selects every calendar; present and holding a list stores that list.
    // Answers why the change was not saved, as the error line says it, or nothing once it was.
    QCoro::Task<std::optional<QString>>
    updateSettings(std::optional<double> alertLeadTimeMinutes, std::optional<EligibilityMode> eligibilityMode,
                   std::optional<std::optional<QList<CalendarSelectionRecord>>> selectedCalendars);
    QCoro::Task<void> setCalendar(QString calendarIdentifier, bool enabled);
    bool isCalendarEnabled(const QString& calendarIdentifier) const;
    // True when nothing was to be done or the recovery succeeded.
    QCoro::Task<bool> discardIncompatibleCalendarData();

    // --- Connected accounts and onboarding ---------------------------------------------------
    QCoro::Task<std::optional<QString>> oauthClientID(RemoteCalendarProviderKind provider);
    // True when the account is connected and the calendar list was reloaded. The sign-in sheet
    // keeps the token and cancels it when the user gives up.
    QCoro::Task<bool> connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                            CancellationToken cancellation);
    QCoro::Task<void> removeRemoteAccount(QUuid id);
    QCoro::Task<bool> completeOnboarding(QSet<QString> selectedCalendarIdentifiers);
    static QHash<QString, QList<CalendarDescriptor>> calendarsByIdentifier(const QList<CalendarDescriptor>& calendars);
    static QSet<QString> unresolvedCalendarIdentifiers(const QSet<QString>& identifiers,
                                                       const QHash<QString, QList<CalendarDescriptor>>& calendars);

Q_SIGNALS:
    // Any published value changed, or stored data that the views show was written.
    void changed();
    // Stored data that another program held locked has been read, all of it (the stores, the
    // onboarding flag and the connected accounts), and the start has run again: what waited for
    // it (whether onboarding is needed) can be decided now. Never sent while any of it is busy.
    void storedDataRead();
    void authorizationStateChanged();
    void calendarGroupsChanged();
    void upcomingChanged();
    void isRefreshingChanged();
    void lastErrorChanged();
    void calendarReconciliationIssuesChanged();
    void calendarSourceHealthIssuesChanged();
    void remoteAccountsChanged();
    void usableRemoteAccountIDsChanged();
    void isConnectingRemoteProviderChanged();
    void isMutatingRemoteAccountsChanged();
    void hasUsableCalendarSourceChanged();

private:
    void setAuthorizationState(CalendarAuthorizationState value);
    void setCalendarGroups(QList<CalendarGroup> value);
    void setUpcoming(QList<MeetingOccurrence> value);
    void setIsRefreshing(bool value);
    void setLastError(std::optional<QString> value);
    void setCalendarReconciliationIssues(QList<CalendarReconciliationIssue> value);
    void setCalendarSourceHealthIssues(QList<CalendarSourceHealthIssue> value);
    void setRemoteAccounts(QList<RemoteCalendarAccountMetadata> value);
    void setUsableRemoteAccountIDs(QSet<QUuid> value);
    void setIsConnectingRemoteProvider(std::optional<RemoteCalendarProviderKind> value);
    void setIsMutatingRemoteAccounts(bool value);
    void setHasUsableCalendarSource(bool value);
    // Sends `changed()` after a store write whose effect is not a published value.
    void announceChange();

    // Steps 2 to 5 of the start-up, shared by start() and reload().
    QCoro::Task<void> runStartSequence();
    // Publishes the calendar access and applies the usable-source rule; without a usable source
    // the alerts stop. Answers whether a source is usable.
    bool applyAuthorization(CalendarAuthorizationState state);
    // The calendar list with the selection migrated, then the scheduler when everything is ready.
    QCoro::Task<void> reloadCalendarsAndStartIfReady();
    // Shows the calendars listed, with those of a wholly failing source as last listed; true
    // unless the model is gone.
    QCoro::Task<bool> showListedCalendars(QList<CalendarGroup> listed);
    // `sourcesFailed`: the sources did not answer, and the line goes once a pass reads them.
    // `listed`: the calendars listed before the step that failed, which stay shown.
    QCoro::Task<bool> failCalendarReload(QString description, bool sourcesFailed = false,
                                         std::optional<QList<CalendarGroup>> listed = std::nullopt);
    // A step of the account reload failed: no account counts as usable, and the error line says
    // which step failed and why.
    void failRemoteAccountReload(const QString& failedStep, const std::exception_ptr& error);
    // Whether a failed read of the accounts found the preferences only locked by another program.
    bool isBusyPreferenceRead(const std::exception_ptr& error) const;
    // The accounts shown stay those read before; the start is tried again until the list reads.
    void waitForRemoteAccounts();
    void noteRemoteAccountsRead();
    // The stores and the onboarding flag read again; the flag once all of them read.
    std::optional<bool> readPreferencesAgain();
    // Whether the stores themselves, read again, are still busy.
    bool storesAreBusy();
    // The settings read again when a lock kept them from being read; while they still cannot be,
    // the error line asks to try again and the answer is false.
    bool settingsAreRead();
    // The scheduler's pass asked for by the model. A pass decides from the stores (what to offer
    // again of the previous run's alerts among them), so it never runs over stores a lock kept
    // from being read: it waits for them as the start does.
    QCoro::Task<void> refreshScheduling();
    // Saves the settings with the given selection, every other field as stored: the user's own
    // choice, refused when the file cannot take it. The program's own writes of the selection go
    // through StoredCalendarSelection.
    void saveSelection(std::optional<QList<CalendarSelectionRecord>> selection);
    QList<CalendarSelectionRecord> currentCalendarSelectionRecords() const;
    void handleSchedulerFailure(const AlertSchedulerFailure& failure);
    AppAlertPresenting::ActionHandler realAlertActionHandler();
    // Answers why the snooze was refused, as the error line says it; nothing once it was made.
    QCoro::Task<std::optional<QString>> snooze(QList<MeetingIdentity> identities, FullScreenAlertSnooze option);
    QCoro::Task<void> dismissMeetings(QList<MeetingIdentity> identities);
    // Nothing once added; the failure otherwise.
    std::optional<OperationFailure> addExclusionToStore(const MeetingOccurrence& occurrence, ExclusionScope scope);
    QCoro::Task<bool> finishConnection(RemoteCalendarProviderKind provider);
    // Puts "every calendar" back over the list made explicit for the connection, if any.
    bool failConnection(const std::optional<QList<CalendarSelectionRecord>>& madeExplicit,
                        const std::exception_ptr& error);
    // While every calendar is selected, writes the calendars shown as the explicit selection and
    // hands that list back; answers the write's failure, if any.
    std::exception_ptr
    makeSelectionExplicitBeforeConnecting(std::optional<QList<CalendarSelectionRecord>>& madeExplicit);
    // Removes the account's calendars from a stored selection; false (with the error said) when
    // the pruned selection cannot be saved for another reason than the file's passing trouble.
    bool pruneSelectionOfRemovedAccount(QUuid id);
    // Saves the chosen calendars, in identifier order, and sets the onboarding flag; false (with
    // the error said) when either write fails.
    bool saveOnboardingChoice(const QSet<QString>& chosenIdentifiers,
                              const QHash<QString, QList<CalendarDescriptor>>& calendars);
    // The issues about the calendar selection go; the others stay in order.
    void dropCalendarSelectionIssues();

    static QCoro::Task<void> refreshAfterFailure(QPointer<AppModel> model, bool coordinatorFailed);
    void forgetCalendarReadFailureLine();
    static QCoro::Task<void> followRefreshSuccess(QPointer<AppModel> model);
    static QCoro::Task<void> runAlertAction(QPointer<AppModel> model, FullScreenAlertAction action);
    static QCoro::Task<void> refreshOnLifecycleEvent(QPointer<AppModel> model, bool clearingPresentationRetry);

    Services m_services;

    CalendarAuthorizationState m_authorizationState = CalendarAuthorizationState::notDetermined;
    QList<CalendarGroup> m_calendarGroups;
    QList<MeetingOccurrence> m_upcoming;
    bool m_isRefreshing = false;
    std::optional<QString> m_lastError;
    bool m_lastErrorToldWhereAsked = false;
    std::optional<QUrl> m_unopenedAddress;
    // Failures of reload steps so far, and the line of the last one: a refresh answers those
    // that came while it ran.
    quint64 m_reloadFailures = 0;
    QString m_lastReloadFailure;
    // The line of the last failed reading of the calendars or their meetings, by a pass or a
    // reload: a pass that reads them again takes it away, wherever it is shown.
    std::optional<QString> m_calendarReadFailureLine;
    QList<CalendarReconciliationIssue> m_calendarReconciliationIssues;
    QList<CalendarSourceHealthIssue> m_calendarSourceHealthIssues;
    QList<RemoteCalendarAccountMetadata> m_remoteAccounts;
    QSet<QUuid> m_usableRemoteAccountIDs;
    std::optional<RemoteCalendarProviderKind> m_isConnectingRemoteProvider;
    bool m_isMutatingRemoteAccounts = false;
    bool m_hasUsableCalendarSource = false;

    std::vector<std::unique_ptr<SystemLifecycleObservation>> m_lifecycleObservers;
    bool m_started = false;
    bool m_isShowingTestAlert = false;
    // The model started the scheduler and has not stopped it since.
    bool m_schedulerStarted = false;
    // Runs the start again while stored data is busy.
    QTimer* m_busyStoredDataRetry = nullptr;
    // The error line last set for a condition of the preferences file, cleared with it, and the
    // use of the file it was met by.
    std::optional<QString> m_storedDataFaultLine;
    PreferenceFileUse m_storedDataFaultUse = PreferenceFileUse::reading;
    // The line that tells a trouble of the file that has lasted, while it lasts.
    std::optional<QString> m_lastingFileLine;
    // Writes that change nothing stored, while the file refuses writes.
    QTimer* m_writeProbe = nullptr;
    // A scheduler pass has told the upcoming meetings since the alerts last stopped.
    bool m_upcomingKnown = false;
    // The last reload of the connected accounts found the preferences locked: the accounts shown
    // are those read before, and whether a source is usable is not known yet.
    bool m_remoteAccountsUnread = false;
    // The last reload of the calendar list failed.
    bool m_calendarListFailed = false;
    // The calendars shown, with those of a wholly failing source as it last listed them.
    ListedCalendarGroups m_listedGroups;
    // A reload of the connected accounts has ended other than in a lock.
    bool m_remoteAccountsReadOnce = false;
    // The onboarding flag as last read or written: whether it said the setup was finished.
    mutable bool m_onboardingFinishedRead = false;
};

} // namespace quorvane
