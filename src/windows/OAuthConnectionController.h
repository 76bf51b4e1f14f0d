#pragma once

#include "records/CancellationToken.h"
#include "windows/CalendarAccountsModel.h"
#include "windows/RemoteOAuthConnectionRequest.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The sign-in sheet's state and rules, without widgets: one sign-in at a time, kept so that
// giving up the sheet gives up the sign-in. Main thread only.
class OAuthConnectionController : public QObject {
    Q_OBJECT
public:
    OAuthConnectionController(CalendarAccountsModel& model, RemoteOAuthConnectionRequest request,
                              QObject* parent = nullptr);
    ~OAuthConnectionController() override;

    const RemoteOAuthConnectionRequest& request() const { return m_request; }
    QString clientID() const { return m_clientID; }
    bool isWorking() const { return m_isWorking; }
    bool hasAttemptedConnection() const { return m_hasAttemptedConnection; }
    std::optional<QString> connectionError() const { return m_connectionError; }
    // The failure text shown for the model's error line after a failed sign-in: the model's text,
    // with what the user can do where the text alone does not say it.
    static QString failureText(const std::optional<QString>& modelError);

    static QString providerName(RemoteCalendarProviderKind provider);
    static QUrl setupInstructionsURL(RemoteCalendarProviderKind provider);
    QString title() const;
    QString explanation() const;
    bool showsClientIDField() const { return !m_request.usesBundledClientID; }
    bool showsSetupLink() const { return !m_request.usesBundledClientID; }
    bool showsPrimaryButton() const;
    QString primaryTitle() const;
    bool isPrimaryEnabled() const;
    bool showsWaitingIndicator() const;
    QString waitingText() const;

    // The field's text, kept as typed: only the value handed to the model is trimmed.
    void setClientID(const QString& clientID);
    void connect();
    // "Open setup instructions": the provider's console page in the browser; one that did not
    // open is the sheet's failure text, with its address.
    void openSetupInstructions();
    // Gives up a running sign-in, then asks for the sheet to close.
    void cancel();
    // A sheet with a fixed client id starts signing in as soon as it shows.
    void appeared();
    // However the sheet went away, a running sign-in is given up.
    void disappeared();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    static QCoro::Task<void> runConnection(QPointer<OAuthConnectionController> self,
                                           QPointer<CalendarAccountsModel> model, RemoteCalendarProviderKind provider,
                                           QString clientID, CancellationToken cancellation);
    static QCoro::Task<void> showSetupInstructions(QPointer<OAuthConnectionController> self,
                                                   QPointer<CalendarAccountsModel> model, QUrl page);
    void cancelConnection();
    // An error belongs to the attempt that made it: it goes from the model's error line, which
    // the window behind the sheet shows as well, when a new attempt starts or the sheet goes.
    void dismissAttemptError();

    QPointer<CalendarAccountsModel> m_model;
    RemoteOAuthConnectionRequest m_request;
    QString m_clientID;
    bool m_isWorking = false;
    bool m_hasAttemptedConnection = false;
    std::optional<QString> m_connectionError;
    std::optional<CancellationToken> m_connectionTask;
    // The model's error line as it stood before the running attempt, and the text that the last
    // attempt left there.
    std::optional<QString> m_errorBefore;
    std::optional<QString> m_attemptError;
};

} // namespace quorvane
