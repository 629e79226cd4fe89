#include "store/FileCompaction.h"

#include "platform/Failure.h"

#include <sqlite3.h>
#include <utility>

namespace {

// How long the compaction at start waits for another program's write to end before it gives up.
constexpr int kBusyMs = 2000;

} // namespace

FileCompaction::FileCompaction(const QString& path, SqliteHandle handle)
    : m_handle(std::move(handle))
{
    if (!m_handle.get() && m_handle.open(path) != SQLITE_OK)
        throw Failure(m_handle.error());
    // Jet's compaction fails on a read-only file. SQLite opens such a file for reading only, so it
    // answers the question itself: a descriptor of our own on the file, once closed, would drop every
    // lock this process holds on it, and another program would then take itself for the file's last
    // user and remove the log under our connections.
    if (sqlite3_db_readonly(m_handle.get(), "main") == 1)
        throw Failure(QStringLiteral("файл защищён от записи"));
    sqlite3_busy_timeout(m_handle.get(), kBusyMs);
    // The copy that VACUUM builds stays in memory rather than in a file of its own. Its commit needs no
    // flush of the log: lost in a power cut, it leaves the file as it was, and the fold flushes the
    // log before it writes into the file.
    sqlite3_exec(
        m_handle.get(), "PRAGMA temp_store=MEMORY; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    m_openedAt = dataVersion();
}

void FileCompaction::vacuum()
{
    // In place, under SQLite's own locks: a copy renamed over the file would leave another program that
    // has it open writing into a database that is no longer there, or its log into the new one.
    const int rc = sqlite3_exec(m_handle.get(), "VACUUM", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw Failure(QStringLiteral("файл базы данных открыт другим процессом"));
    if (rc != SQLITE_OK)
        throw Failure(m_handle.error());
}

void FileCompaction::fold()
{
    // Another program's reader may hold some pages back until later.
    sqlite3_wal_checkpoint_v2(m_handle.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool FileCompaction::foldUnlessRead()
{
    sqlite3_busy_timeout(m_handle.get(), 0);
    const int rc
        = sqlite3_wal_checkpoint_v2(m_handle.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_handle.get(), kBusyMs);
    return rc == SQLITE_OK;
}

bool FileCompaction::othersWrote() const
{
    const qint64 now = dataVersion();
    return m_openedAt < 0 || now < 0 || now != m_openedAt;
}

qint64 FileCompaction::dataVersion() const
{
    // It moves with every commit of another connection, and with another connection's fold of the log;
    // this handle's own VACUUM and fold leave it.
    sqlite3_stmt* statement = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(m_handle.get(), "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}
