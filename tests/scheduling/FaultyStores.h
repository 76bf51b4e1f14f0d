/*
 * Decorators over the settings, exclusion and delivery stores. Before most writes, they count the
 * call by name and can throw writeFailed before the wrapped store is reached. Reads,
 * recoverUnreadableData, hasUnwrittenChanges and writeUnwrittenChanges are forwarded without
 * counting. Both save and saveBehind count under "save". Only recordPendingDeliveries calls leave,
 * so the afterWrite hook runs for that operation alone. Some exclusion removals forward without
 * enter, so they are never counted or failed.
 */
#pragma once

#include "records/DeliveryStoring.h"
#include "records/ExclusionStoring.h"
#include "records/PersistenceStoreError.h"
#include "records/SettingsStoring.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace quorvane::testing {

// Counts calls by operation name and fails the named operations on cue with writeFailed,
// before the store they wrap is reached, so the store stays as it was.
class FaultCues {
public:
    // Replaces any remaining count for that name rather than adding to it; a count of 0 cancels
    // earlier cues.
    void failNext(const QString& operation, int count = 1) { m_failing[operation] = count; }
    // Fails every call of an operation for which `predicate` holds, for as long as it is set.
    void failWhile(std::function<bool(const QString& operation)> predicate) { m_failWhile = std::move(predicate); }
    // Zero for an operation never called, because QHash::value defaults an int to 0.
    int calls(const QString& operation) const { return m_calls.value(operation); }
    // Runs after each write that a test may cut short just after it (a program that ends there).
    void afterWrite(std::function<void(const QString& operation)> hook) { m_afterWrite = std::move(hook); }

protected:
    // The call is counted even when it then fails. A queued failNext failure is used up first, and
    // then the predicate is not consulted for that call.
    void enter(const QString& operation)
    {
        ++m_calls[operation];
        // operator[] inserts 0 for a name seen for the first time, which never fails.
        int& failing = m_failing[operation];
        if (failing > 0) {
            --failing;
            throw PersistenceStoreError::writeFailed();
        }
        if (m_failWhile && m_failWhile(operation))
            throw PersistenceStoreError::writeFailed();
    }

    // Runs only after the wrapped write returned; if that write threw, the hook is skipped.
    void leave(const QString& operation)
    {
        if (m_afterWrite)
            m_afterWrite(operation);
    }

private:
    std::function<void(const QString&)> m_afterWrite;
    QHash<QString, int> m_failing;
    QHash<QString, int> m_calls;
    std::function<bool(const QString&)> m_failWhile;
};

class FaultySettingsStore final : public SettingsStoring, public FaultCues {
public:
    explicit FaultySettingsStore(std::shared_ptr<SettingsStoring> inner) : m_inner(std::move(inner)) {}
    NotifierSettings settings() const override { return m_inner->settings(); }
    PersistenceReadState readState() const override { return m_inner->readState(); }
    void readAgainIfBusy() override { m_inner->readAgainIfBusy(); }
    void save(const NotifierSettings& settings) override
    {
        enter("save");
        m_inner->save(settings);
    }
    void saveBehind(const NotifierSettings& settings) override
    {
        // Counted and failed under the same "save" name as save, so one cue covers both.
        enter("save");
        m_inner->saveBehind(settings);
    }
    void resetToDefaults() override
    {
        enter("resetToDefaults");
        m_inner->resetToDefaults();
    }
    // Recovery and flushing pass straight through, outside any cue.
    void recoverUnreadableData() override { m_inner->recoverUnreadableData(); }
    bool hasUnwrittenChanges() const override { return m_inner->hasUnwrittenChanges(); }
    void writeUnwrittenChanges() override { m_inner->writeUnwrittenChanges(); }

private:
    std::shared_ptr<SettingsStoring> m_inner;
};

