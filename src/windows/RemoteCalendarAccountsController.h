#pragma once

#include "records/RemoteCalendarAccountMetadata.h"
#include "windows/CalendarAccountsModel.h"
#include "windows/CalendarAppAccountPresentation.h"
#include "windows/RemoteOAuthConnectionRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The accounts block's state and rules, without widgets: one card per provider and one for the
// desktop calendar, the sign-in sheet's request, and the account waiting for its disconnect
// confirmation. The model's failures land in its error line, which the page around the block
// shows; a block that is all of a sheet tells the failures of its own actions itself.
class RemoteCalendarAccountsController : public QObject {
    Q_OBJECT
public:
    static constexpr RemoteCalendarProviderKind providers[] = {RemoteCalendarProviderKind::google,
                                                               RemoteCalendarProviderKind::microsoft};

    explicit RemoteCalendarAccountsController(CalendarAccountsModel& model, QObject* parent = nullptr);

    CalendarAccountsModel& model() const { return *m_model; }
    std::optional<RemoteOAuthConnectionRequest> connectionRequest() const { return m_connectionRequest; }
    std::optional<RemoteCalendarProviderKind> providerBeingPrepared() const { return m_providerBeingPrepared; }
    std::optional<RemoteCalendarAccountMetadata> accountToDisconnect() const { return m_accountToDisconnect; }

    static QString providerTitle(RemoteCalendarProviderKind provider);
    QList<RemoteCalendarAccountMetadata> accounts(RemoteCalendarProviderKind provider) const;
    bool isUsable(const RemoteCalendarAccountMetadata& account) const;
    QString connectButtonTitle(RemoteCalendarProviderKind provider) const;
    bool showsProgress(RemoteCalendarProviderKind provider) const;
    bool isConnectEnabled() const;
    bool isDisconnectEnabled() const;
    CalendarAppAccountPresentation calendarAppPresentation() const;

    // Whether the block tells the failures of its own actions (in a sheet, where no page around
    // it shows the error line): each is then marked as told where it was asked.
    void setTellsOwnFailures(bool tells) { m_tellsOwnFailures = tells; }
    // The failure of the block's last action, while the error line still says it and the block
    // tells its own failures.
    std::optional<QString> ownFailure() const;

    // The id fixed by the program's configuration, trimmed; blank or not a text counts as none.
    static std::optional<QString> bundledOAuthClientID(RemoteCalendarProviderKind provider,
                                                       const QVariantMap& infoDictionary);
    static QString disconnectMessage(const RemoteCalendarAccountMetadata& account);
    static QString disconnectHelp(const RemoteCalendarAccountMetadata& account);

    void beginConnection(RemoteCalendarProviderKind provider);
    void performCalendarAppAction(const CalendarAppAccountPresentation& presentation);
    void requestDisconnect(const RemoteCalendarAccountMetadata& account);
    // The confirmation closed, by either button; `confirmed` starts the removal.
    void finishDisconnectConfirmation(bool confirmed);
    // The sign-in sheet closed.
    void connectionSheetClosed();

Q_SIGNALS:
    // Redraw: the model or the view state changed.
    void changed();

private:
    // Starts an action of the block; a line it leaves in the model's error line is its failure.
    void runAction(std::function<QCoro::Task<void>(CalendarAccountsModel&)> start);
    static QCoro::Task<void> watchFailure(QPointer<RemoteCalendarAccountsController> self,
                                          QPointer<CalendarAccountsModel> model,
                                          std::function<QCoro::Task<void>(CalendarAccountsModel&)> start);
    static QCoro::Task<void> prepareConnection(QPointer<RemoteCalendarAccountsController> self,
                                               QPointer<CalendarAccountsModel> model,
                                               RemoteCalendarProviderKind provider);

    QPointer<CalendarAccountsModel> m_model;
    std::optional<RemoteOAuthConnectionRequest> m_connectionRequest;
    std::optional<RemoteCalendarProviderKind> m_providerBeingPrepared;
    std::optional<RemoteCalendarAccountMetadata> m_accountToDisconnect;
    bool m_tellsOwnFailures = false;
    std::optional<QString> m_ownFailure;
};

} // namespace quorvane
