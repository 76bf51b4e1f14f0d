#pragma once

#include "records/Equivalence.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QString>
#include <QUuid>

namespace quorvane {

// The parts of a remote calendar identifier: which provider, which connected account, and the
// provider's own calendar identifier exactly as it was encoded.
struct DecodedRemoteCalendarIdentifier {
    RemoteCalendarProviderKind provider = RemoteCalendarProviderKind::google;
    QUuid accountID;
    QString providerCalendarIdentifier;

    DecodedRemoteCalendarIdentifier() = default;
    DecodedRemoteCalendarIdentifier(RemoteCalendarProviderKind provider, QUuid accountID,
                                    QString providerCalendarIdentifier)
        : provider(provider), accountID(accountID), providerCalendarIdentifier(std::move(providerCalendarIdentifier))
    {
    }

    bool operator==(const DecodedRemoteCalendarIdentifier& other) const
    {
        return fieldsEquivalent(std::tie(provider, accountID, providerCalendarIdentifier),
                                std::tie(other.provider, other.accountID, other.providerCalendarIdentifier));
    }
    friend size_t qHash(const DecodedRemoteCalendarIdentifier& value, size_t seed = 0)
    {
        return hashFields(seed, value.provider, value.accountID, value.providerCalendarIdentifier);
    }
};

} // namespace quorvane
