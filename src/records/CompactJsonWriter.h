#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>
#include <QVarLengthArray>

namespace quorvane {

// Appends JSON text to a byte array in the very bytes QJsonDocument's compact form gives for
// the same values, without building QJsonValues first: stores that write thousands of records
// at once spend most of their time building and tearing down those values. The bytes matter
// because a store that did not change writes what it wrote before, and written files compare
// equal across versions of this program.
//
// Qt's forms, as this writer repeats them: objects list their keys in ascending order of UTF-16
// code units whatever the order they were set in, the last value of a key winning; a whole
// number of at most 2^53 in magnitude is written as an integer (negative zero as 0), other
// numbers as QByteArray::number(value, 'g', QLocale::FloatingPointShortest); strings are UTF-8
// with `"` and `\` escaped, \b \f \n \r \t for those control characters, \u00XX for the others
// below U+0020, and \uXXXX in lower-case hex for a UTF-16 surrogate without its partner.
class CompactJsonWriter {
public:
    // Thrown by number() for a value JSON cannot hold. Qt would write null; the stores refuse such
    // a value instead, and the caller encodes the slow way to say where it was.
    struct NonFiniteNumber {};

    explicit CompactJsonWriter(QByteArray& out) : m_out(out) {}

    QByteArray& bytes() { return m_out; }

    void null() { m_out.append("null"); }
    void boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void integer(qint64 value);
    void number(double value);
    void string(QStringView text);
    void string(QLatin1StringView text);

    // One object being written: key() before each value, then end(). Keys may come in any order.
    class Object {
    public:
        explicit Object(CompactJsonWriter& writer);
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        // Starts the value of `key`; the value is written next through the writer.
        void key(QLatin1StringView key);
        void end();

    private:
        struct Entry {
            QLatin1StringView key;
            // Where "key":value begins and ends in the output.
            qsizetype begin = 0;
            qsizetype end = 0;
        };

        void reorder();

        CompactJsonWriter& m_writer;
        qsizetype m_start;
        QVarLengthArray<Entry, 8> m_entries;
        bool m_inOrder = true;
    };

private:
    QByteArray& m_out;
};

} // namespace quorvane
