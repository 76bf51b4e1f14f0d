/*
 * Adapts AppModel to the CalendarSetupModel interface that the setup views use. The constructor
 * ties three of the model's notifications to the interface's signals of the same names, so views
 * learn of model changes without holding the model. Every query and action is then answered by the
 * held model, except informationDictionary, which reads the dictionary kept beside the program.
 * Asynchronous actions either await the model's task inside a coroutine of their own or return the
 * model's task unchanged; in both cases the model does the work and sets the error line.
 */
#include "app/AppModelCalendarSetup.h"

#include "app/AppModel.h"
#include "platform/InformationDictionary.h"

namespace quorvane {

// The model is taken by reference and never owned, so it has to outlive this adapter; the parent
// only sets Qt ownership of the adapter.
AppModelCalendarSetup::AppModelCalendarSetup(AppModel& model, QObject* parent)
    : CalendarSetupModel(parent), m_model(model)
{
    // These are signal-to-signal connections: each emission by the model is re-emitted by this
    // object with the same arguments. Qt drops them when either object is destroyed. No other
    // model signal reaches the views.
    connect(&model, &AppModel::changed, this, &CalendarSetupModel::changed);
    connect(&model, &AppModel::authorizationStateChanged, this, &CalendarSetupModel::authorizationStateChanged);
    connect(&model, &AppModel::hasUsableCalendarSourceChanged, this,
            &CalendarSetupModel::hasUsableCalendarSourceChanged);
}

CalendarAuthorizationState AppModelCalendarSetup::authorizationState() const
{
    return m_model.authorizationState();
}
QList<RemoteCalendarAccountMetadata> AppModelCalendarSetup::remoteAccounts() const
{
    return m_model.remoteAccounts();
}
QSet<QUuid> AppModelCalendarSetup::usableRemoteAccountIDs() const
{
    return m_model.usableRemoteAccountIDs();
}
std::optional<RemoteCalendarProviderKind> AppModelCalendarSetup::isConnectingRemoteProvider() const
{
    return m_model.isConnectingRemoteProvider();
}
bool AppModelCalendarSetup::isMutatingRemoteAccounts() const
{
    return m_model.isMutatingRemoteAccounts();
}
std::optional<QString> AppModelCalendarSetup::lastError() const
{
    return m_model.lastError();
}

bool AppModelCalendarSetup::isLastErrorToldWhereAsked() const
{
    return m_model.isLastErrorToldWhereAsked();
}

void AppModelCalendarSetup::tellLastErrorWhereAsked(const QString& text)
{
    m_model.tellLastErrorWhereAsked(text);
}
QVariantMap AppModelCalendarSetup::informationDictionary() const
{
    // This value does not come from the model. It is read again on every call, and nothing is
    // cached here.
    return InformationDictionary::readBesideProgram();
}

// The wrapper's own task finishes only after the model's task does, and it passes the model's
// answer on.
QCoro::Task<std::optional<QString>> AppModelCalendarSetup::oauthClientID(RemoteCalendarProviderKind provider)
{
    co_return co_await m_model.oauthClientID(provider);
}

QCoro::Task<bool> AppModelCalendarSetup::connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                                               CancellationToken cancellation)
{
    // The client ID and the cancellation token are moved into the model's call, so the wrapper
    // keeps no copy of either.
    co_return co_await m_model.connectRemoteProvider(provider, std::move(clientID), std::move(cancellation));
}

QCoro::Task<void> AppModelCalendarSetup::removeRemoteAccount(QUuid id)
{
    co_await m_model.removeRemoteAccount(id);
}
QCoro::Task<void> AppModelCalendarSetup::requestCalendarAccess()
{
    co_await m_model.requestCalendarAccess();
}
QCoro::Task<void> AppModelCalendarSetup::openCalendarPrivacySettings()
{
    // The task is returned, not awaited. This function is not a coroutine, so the model's task
    // itself goes back to the caller.
    return m_model.openCalendarPrivacySettings();
}
QCoro::Task<bool> AppModelCalendarSetup::openWebAddress(QUrl address)
{
    // The model answers true only when an http or https address opened. Any other scheme, or a
    // failed launch, sets the error line naming the address.
    return m_model.openWebAddress(std::move(address));
}

bool AppModelCalendarSetup::hasUsableCalendarSource() const
{
    return m_model.hasUsableCalendarSource();
}
QList<CalendarGroup> AppModelCalendarSetup::calendarGroups() const
{
    return m_model.calendarGroups();
}
bool AppModelCalendarSetup::hasCompletedOnboarding() const
{
    return m_model.hasCompletedOnboarding();
}
std::optional<bool> AppModelCalendarSetup::onboardingCompletion() const
{
    return m_model.onboardingCompletion();
}
std::optional<QList<CalendarSelectionRecord>> AppModelCalendarSetup::savedCalendarSelection() const
{
    return m_model.savedCalendarSelection();
}
bool AppModelCalendarSetup::isSavedCalendarSelectionKnown() const
{
    return m_model.isSavedCalendarSelectionKnown();
}
bool AppModelCalendarSetup::isCalendarListRead() const
{
    return m_model.isCalendarListRead();
}
bool AppModelCalendarSetup::readSavedCalendarSelectionAgain()
{
    return m_model.readSavedCalendarSelectionAgain();
}
QList<CalendarSourceHealthIssue> AppModelCalendarSetup::calendarSourceHealthIssues() const
{
    return m_model.calendarSourceHealthIssues();
}
QList<CalendarReconciliationIssue> AppModelCalendarSetup::calendarReconciliationIssues() const
{
    return m_model.calendarReconciliationIssues();
}
QList<CalendarReconciliationIssue> AppModelCalendarSetup::calendarSelectionIssues() const
{
    return m_model.calendarSelectionIssues();
}
QList<CalendarReconciliationIssue> AppModelCalendarSetup::persistenceReconciliationIssues() const
{
    return m_model.persistenceReconciliationIssues();
}
// The model answers true for every identifier while no explicit selection is saved. Otherwise it
// answers true only for identifiers in the saved list.
bool AppModelCalendarSetup::isCalendarEnabled(const QString& calendarIdentifier) const
{
    return m_model.isCalendarEnabled(calendarIdentifier);
}
QCoro::Task<void> AppModelCalendarSetup::reload()
{
    co_await m_model.reload();
}
QCoro::Task<void> AppModelCalendarSetup::refresh()
{
    co_await m_model.refresh();
}
QCoro::Task<bool> AppModelCalendarSetup::completeOnboarding(QSet<QString> selectedCalendarIdentifiers)
{
    co_return co_await m_model.completeOnboarding(std::move(selectedCalendarIdentifiers));
}
QCoro::Task<void> AppModelCalendarSetup::setCalendar(QString calendarIdentifier, bool enabled)
{
    // The model does nothing before the settings are read. It reports a refused toggle through the
    // error line, not through a return value.
    co_await m_model.setCalendar(std::move(calendarIdentifier), enabled);
}
QCoro::Task<bool> AppModelCalendarSetup::discardIncompatibleCalendarData()
{
    // The model answers true when there is nothing to discard. It answers false, with the error
    // line set, when recovery is refused or a write fails.
    co_return co_await m_model.discardIncompatibleCalendarData();
}
void AppModelCalendarSetup::dismissLastError()
{
    m_model.dismissLastError();
}

QCoro::Task<bool> AppModelCalendarSetup::openCalendarApp()
{
    // The interface's name differs from the model's. False means the desktop did not start the
    // calendar application, and the model has already set the error line.
    return m_model.openCalendarApplication();
}

} // namespace quorvane
