#pragma once

#include "records/Json.h"

#include <QByteArray>
#include <QList>

#include <utility>

namespace quorvane {

// A list of stored records, each with the JSON it was last written as, so that writing the list
// again encodes only the records that are new or changed and joins the others as they stand. A
// record that has not been encoded yet has an empty text. Records change only through this
// type, which drops the text of a record that changes.
template<class Record>
class EncodedRecordList {
public:
    EncodedRecordList() = default;
    // Records read from storage: they are encoded on their first write, since the stored text
    // need not be the one this program writes.
    explicit EncodedRecordList(QList<Record> records) : m_records(std::move(records)), m_json(m_records.size()) {}

    const QList<Record>& records() const { return m_records; }
    qsizetype size() const { return m_records.size(); }
    const Record& operator[](qsizetype position) const { return m_records[position]; }

    void reserve(qsizetype size)
    {
        m_records.reserve(size);
        m_json.reserve(size);
    }

    void append(Record record, QByteArray json = {})
    {
        m_records.append(std::move(record));
        m_json.append(std::move(json));
    }

    void appendFrom(const EncodedRecordList& other, qsizetype position)
    {
        append(other.m_records[position], other.m_json[position]);
    }

    void replace(qsizetype position, Record record)
    {
        m_records[position] = std::move(record);
        m_json[position] = QByteArray();
    }

    // Gives the number of records removed; removing none copies nothing.
    template<class Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        qsizetype first = 0;
        while (first < size() && !predicate(std::as_const(m_records)[first]))
            ++first;
        if (first == size())
            return 0;
        EncodedRecordList remaining;
        remaining.reserve(size() - 1);
        for (qsizetype i = 0; i < first; ++i)
            remaining.appendFrom(*this, i);
        for (qsizetype i = first + 1; i < size(); ++i) {
            if (!predicate(std::as_const(m_records)[i]))
                remaining.appendFrom(*this, i);
        }
        const qsizetype removed = size() - remaining.size();
        *this = std::move(remaining);
        return removed;
    }

    // Whether both hold the very same lists, not merely equal ones; answers at once.
    bool isSharedWith(const EncodedRecordList& other) const
    {
        return m_records.isSharedWith(other.m_records) && m_json.isSharedWith(other.m_json);
    }

    // Encodes the records without a text and gives the length of their JSON array. Throws
    // JsonEncodingError.
    qsizetype encodeMissing()
    {
        qsizetype length = 2;
        for (qsizetype i = 0; i < size(); ++i) {
            if (std::as_const(m_json)[i].isEmpty())
                m_json[i] = json::encodeToBytes(std::as_const(m_records)[i]);
            length += std::as_const(m_json)[i].size() + 1;
        }
        return length;
    }

    // Appends the JSON array of the records, once encodeMissing() has encoded them all, so that
    // a writer joins the lists into its own bytes without copying them in between.
    void appendJoinedJson(QByteArray& out) const
    {
        out.append('[');
        for (qsizetype i = 0; i < size(); ++i) {
            if (i > 0)
                out.append(',');
            out.append(m_json[i]);
        }
        out.append(']');
    }

private:
    QList<Record> m_records;
    QList<QByteArray> m_json;
};

} // namespace quorvane
