#pragma once

#include <QHash>

#include <vector>

namespace quorvane {

// Positions in a list of records, found by key without holding a copy of any key: the index
// keeps each key's hash only, and a look-up asks the caller whether the record at a position
// has the key. Identities are large to copy, and stores look up thousands of them at once.
class RecordPositionIndex {
public:
    void reserve(qsizetype size)
    {
        m_heads.reserve(size);
        m_entries.reserve(static_cast<std::size_t>(size));
    }

    void add(size_t hash, qsizetype position)
    {
        const auto head = m_heads.find(hash);
        if (head == m_heads.end()) {
            m_heads.insert(hash, static_cast<qsizetype>(m_entries.size()));
            m_entries.push_back(Entry{position, -1});
            return;
        }
        m_entries.push_back(Entry{position, *head});
        *head = static_cast<qsizetype>(m_entries.size()) - 1;
    }

    // A position under `hash` for which `matches(position)` holds, or -1.
    template<class Matches>
    qsizetype find(size_t hash, Matches matches) const
    {
        const auto head = m_heads.constFind(hash);
        if (head == m_heads.cend())
            return -1;
        for (qsizetype entry = *head; entry >= 0; entry = m_entries[static_cast<std::size_t>(entry)].next) {
            const qsizetype position = m_entries[static_cast<std::size_t>(entry)].position;
            if (matches(position))
                return position;
        }
        return -1;
    }

private:
    struct Entry {
        qsizetype position;
        // The entry added before this one under the same hash, or -1.
        qsizetype next;
    };

    QHash<size_t, qsizetype> m_heads;
    std::vector<Entry> m_entries;
};

} // namespace quorvane
