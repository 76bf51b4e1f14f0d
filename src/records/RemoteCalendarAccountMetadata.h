#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvane {

// One connected Google or Microsoft account, as the account list keeps it.
struct RemoteCalendarAccountMetadata {
    // The program's own identifier of the account; also its identity in lists.
    QUuid id;
    RemoteCalendarProviderKind provider = RemoteCalendarProviderKind::google;
    QString providerAccountIdentifier;
    std::optional<QString> tenantIdentifier;
    std::optional<QString> displayName;
    std::optional<QString> emailAddress;
    std::optional<QString> oauthClientID;
    Date connectedAt;

    RemoteCalendarAccountMetadata() = default;
    RemoteCalendarAccountMetadata(QUuid id, RemoteCalendarProviderKind provider, QString providerAccountIdentifier,
                                  std::optional<QString> tenantIdentifier, std::optional<QString> displayName,
                                  std::optional<QString> emailAddress, std::optional<QString> oauthClientID,
                                  Date connectedAt)
        : id(id), provider(provider), providerAccountIdentifier(std::move(providerAccountIdentifier)),
          tenantIdentifier(std::move(tenantIdentifier)), displayName(std::move(displayName)),
          emailAddress(std::move(emailAddress)), oauthClientID(std::move(oauthClientID)), connectedAt(connectedAt)
    {
    }

    // The name the account is shown under everywhere: the e-mail address, else the display
    // name (both trimmed, blanks skipped), else the provider's account identifier as stored.
    QString displayLabel() const;

    static RemoteCalendarAccountMetadata fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(id, provider, providerAccountIdentifier, tenantIdentifier, displayName, emailAddress,
                        oauthClientID, connectedAt);
    }
    bool operator==(const RemoteCalendarAccountMetadata& other) const
    {
        return fieldsEquivalent(fields(), other.fields());
    }
    friend size_t qHash(const RemoteCalendarAccountMetadata& value, size_t seed = 0)
    {
        return hashFields(seed, value.id, value.provider, value.providerAccountIdentifier, value.tenantIdentifier,
                          value.displayName, value.emailAddress, value.oauthClientID, value.connectedAt);
    }
};

} // namespace quorvane
