/*
 * Runs one SQL statement through SQLite's C interface and hands out its rows. The constructor
 * compiles it, next() steps it, and the column methods read the row that next() has just reached,
 * so they are for use only after it returned true. The statement pointer is the only state: it
 * turns null at the end or on an error, and next() then keeps returning false.
 */
#include "store/RowReader.h"

#include "platform/Failure.h"
#include "store/Database.h"

#include <sqlite3.h>

RowReader::RowReader(const QString& sql)
    : RowReader(sql, nullptr)
{ }

RowReader::RowReader(const QString& sql, sqlite3* handle)
{
    sqlite3* sqlite = handle ? handle : Database::engineHandle(Database::connection());
    if (!sqlite)
        throw Failure(QStringLiteral("соединение с файлом настроек не открыто"));
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(sqlite, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(sqlite));
        // Needed here because a constructor that throws gets no destructor call. The error text is
        // copied first, as later calls on the connection may replace it.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        throw Failure(error);
    }
}

RowReader::~RowReader()
{
    sqlite3_finalize(m_statement);
}

bool RowReader::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // The connection is reached through the statement, so both it and the error text must be taken
    // before the finalize.
    sqlite3* sqlite = sqlite3_db_handle(m_statement);
    const QString error = QString::fromUtf8(sqlite3_errmsg(sqlite));
    // Finalized at once: an unfinished statement would hold the read transaction open.
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    if (rc != SQLITE_DONE)
        throw Failure(error);
    return false;
}

qint64 RowReader::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString RowReader::text(int column) const
{
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its length. NULL gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QString();
}

std::optional<QByteArrayView> RowReader::utf8(int column) const
{
    // The type is asked first: after a conversion by sqlite3_column_text it would no longer be
    // defined.
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QVariant RowReader::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_BLOB: {
        // An empty BLOB comes as a null pointer with size 0, which gives an empty QByteArray.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return QByteArray(data, sqlite3_column_bytes(m_statement, column));
    }
    case SQLITE_TEXT:
        return text(column);
    default:
        return QVariant();
    }
}
