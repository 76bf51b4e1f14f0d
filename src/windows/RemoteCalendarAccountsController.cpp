/*
 * Holds the accounts block's view state between redraws and turns its buttons into model actions.
 * Reads pass straight to the model. beginConnection, requestDisconnect and connectionSheetClosed
 * set or clear the pending sheet request, the provider being prepared or the account awaiting
 * confirmation, then emit changed so the view redraws. Model work goes through runAction, whose
 * watchFailure coroutine compares the model's error line before and after the action. When the
 * block tells its own failures, a new line is kept as the block's own failure.
 */
#include "windows/RemoteCalendarAccountsController.h"

#include "windows/CalendarAccountsModel.h"
#include "windows/WindowTasks.h"

namespace quorvane {

RemoteCalendarAccountsController::RemoteCalendarAccountsController(CalendarAccountsModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    // Every model change is passed on as this block's changed, so one redraw path serves both
    // model state and view state.
    QObject::connect(&model, &CalendarAccountsModel::changed, this, &RemoteCalendarAccountsController::changed);
}

QString RemoteCalendarAccountsController::providerTitle(RemoteCalendarProviderKind provider)
{
    return provider == RemoteCalendarProviderKind::google ? tr("Google") : tr("Microsoft");
}

QList<RemoteCalendarAccountMetadata>
RemoteCalendarAccountsController::accounts(RemoteCalendarProviderKind provider) const
{
    QList<RemoteCalendarAccountMetadata> result;
    for (const RemoteCalendarAccountMetadata& account : m_model->remoteAccounts()) {
        if (account.provider == provider)
            result.append(account);
    }
    return result;
}

bool RemoteCalendarAccountsController::isUsable(const RemoteCalendarAccountMetadata& account) const
{
    return m_model->usableRemoteAccountIDs().contains(account.id);
}

QString RemoteCalendarAccountsController::connectButtonTitle(RemoteCalendarProviderKind provider) const
{
    return accounts(provider).isEmpty() ? tr("Connect…") : tr("Add or Reconnect…");
}

bool RemoteCalendarAccountsController::showsProgress(RemoteCalendarProviderKind provider) const
{
    return m_providerBeingPrepared == provider;
}

bool RemoteCalendarAccountsController::isConnectEnabled() const
{
    // Connecting also waits for a client-id lookup this block started, so a click during
    // preparation cannot start a second one.
    return isDisconnectEnabled() && !m_providerBeingPrepared;
}

bool RemoteCalendarAccountsController::isDisconnectEnabled() const
{
    return !m_model->isConnectingRemoteProvider() && !m_model->isMutatingRemoteAccounts();
}

CalendarAppAccountPresentation RemoteCalendarAccountsController::calendarAppPresentation() const
{
    return CalendarAppAccountPresentation(m_model->authorizationState(), m_model->isDesktopCalendarFailing());
}

std::optional<QString> RemoteCalendarAccountsController::bundledOAuthClientID(RemoteCalendarProviderKind provider,
                                                                              const QVariantMap& infoDictionary)
{
    const QString key = provider == RemoteCalendarProviderKind::google
                            ? QStringLiteral("QuorvaneGoogleOAuthClientID")
                            : QStringLiteral("QuorvaneMicrosoftOAuthClientID");
    const QVariant value = infoDictionary.value(key);
    // A missing key gives an invalid variant, which fails this test as a number would. Example: "
    // abc  " gives "abc", and "   " gives none.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString RemoteCalendarAccountsController::disconnectMessage(const RemoteCalendarAccountMetadata& account)
{
    return tr("Quorvane will delete its keyring token for %1. Existing exclusions and reminder history remain safely "
              "scoped to that disconnected account.")
        .arg(account.displayLabel());
}

QString RemoteCalendarAccountsController::disconnectHelp(const RemoteCalendarAccountMetadata& account)
{
    return tr("Disconnect %1").arg(account.displayLabel());
}

void RemoteCalendarAccountsController::beginConnection(RemoteCalendarProviderKind provider)
{
    // A configured id opens the sheet at once with the id locked. Only without one must the saved
    // id first be read from the model.
    if (const std::optional<QString> bundled = bundledOAuthClientID(provider, m_model->informationDictionary())) {
        m_connectionRequest = RemoteOAuthConnectionRequest{provider, *bundled, true};
        Q_EMIT changed();
        return;
    }
    // Marking the provider first shows its progress bar and disables every connect button until
    // prepareConnection resets it.
    m_providerBeingPrepared = provider;
    Q_EMIT changed();
    runAction([self = QPointer(this), provider](CalendarAccountsModel& model) {
        return prepareConnection(self, &model, provider);
    });
}

QCoro::Task<void> RemoteCalendarAccountsController::prepareConnection(QPointer<RemoteCalendarAccountsController> self,
                                                                      QPointer<CalendarAccountsModel> model,
                                                                      RemoteCalendarProviderKind provider)
{
    const std::optional<QString> saved = co_await model->oauthClientID(provider);
    // The controller may have been destroyed while the read was pending, and nothing of it may be
    // touched then.
    if (!self)
        co_return;
    // A client id not read yet opens no sheet; the model's error line says to try again.
    if (saved)
        self->m_connectionRequest = RemoteOAuthConnectionRequest{provider, saved->trimmed(), false};
    // Reset even when no id was read, so the progress bar and the disabled buttons do not stay.
    self->m_providerBeingPrepared.reset();
    Q_EMIT self->changed();
}

void RemoteCalendarAccountsController::performCalendarAppAction(const CalendarAppAccountPresentation& presentation)
{
    if (presentation.action == CalendarAppAccountPresentation::Action::openSettings)
        runAction([](CalendarAccountsModel& model) { return model.openCalendarPrivacySettings(); });
    else
        runAction([](CalendarAccountsModel& model) { return model.requestCalendarAccess(); });
}

void RemoteCalendarAccountsController::requestDisconnect(const RemoteCalendarAccountMetadata& account)
{
    m_accountToDisconnect = account;
    Q_EMIT changed();
}

void RemoteCalendarAccountsController::finishDisconnectConfirmation(bool confirmed)
{
    // The pending account is cleared and the redraw sent before the removal starts. The redraw's
    // dialog pass then finds nothing to confirm and does not reopen the question.
    const std::optional<RemoteCalendarAccountMetadata> account = std::exchange(m_accountToDisconnect, std::nullopt);
    Q_EMIT changed();
    if (confirmed && account)
        runAction([id = account->id](CalendarAccountsModel& model) { return model.removeRemoteAccount(id); });
}

std::optional<QString> RemoteCalendarAccountsController::ownFailure() const
{
    // A failure stays the block's only while the model's error line holds the same text. Once the
    // line changes or clears, the block reports nothing.
    if (!m_tellsOwnFailures || !m_model || m_model->lastError() != m_ownFailure)
        return std::nullopt;
    return m_ownFailure;
}

void RemoteCalendarAccountsController::runAction(std::function<QCoro::Task<void>(CalendarAccountsModel&)> start)
{
    // Without a model the action is dropped. Otherwise the watching coroutine runs on its own, and
    // nothing here awaits it.
    if (m_model)
        runDetached(watchFailure(this, m_model, std::move(start)));
}

QCoro::Task<void>
RemoteCalendarAccountsController::watchFailure(QPointer<RemoteCalendarAccountsController> self,
                                               QPointer<CalendarAccountsModel> model,
                                               std::function<QCoro::Task<void>(CalendarAccountsModel&)> start)
{
    // The line as it stood before the action started: an action may finish before it is awaited.
    const std::optional<QString> before = model->lastError();
    const bool beforeTold = model->isLastErrorToldWhereAsked();
    co_await start(*model);
    // Self or model may be gone after the await. A block that leaves failures to its page claims
    // none.
    if (!self || !model || !self->m_tellsOwnFailures)
        co_return;
    // A line that changed while the action ran, or that was said again (which makes it the
    // pages' again), is the action's failure.
    const std::optional<QString> after = model->lastError();
    const bool saidAgain = beforeTold && !model->isLastErrorToldWhereAsked();
    // Example: "Offline" before and "Offline" after, with the told flag unchanged, is an old line
    // and is ignored. The same text after the flag went from set to cleared counts as the action's
    // own.
    if (!after || after->isEmpty() || (after == before && !saidAgain))
        co_return;
    self->m_ownFailure = after;
    // The text is handed back to the model as told here, and changed makes the view read it
    // through ownFailure.
    model->tellLastErrorWhereAsked(*after);
    Q_EMIT self->changed();
}

void RemoteCalendarAccountsController::connectionSheetClosed()
{
    // Clearing the request lets a later connect click open a fresh sheet. presentPendingDialogs
    // opens one only while a request exists.
    m_connectionRequest.reset();
    Q_EMIT changed();
}

} // namespace quorvane
