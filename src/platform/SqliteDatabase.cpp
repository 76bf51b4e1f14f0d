#include "platform/SqliteDatabase.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

namespace quorvane {

QString SqliteError::message() const
{
    return QCoreApplication::translate("SqliteError",
                                       "The preferences file could not be used. Make sure the disk has free space and "
                                       "your home folder can be written to, then try again.");
}

QString SqliteError::debugDescription() const
{
    return QStringLiteral("SqliteError(%1/%2, errno %3: %4)")
        .arg(m_code)
        .arg(m_extendedCode)
        .arg(m_systemError)
        .arg(m_text);
}

SqliteDatabase::SqliteDatabase(const QString& path)
{
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, SQLITE_OPEN_READWRITE, nullptr);
    if (code == SQLITE_OK)
        return;
    // A handle comes back even when opening fails, to carry the error; it must still be closed.
    const SqliteError error(code & 0xff, m_handle ? sqlite3_extended_errcode(m_handle) : code,
                            m_handle ? sqlite3_system_errno(m_handle) : 0,
                            QString::fromUtf8(m_handle ? sqlite3_errmsg(m_handle) : sqlite3_errstr(code)));
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    throw error;
}

SqliteDatabase::~SqliteDatabase()
{
    for (const auto& [sql, statement] : m_idleStatements)
        sqlite3_finalize(statement);
    // Closing rolls back a transaction a failure left open.
    sqlite3_close_v2(m_handle);
}

void SqliteDatabase::execute(const char* sql)
{
    char* text = nullptr;
    const int code = sqlite3_exec(m_handle, sql, nullptr, nullptr, &text);
    sqlite3_free(text);
    check(code);
}

std::optional<QByteArray> SqliteDatabase::firstText(const char* sql)
{
    Statement statement(*this, sql);
    if (!statement.step())
        return std::nullopt;
    return statement.columnBytes(0);
}

bool SqliteDatabase::inTransaction() const
{
    return sqlite3_get_autocommit(m_handle) == 0;
}

void SqliteDatabase::check(int code) const
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    throw SqliteError(code & 0xff, sqlite3_extended_errcode(m_handle), sqlite3_system_errno(m_handle),
                      QString::fromUtf8(sqlite3_errmsg(m_handle)));
}

SqliteDatabase::Statement::Statement(SqliteDatabase& database, const char* sql) : m_database(database)
{
    // One kept statement per text: a second statement of the same text in use at the same time
    // is compiled afresh.
    if (const auto kept = m_database.m_idleStatements.find(sql); kept != m_database.m_idleStatements.end()) {
        m_statement = kept->second;
        m_database.m_idleStatements.erase(kept);
        return;
    }
    m_database.check(sqlite3_prepare_v2(m_database.m_handle, sql, -1, &m_statement, nullptr));
}

SqliteDatabase::Statement::~Statement()
{
    if (!m_statement)
        return;
    // Resetting ends the statement's reading, and with it any lock it held; an error it reports
    // is the last step's, which that step already threw.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    const auto [kept, added] = m_database.m_idleStatements.try_emplace(sqlite3_sql(m_statement), m_statement);
    if (!added)
        sqlite3_finalize(m_statement);
}

void SqliteDatabase::Statement::bind(int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    m_database.check(sqlite3_bind_text64(m_statement, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteDatabase::Statement::bind(int index, const QByteArray& bytes)
{
    // A zero-length blob must stay a blob, not become NULL: bind_zeroblob keeps the type.
    if (bytes.isEmpty()) {
        m_database.check(sqlite3_bind_zeroblob(m_statement, index, 0));
        return;
    }
    m_database.check(sqlite3_bind_blob64(m_statement, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT));
}

void SqliteDatabase::Statement::bind(int index, qint64 number)
{
    m_database.check(sqlite3_bind_int64(m_statement, index, number));
}

bool SqliteDatabase::Statement::step()
{
    const int code = sqlite3_step(m_statement);
    m_database.check(code);
    return code == SQLITE_ROW;
}

int SqliteDatabase::Statement::columnType(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

QByteArray SqliteDatabase::Statement::columnBytes(int column) const
{
    // Asking for the bytes first and then the size is the order SQLite documents.
    const void* bytes = sqlite3_column_type(m_statement, column) == SQLITE_TEXT
                            ? static_cast<const void*>(sqlite3_column_text(m_statement, column))
                            : sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!bytes || size <= 0)
        return QByteArray("");
    return QByteArray(static_cast<const char*>(bytes), size);
}

qint64 SqliteDatabase::Statement::columnNumber(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

} // namespace quorvane
