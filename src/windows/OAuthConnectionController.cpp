/*
 * Runs one OAuth sign-in for the sheet and turns its outcome into what the sheet shows. connect()
 * notes the model's error line, marks the attempt as working and starts runConnection detached
 * with a new cancellation token. After the model's connectRemoteProvider returns, an attempt that
 * was neither cancelled nor left without its controller either asks the sheet to close or stores
 * failure text. Errors an attempt put on the model's line are kept in m_attemptError so that
 * dismissAttemptError can take them back when a new attempt starts, the sheet disappears or the
 * controller is destroyed.
 */
#include "windows/OAuthConnectionController.h"

#include "accounts/OAuthError.h"
#include "platform/DesktopOpenError.h"
#include "windows/CalendarAccountsModel.h"
#include "windows/WindowTasks.h"

namespace quorvane {

// A bundled client id is in place from the start, so appeared() can connect with it at once.
OAuthConnectionController::OAuthConnectionController(CalendarAccountsModel& model, RemoteOAuthConnectionRequest request,
                                                     QObject* parent)
    : QObject(parent), m_model(&model), m_request(std::move(request)), m_clientID(m_request.clientID)
{
}

OAuthConnectionController::~OAuthConnectionController()
{
    // As in disappeared(): cancelling lets a running attempt end on its token instead of updating
    // the sheet, and this attempt's text leaves the model's line.
    cancelConnection();
    dismissAttemptError();
}

QString OAuthConnectionController::providerName(RemoteCalendarProviderKind provider)
{
    return provider == RemoteCalendarProviderKind::google ? tr("Google Calendar") : tr("Outlook Calendar");
}

QUrl OAuthConnectionController::setupInstructionsURL(RemoteCalendarProviderKind provider)
{
    return provider == RemoteCalendarProviderKind::google
               ? QUrl(QStringLiteral("https://console.cloud.google.com/apis/credentials"))
               : QUrl(QStringLiteral(
                   "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade"));
}

QString OAuthConnectionController::title() const
{
    return tr("Connect %1").arg(providerName(m_request.provider));
}

QString OAuthConnectionController::explanation() const
{
    const bool bundled = m_request.usesBundledClientID;
    if (m_request.provider == RemoteCalendarProviderKind::google) {
        return bundled
                   ? tr("Choose a Google account in your browser and grant Quorvane read-only Calendar access.")
                   : tr("Enter the client ID from a Google Cloud OAuth Desktop app with the Calendar API enabled. "
                        "This build must also provide that client's matching Desktop credential in its app "
                        "configuration. Quorvane uses the system browser, PKCE, and a temporary loopback callback.");
    }
    return bundled ? tr("Choose a personal or work Microsoft account in your browser and grant Quorvane read-only "
                        "Calendar access.")
                   : tr("Enter the Application (client) ID from a Microsoft Entra public-client registration that "
                        "supports personal and work accounts, has an http://localhost mobile/desktop redirect, and "
                        "grants delegated Calendars.Read plus Calendars.Read.Shared access. No client secret is used.");
}

bool OAuthConnectionController::showsPrimaryButton() const
{
    // A fixed id signs in by itself, so the button only offers a retry once an attempt has
    // finished; with a typed id it always shows.
    return !m_request.usesBundledClientID || (m_hasAttemptedConnection && !m_isWorking);
}

QString OAuthConnectionController::primaryTitle() const
{
    return m_hasAttemptedConnection ? tr("Try Again") : tr("Continue in Browser");
}

bool OAuthConnectionController::isPrimaryEnabled() const
{
    // A field holding only spaces trims to empty and keeps the button disabled.
    return !m_clientID.trimmed().isEmpty() && !m_isWorking;
}

bool OAuthConnectionController::showsWaitingIndicator() const
{
    // A bundled sheet that has not tried yet already shows the wait, because appeared() is about
    // to connect.
    return m_isWorking || (m_request.usesBundledClientID && !m_hasAttemptedConnection);
}

QString OAuthConnectionController::waitingText() const
{
    return tr("Waiting for %1 sign-in…").arg(providerName(m_request.provider));
}

void OAuthConnectionController::setClientID(const QString& clientID)
{
    m_clientID = clientID;
    Q_EMIT changed();
}

void OAuthConnectionController::openSetupInstructions()
{
    if (m_model)
        runDetached(showSetupInstructions(this, m_model, setupInstructionsURL(m_request.provider)));
}

QCoro::Task<void> OAuthConnectionController::showSetupInstructions(QPointer<OAuthConnectionController> self,
                                                                   QPointer<CalendarAccountsModel> model, QUrl page)
{
    // The pointers are checked only after the await, because the sheet or the model may go while
    // the browser opens.
    const bool opened = co_await model->openWebAddress(page);
    if (opened || !self || !model)
        co_return;
    const std::optional<QString> modelError = model->lastError();
    // The model's own text comes first; a missing or empty one falls back to a message that names
    // the page.
    self->m_connectionError =
        modelError && !modelError->isEmpty() ? *modelError : DesktopOpenError::webAddressNotOpened(page).message();
    // Said in the sheet, where it was asked for, not on the page behind it.
    model->tellLastErrorWhereAsked(*self->m_connectionError);
    Q_EMIT self->changed();
}

void OAuthConnectionController::connect()
{
    // A second press during a sign-in is ignored, so only one attempt runs at a time.
    if (m_isWorking)
        return;
    const QString trimmed = m_clientID.trimmed();
    if (trimmed.isEmpty() || !m_model)
        return;
    // The previous attempt's text is taken off first, so the snapshot below holds only what others
    // left on the line.
    dismissAttemptError();
    m_errorBefore = m_model->lastError();
    m_hasAttemptedConnection = true;
    m_isWorking = true;
    m_connectionError.reset();
    // cancelConnection reaches the running attempt through this token, and runConnection checks it
    // after its await.
    m_connectionTask = CancellationToken();
    Q_EMIT changed();
    runDetached(runConnection(this, m_model, m_request.provider, trimmed, *m_connectionTask));
}

QCoro::Task<void> OAuthConnectionController::runConnection(QPointer<OAuthConnectionController> self,
                                                           QPointer<CalendarAccountsModel> model,
                                                           RemoteCalendarProviderKind provider, QString clientID,
                                                           CancellationToken cancellation)
{
    const bool connected = co_await model->connectRemoteProvider(provider, clientID, cancellation);
    // A sign-in the user gave up leaves the sheet as it is (it is closing or closed).
    if (cancellation.isCancelled() || !self)
        co_return;
    self->m_isWorking = false;
    self->m_connectionTask.reset();
    if (connected) {
        Q_EMIT self->changed();
        Q_EMIT self->dismissRequested();
        co_return;
    }
    // If the model has gone, failureText falls back to its generic advice.
    const std::optional<QString> modelError = model ? model->lastError() : std::nullopt;
    // A model that refused at once left its line as it stood: that text is not this attempt's.
    if (modelError && !modelError->isEmpty() && modelError != self->m_errorBefore) {
        self->m_attemptError = modelError;
        // Said in the sheet, where it was asked for, not on the page behind it.
        model->tellLastErrorWhereAsked(*modelError);
    }
    self->m_connectionError = failureText(modelError);
    Q_EMIT self->changed();
}

QString OAuthConnectionController::failureText(const std::optional<QString>& modelError)
{
    if (!modelError || modelError->isEmpty())
        return tr("Sign-in did not finish. Check the browser and try again.");
    // Only the failure to open a browser gets advice appended, because its text alone does not say
    // what the user can do.
    if (*modelError == OAuthError::unableToOpenBrowser().message())
        return *modelError + QLatin1Char(' ')
               + tr("No web browser was found to open it. Install a web browser or choose a default one in your "
                    "desktop's settings, then try again.");
    return *modelError;
}

void OAuthConnectionController::dismissAttemptError()
{
    // Clearing first makes each text taken back at most once, and the line is only cleared while
    // it still shows that text, so a newer error from elsewhere stays.
    const std::optional<QString> error = std::exchange(m_attemptError, std::nullopt);
    if (error && m_model && m_model->lastError() == error)
        m_model->dismissLastError();
}

void OAuthConnectionController::cancelConnection()
{
    if (m_connectionTask)
        m_connectionTask->cancel();
}

void OAuthConnectionController::cancel()
{
    cancelConnection();
    Q_EMIT dismissRequested();
}

void OAuthConnectionController::appeared()
{
    // Runs only before the first attempt, so a failed bundled sign-in waits for Try Again instead
    // of restarting.
    if (m_request.usesBundledClientID && !m_hasAttemptedConnection)
        connect();
}

void OAuthConnectionController::disappeared()
{
    cancelConnection();
    dismissAttemptError();
}

} // namespace quorvane
