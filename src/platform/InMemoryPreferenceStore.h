#pragma once

#include "records/PreferenceStoring.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace quorvane {

// Preferences held in memory, for tests. Values keep the exact type they were given, so a test
// can put a text or a number where binary data belongs. Successful writes are counted, in total
// and per key, and writes can be made to fail on cue. Header-only, so that the tests of every
// folder can use it without linking the platform library.
class InMemoryPreferenceStore final : public PreferenceStoring {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }

    void setData(const QString& key, const QByteArray& data) override { write(key, QVariant(data)); }
    void setString(const QString& key, const QString& text) override { write(key, QVariant(text)); }
    void setBool(const QString& key, bool flag) override { write(key, QVariant(flag)); }
    void remove(const QString& key) override { write(key, QVariant()); }

    // Puts a value of any type under the key, or removes it for an invalid value, as something
    // outside the program would; not counted as a write and never failing.
    void seed(const QString& key, const QVariant& value)
    {
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
    }

    // The next `count` writes fail with writeFailed and change nothing.
    void failNextWrites(int count = 1) { m_failingWrites = count; }

    int writeCount() const { return m_writeCount; }
    int writeCount(const QString& key) const { return m_writeCountByKey.value(key); }

private:
    void write(const QString& key, const QVariant& value)
    {
        if (m_failingWrites > 0) {
            --m_failingWrites;
            throw PreferenceWriteError::writeFailed();
        }
        seed(key, value);
        ++m_writeCount;
        ++m_writeCountByKey[key];
    }

    QHash<QString, QVariant> m_values;
    QHash<QString, int> m_writeCountByKey;
    int m_writeCount = 0;
    int m_failingWrites = 0;
};

} // namespace quorvane
