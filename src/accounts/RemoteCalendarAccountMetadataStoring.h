#pragma once

#include "records/RemoteCalendarAccountMetadata.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Where the list of connected accounts is kept across restarts. The list is loaded whole and
// saved whole; there is no per-account change. Both operations throw
// RemoteCalendarAccountStoreError.
class RemoteCalendarAccountMetadataStoring {
public:
    virtual ~RemoteCalendarAccountMetadataStoring() = default;

    // The stored accounts in storage order; an empty list when none were ever saved. Never
    // writes anything.
    virtual QCoro::Task<QList<RemoteCalendarAccountMetadata>> loadAccounts() = 0;
    // Replaces the stored list with `accounts`, once they are valid.
    virtual QCoro::Task<void> saveAccounts(QList<RemoteCalendarAccountMetadata> accounts) = 0;
};

} // namespace quorvane
