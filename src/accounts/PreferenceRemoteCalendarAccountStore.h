#pragma once

#include "accounts/RemoteCalendarAccountMetadataStoring.h"
#include "records/PreferenceStoring.h"

#include <QString>

namespace quorvane {

// The connected accounts as one versioned JSON document stored as binary data under one
// preference key: {"schemaVersion": 1, "accounts": [...]}. Only version 1 is read; nothing is
// migrated, and a list that cannot be read is left exactly as it is until a save replaces it.
// Loading never writes. Holds no secrets (refresh tokens live in the keyring) and keeps nothing
// in memory between calls. Runs on the main thread; each call completes without waiting, so a
// load never sees half a save.
class PreferenceRemoteCalendarAccountStore final : public RemoteCalendarAccountMetadataStoring {
public:
    static constexpr qint64 schemaVersion = 1;
    static QString defaultKey() { return QStringLiteral("Vigilet.remoteCalendarAccounts"); }

    explicit PreferenceRemoteCalendarAccountStore(PreferenceStoring& defaults, QString key = defaultKey());

    QCoro::Task<QList<RemoteCalendarAccountMetadata>> loadAccounts() override;
    QCoro::Task<void> saveAccounts(QList<RemoteCalendarAccountMetadata> accounts) override;

    // The checks and order both operations apply: a blank provider account identifier, a
    // repeated `id` or a repeated account at the provider fails; the order is by provider,
    // provider account identifier, tenant (absent as empty) and the upper-case `id` text.
    static void validate(const QList<RemoteCalendarAccountMetadata>& accounts);
    static void sortIntoStorageOrder(QList<RemoteCalendarAccountMetadata>& accounts);

private:
    QList<RemoteCalendarAccountMetadata> load() const;
    void save(QList<RemoteCalendarAccountMetadata> accounts);

    PreferenceStoring& m_defaults;
    QString m_key;
};

} // namespace quorvane
