#pragma once

#include "records/PreferenceStoring.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Which OAuth client identifier the program signs in with, per provider, and Google's client
// secret. Two sources: the fixed values of the program's information file, supplied by whoever
// builds and distributes it (none is built into the program), and a client identifier the user
// typed into the sign-in sheet, kept in the preferences. A fixed identifier always wins, and
// while there is one the user's is not kept. The secret comes from the information file only.
class RemoteOAuthClientIDStore {
public:
    static QString googleClientIDInfoKey() { return QStringLiteral("QuorvaneGoogleOAuthClientID"); }
    static QString microsoftClientIDInfoKey() { return QStringLiteral("QuorvaneMicrosoftOAuthClientID"); }
    static QString googleClientSecretInfoKey() { return QStringLiteral("QuorvaneGoogleOAuthClientSecret"); }
    static QString clientIDInfoKey(RemoteCalendarProviderKind provider);
    // "Vigilet.oauthClientID." and the provider's raw value.
    static QString overrideKey(RemoteCalendarProviderKind provider);

    // The text entries of the information file; entries of any other type (a number, a list)
    // are left out, so they count as absent.
    static QHash<QString, QString> textEntries(const QVariantMap& information);

    // `bundleInfo` holds the information file's text entries, by key.
    RemoteOAuthClientIDStore(PreferenceStoring& defaults, QHash<QString, QString> bundleInfo);
    virtual ~RemoteOAuthClientIDStore() = default;

    // The identifier in force: the fixed one, else the user's; trimmed, blank counting as none.
    // While another program holds the preferences locked, the user's identifier is the one last
    // read or written here (only this program writes it); one not read yet throws
    // RemoteCalendarAccountStoreError::preferencesBusy. Throws PreferenceReadError when the
    // preferences cannot be read.
    virtual QCoro::Task<std::optional<QString>> clientID(RemoteCalendarProviderKind provider);
    // The fixed identifier only, trimmed.
    virtual QCoro::Task<std::optional<QString>> bundledClientID(RemoteCalendarProviderKind provider);
    // Google's fixed secret, trimmed; never one for Microsoft.
    virtual QCoro::Task<std::optional<QString>> clientSecret(RemoteCalendarProviderKind provider);
    // Keeps `value`, trimmed, as the user's identifier; a blank value, or any value while a
    // fixed identifier exists, removes it instead. Throws PreferenceWriteError when the
    // preferences cannot be written; nothing changed then.
    virtual QCoro::Task<void> setClientID(QString value, RemoteCalendarProviderKind provider);

private:
    std::optional<QString> fixedClientID(RemoteCalendarProviderKind provider) const;
    std::optional<QString> userClientID(RemoteCalendarProviderKind provider);

    PreferenceStoring& m_defaults;
    QHash<QString, QString> m_bundleInfo;
    // The user's identifier as last read or written, by provider; absent until then.
    std::map<RemoteCalendarProviderKind, std::optional<QString>> m_lastKnownUserClientID;
};

} // namespace quorvane
