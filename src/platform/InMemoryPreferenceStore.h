#pragma once

#include "records/PreferenceStoring.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace quorvane {

// Preferences held in memory, for tests. Values keep the kind they were given, so a test can put
// a text or a number where binary data belongs, and the whole store can be made unreadable the
// way a damaged file is. Successful writes are counted, in total and per key, and writes can be
// made to fail on cue. Header-only, so that the tests of every folder can use it without
// linking the platform library.
class InMemoryPreferenceStore final : public PreferenceStoring {
public:
    PreferenceValue value(const QString& key) const override
    {
        if (m_unreadable)
            return PreferenceValue::unreadable();
        if (m_busy)
            return PreferenceValue::busy();
        return m_values.value(key);
    }

    void setData(const QString& key, const QByteArray& data) override { write(key, PreferenceValue::data(data)); }
    void setString(const QString& key, const QString& text) override { write(key, PreferenceValue::text(text)); }
    void setBool(const QString& key, bool flag) override { write(key, PreferenceValue::flag(flag)); }
    void remove(const QString& key) override { write(key, PreferenceValue::absent()); }

    bool isUnreadable() const override { return m_unreadable; }

    // The unreadable values are set aside (kept for a test to look at) and the store starts
    // empty; not counted as a write.
    bool resetUnreadableStorage() override
    {
        if (!m_unreadable)
            return false;
        if (m_failingWrites > 0) {
            --m_failingWrites;
            throw PreferenceWriteError::writeFailed();
        }
        m_setAside.append(m_values);
        m_values.clear();
        m_unreadable = false;
        return true;
    }

    // Puts a value of any type under the key, or removes it for an invalid value, as something
    // outside the program would; not counted as a write and never failing.
    void seed(const QString& key, const QVariant& value)
    {
        const PreferenceValue stored = PreferenceValue::fromVariant(value);
        if (stored.isAbsent())
            m_values.remove(key);
        else
            m_values.insert(key, stored);
    }

    // From now on the store reads unreadable and refuses writes, as a damaged file does, until
    // resetUnreadableStorage().
    void makeUnreadable() { m_unreadable = true; }

    // While busy, every value reads busy and writes fail with writeFailed, as when another
    // program holds the file locked; the values are all still there afterwards.
    void setBusy(bool busy) { m_busy = busy; }

    // The next `count` writes fail with writeFailed and change nothing.
    void failNextWrites(int count = 1) { m_failingWrites = count; }

    int writeCount() const { return m_writeCount; }
    int writeCount(const QString& key) const { return m_writeCountByKey.value(key); }
    // The contents set aside by each reset, oldest first.
    const QList<QHash<QString, PreferenceValue>>& setAside() const { return m_setAside; }

private:
    void write(const QString& key, const PreferenceValue& value)
    {
        if (m_unreadable)
            throw PreferenceWriteError::unreadableFile();
        if (m_busy)
            throw PreferenceWriteError::writeFailed();
        if (m_failingWrites > 0) {
            --m_failingWrites;
            throw PreferenceWriteError::writeFailed();
        }
        if (value.isAbsent())
            m_values.remove(key);
        else
            m_values.insert(key, value);
        ++m_writeCount;
        ++m_writeCountByKey[key];
    }

    QHash<QString, PreferenceValue> m_values;
    QHash<QString, int> m_writeCountByKey;
    QList<QHash<QString, PreferenceValue>> m_setAside;
    int m_writeCount = 0;
    int m_failingWrites = 0;
    bool m_unreadable = false;
    bool m_busy = false;
};

} // namespace quorvane