class FaultyExclusionStore final : public ExclusionStoring, public FaultCues {
public:
    explicit FaultyExclusionStore(std::shared_ptr<ExclusionStoring> inner) : m_inner(std::move(inner)) {}
    QList<ExclusionRecord> records() const override { return m_inner->records(); }
    PersistenceReadState readState() const override { return m_inner->readState(); }
    void readAgainIfBusy() override { m_inner->readAgainIfBusy(); }
    bool isExcluded(const MeetingIdentity& identity) const override { return m_inner->isExcluded(identity); }
    ExclusionRecord addExclusion(const MeetingIdentity& identity, ExclusionScope scope, Date createdAt) override
    {
        enter("addExclusion");
        return m_inner->addExclusion(identity, scope, createdAt);
    }
    // The exclusion removals bypass enter, so they are never counted or failed.
    void removeExclusion(const QUuid& id) override { m_inner->removeExclusion(id); }
    void removeExclusions(const QSet<QUuid>& ids) override { m_inner->removeExclusions(ids); }
    void removeExclusions(const MeetingIdentity& matching, std::optional<ExclusionScope> scope) override
    {
        m_inner->removeExclusions(matching, scope);
    }
    void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) override
    {
        enter("migrateIdentities");
        m_inner->migrateIdentities(migrations);
    }
    void recoverUnreadableData() override { m_inner->recoverUnreadableData(); }
    bool hasUnwrittenChanges() const override { return m_inner->hasUnwrittenChanges(); }
    void writeUnwrittenChanges() override { m_inner->writeUnwrittenChanges(); }

private:
    std::shared_ptr<ExclusionStoring> m_inner;
};

class FaultyDeliveryStore final : public DeliveryStoring, public FaultCues {
public:
    explicit FaultyDeliveryStore(std::shared_ptr<DeliveryStoring> inner) : m_inner(std::move(inner)) {}
    QList<DeliveryRecord> records() const override { return m_inner->records(); }
    QList<SnoozeRecord> snoozes() const override { return m_inner->snoozes(); }
    PersistenceReadState readState() const override { return m_inner->readState(); }
    void readAgainIfBusy() override { m_inner->readAgainIfBusy(); }
    bool isConfirmed(const MeetingIdentity& identity, Date triggerDate) const override
    {
        return m_inner->isConfirmed(identity, triggerDate);
    }
    void recordPendingDeliveries(const QList<DeliveryRecord>& records) override
    {
        enter("recordPendingDeliveries");
        m_inner->recordPendingDeliveries(records);
        // The one place leave is called, letting a test stop right after pending deliveries are
        // recorded.
        leave("recordPendingDeliveries");
    }
    void confirmDeliveries(const QList<DeliveryKey>& keys, Date at) override
    {
        enter("confirmDeliveries");
        m_inner->confirmDeliveries(keys, at);
    }
    void removePendingDeliveries(const QList<DeliveryKey>& keys) override
    {
        enter("removePendingDeliveries");
        m_inner->removePendingDeliveries(keys);
    }
    void confirmDelivery(const MeetingIdentity& identity, Date triggerDate, Date at) override
    {
        enter("confirmDelivery");
        m_inner->confirmDelivery(identity, triggerDate, at);
    }
    std::optional<SnoozeRecord> snooze(const MeetingIdentity& identity) const override
    {
        return m_inner->snooze(identity);
    }
    void setSnooze(const SnoozeRecord& snooze) override
    {
        enter("setSnooze");
        m_inner->setSnooze(snooze);
    }
    void setSnoozes(const QList<SnoozeRecord>& snoozes) override
    {
        enter("setSnoozes");
        m_inner->setSnoozes(snoozes);
    }
    void removeSnooze(const MeetingIdentity& identity) override
    {
        enter("removeSnooze");
        m_inner->removeSnooze(identity);
    }
    void removeSnoozes(const QList<MeetingIdentity>& identities) override
    {
        enter("removeSnoozes");
        m_inner->removeSnoozes(identities);
    }
    void removeAll(const QSet<MeetingIdentity>& identities) override
    {
        enter("removeAll");
        m_inner->removeAll(identities);
    }
    void migrateIdentities(const QList<CalendarIdentityMigration>& migrations) override
    {
        enter("migrateIdentities");
        m_inner->migrateIdentities(migrations);
    }
    void prune(Date recordsBefore, Date snoozesBefore) override
    {
        enter("prune");
        m_inner->prune(recordsBefore, snoozesBefore);
    }
    void recoverUnreadableData() override { m_inner->recoverUnreadableData(); }
    bool hasUnwrittenChanges() const override { return m_inner->hasUnwrittenChanges(); }
    void writeUnwrittenChanges() override { m_inner->writeUnwrittenChanges(); }

private:
    std::shared_ptr<DeliveryStoring> m_inner;
};

} // namespace quorvane::testing
