#pragma once

#include "platform/InMemoryPreferenceStore.h"

#include <optional>

namespace quorvane::testing {

// Preferences that another program may lock: the lock is taken after a chosen number of reads
// from now on and held until let go, every read meanwhile finding the file busy and every write
// refused, as a held lock does. Or one chosen read fails for a passing reason and the next ones
// find the file again. Reads are counted, so that a test can find how many an operation makes.
class LockablePreferences final : public PreferenceStoring {
public:
    // What the file holds; a test may seed or read it directly.
    mutable InMemoryPreferenceStore file;

    PreferenceValue value(const QString& key) const override
    {
        takeLockIfDue();
        const int read = m_reads++;
        if (m_failAt == read)
            return PreferenceValue::busy();
        return file.value(key);
    }
    void setData(const QString& key, const QByteArray& data) override
    {
        takeLockIfDue();
        file.setData(key, data);
    }
    void setString(const QString& key, const QString& text) override
    {
        takeLockIfDue();
        file.setString(key, text);
    }
    void setBool(const QString& key, bool flag) override
    {
        takeLockIfDue();
        file.setBool(key, flag);
    }
    void remove(const QString& key) override
    {
        takeLockIfDue();
        file.remove(key);
    }
    bool isUnreadable() const override { return file.isUnreadable(); }
    bool resetUnreadableStorage() override { return file.resetUnreadableStorage(); }

    int reads() const { return m_reads; }
    // The lock is taken at the first read or write after `count` more reads.
    void lockAfterReads(int count) { m_lockAt = m_reads + count; }
    void failReadOnce(int next) { m_failAt = m_reads + next; }
    // Whether the lock has been taken since lockAfterReads(), let go or not.
    bool wasLocked() const { return m_wasLocked; }
    void letGo()
    {
        m_lockAt.reset();
        file.setBusy(false);
    }

private:
    void takeLockIfDue() const
    {
        if (m_lockAt && m_reads >= *m_lockAt) {
            m_lockAt.reset();
            m_wasLocked = true;
            file.setBusy(true);
        }
    }

    mutable int m_reads = 0;
    mutable bool m_wasLocked = false;
    mutable std::optional<int> m_lockAt;
    std::optional<int> m_failAt;
};

} // namespace quorvane::testing
