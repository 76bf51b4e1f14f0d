#pragma once

#include "records/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane {

// A failed SQLite call: its result code (the primary code, SQLITE_FULL, SQLITE_CORRUPT, ...),
// the extended code, the error number of the system call that failed under it (0 when none did)
// and SQLite's own text, for test output only. What it says about the file is
// preferenceFileFault()'s to tell.
class SqliteError : public Error {
public:
    SqliteError(int code, int extendedCode, int systemError, QString text)
        : m_code(code), m_extendedCode(extendedCode), m_systemError(systemError), m_text(std::move(text))
    {
    }

    int code() const { return m_code; }
    int extendedCode() const { return m_extendedCode; }
    int systemError() const { return m_systemError; }

    QString message() const override;
    QString debugDescription() const override;
    bool operator==(const SqliteError& other) const { return m_code == other.m_code; }

private:
    int m_code;
    int m_extendedCode;
    int m_systemError;
    QString m_text;
};

// One open connection to a database file, closed when it goes. Every failing call throws
// SqliteError; a call that meets another process's lock fails at once (SQLITE_BUSY), as no busy
// handler is set. Main thread only, like everything that uses it.
class SqliteDatabase {
public:
    // A prepared statement of this connection. When it goes it is reset and kept by the
    // connection, so that the next statement of the same text need not be compiled again.
    class Statement {
    public:
        Statement(SqliteDatabase& database, const char* sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        void bind(int index, const QString& text);
        void bind(int index, const QByteArray& bytes);
        void bind(int index, qint64 number);

        // Runs one step: true while it gives a row, false once it is done.
        bool step();

        // The storage class of a column of the current row (SQLITE_INTEGER, SQLITE_TEXT, ...).
        int columnType(int column) const;
        // The column as it is stored: the bytes of a text or blob, the number of an integer.
        QByteArray columnBytes(int column) const;
        qint64 columnNumber(int column) const;

    private:
        SqliteDatabase& m_database;
        sqlite3_stmt* m_statement = nullptr;
    };

    // Opens an existing file for reading and writing (read-only when the file does not allow
    // writing); never creates one.
    explicit SqliteDatabase(const QString& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that give no rows.
    void execute(const char* sql);
    // The text of the first column of the first row a statement gives, if any.
    std::optional<QByteArray> firstText(const char* sql);
    // Whether a transaction is open (an explicit one, or one SQLite left open after a failure).
    bool inTransaction() const;

    // Throws the connection's current error when the code is a failure.
    void check(int code) const;

private:
    sqlite3* m_handle = nullptr;
    // Compiled statements not in use, by their text; finalised before the connection closes.
    std::unordered_map<std::string, sqlite3_stmt*> m_idleStatements;
};

} // namespace quorvane
