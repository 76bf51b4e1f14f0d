#pragma once

#include "records/CalendarKinds.h"
#include "records/CancellationToken.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// What the accounts view and the sign-in sheet read of the application model and ask of it: the
// application binds its model to this, and the views' tests drive a fake. Every change of
// something read here is announced through `changed()`. The operations never throw: their
// failures arrive as `lastError()`. Main thread only.
class CalendarAccountsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual CalendarAuthorizationState authorizationState() const = 0;
    // Whether the desktop calendar could not be read lately (its service or one of its
    // calendars does not answer), although access to it stands.
    virtual bool isDesktopCalendarFailing() const { return false; }
    virtual QList<RemoteCalendarAccountMetadata> remoteAccounts() const = 0;
    virtual QSet<QUuid> usableRemoteAccountIDs() const = 0;
    virtual std::optional<RemoteCalendarProviderKind> isConnectingRemoteProvider() const = 0;
    virtual bool isMutatingRemoteAccounts() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    // Whether the error line is the failure of a request that is told where it was made (the
    // tray menu, the alert, a sheet): a page that did not make the request leaves it out.
    virtual bool isLastErrorToldWhereAsked() const { return false; }
    // Marks the error line, while it says `text`, as told where its request was made.
    virtual void tellLastErrorWhereAsked(const QString& text) { static_cast<void>(text); }
    // The error line as a page shows it: nothing while it is told where its request was made.
    std::optional<QString> pageErrorLine() const { return isLastErrorToldWhereAsked() ? std::nullopt : lastError(); }
    // Clears the error line.
    virtual void dismissLastError() = 0;
    // The program's fixed configuration, read afresh at each call (the bundled client ids).
    virtual QVariantMap informationDictionary() const = 0;

    // The client id the user saved for the provider, or the empty text; nothing while another
    // program holds the preferences locked and it has not been read, when the error line says to
    // try again.
    virtual QCoro::Task<std::optional<QString>> oauthClientID(RemoteCalendarProviderKind provider) = 0;
    // True when the account was connected; the caller keeps the token to give up the sign-in.
    virtual QCoro::Task<bool> connectRemoteProvider(RemoteCalendarProviderKind provider, QString clientID,
                                                    CancellationToken cancellation) = 0;
    virtual QCoro::Task<void> removeRemoteAccount(QUuid id) = 0;
    virtual QCoro::Task<void> requestCalendarAccess() = 0;
    // The desktop's online-accounts settings, or a hint in the error line where it has none.
    virtual QCoro::Task<void> openCalendarPrivacySettings() = 0;
    // Hands a web address to the browser; false when it did not open, and the error line says so.
    virtual QCoro::Task<bool> openWebAddress(QUrl address) = 0;

Q_SIGNALS:
    void changed();
    void authorizationStateChanged();
    void hasUsableCalendarSourceChanged();
};

} // namespace quorvane
