/*
 * Owns at most one SQLite connection: opening or move-assigning first closes the one held, and a
 * moved-from object is left empty.
 */
#include "store/SqliteHandle.h"

#include <QFile>

#include <sqlite3.h>
#include <utility>

SqliteHandle::~SqliteHandle()
{
    close();
}

SqliteHandle::SqliteHandle(SqliteHandle&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{ }

SqliteHandle& SqliteHandle::operator=(SqliteHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

// When opening fails SQLite usually still hands out a handle, so error() can tell the reason until
// the next close().
int SqliteHandle::open(const QString& path)
{
    close();
    // No SQLITE_OPEN_CREATE: a vanished file must not come back empty.
    return sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
}

int SqliteHandle::close()
{
    const int rc = m_db ? sqlite3_close(m_db) : SQLITE_OK;
    m_db = nullptr;
    return rc;
}

QString SqliteHandle::error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}
