#include "windows/RemoteCalendarAccountsController.h"

#include "windows/CalendarAccountsModel.h"
#include "windows/WindowTasks.h"

namespace quorvane {

RemoteCalendarAccountsController::RemoteCalendarAccountsController(CalendarAccountsModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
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
    if (const std::optional<QString> bundled = bundledOAuthClientID(provider, m_model->informationDictionary())) {
        m_connectionRequest = RemoteOAuthConnectionRequest{provider, *bundled, true};
        Q_EMIT changed();
        return;
    }
    m_providerBeingPrepared = provider;
    Q_EMIT changed();
    runDetached(prepareConnection(this, m_model, provider));
}

QCoro::Task<void> RemoteCalendarAccountsController::prepareConnection(QPointer<RemoteCalendarAccountsController> self,
                                                                      QPointer<CalendarAccountsModel> model,
                                                                      RemoteCalendarProviderKind provider)
{
    const std::optional<QString> saved = co_await model->oauthClientID(provider);
    if (!self)
        co_return;
    // A client id not read yet opens no sheet; the model's error line says to try again.
    if (saved)
        self->m_connectionRequest = RemoteOAuthConnectionRequest{provider, saved->trimmed(), false};
    self->m_providerBeingPrepared.reset();
    Q_EMIT self->changed();
}

void RemoteCalendarAccountsController::performCalendarAppAction(const CalendarAppAccountPresentation& presentation)
{
    if (presentation.action == CalendarAppAccountPresentation::Action::openSettings)
        runDetached(m_model->openCalendarPrivacySettings());
    else
        runDetached(m_model->requestCalendarAccess());
}

void RemoteCalendarAccountsController::requestDisconnect(const RemoteCalendarAccountMetadata& account)
{
    m_accountToDisconnect = account;
    Q_EMIT changed();
}

void RemoteCalendarAccountsController::finishDisconnectConfirmation(bool confirmed)
{
    const std::optional<RemoteCalendarAccountMetadata> account = std::exchange(m_accountToDisconnect, std::nullopt);
    Q_EMIT changed();
    if (confirmed && account)
        runDetached(m_model->removeRemoteAccount(account->id));
}

void RemoteCalendarAccountsController::connectionSheetClosed()
{
    m_connectionRequest.reset();
    Q_EMIT changed();
}

} // namespace quorvane
