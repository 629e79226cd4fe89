#include "store/DatabaseFile.h"

#include "platform/Failure.h"
#include "platform/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const QByteArray kSqliteMagic("SQLite format 3\0", 16);
const QByteArray kJetMagic("\0\x01\0\0Standard Jet DB", 19);
const QByteArray kAceMagic("\0\x01\0\0Standard ACE DB", 19);

// A handle of our own, apart from the connections of Database, closed on every path.
class Handle final
{
public:
    ~Handle() { close(); }

    int open(const QString& path)
    {
        // No SQLITE_OPEN_CREATE: a vanished file must not come back empty.
        return sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    int close()
    {
        const int rc = m_db ? sqlite3_close(m_db) : SQLITE_OK;
        m_db = nullptr;
        return rc;
    }
    sqlite3* get() const { return m_db; }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(); }

private:
    sqlite3* m_db = nullptr;
};

// How long the compaction at start waits for another program's write to end before it gives up.
constexpr int kBusyMs = 2000;

bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

bool DatabaseFile::looksLikeJet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kJetMagic.size());
    return head == kJetMagic || head == kAceMagic;
}

DatabaseFile::State DatabaseFile::inspect(const QString& path, QString* detail)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return State::Missing;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (detail)
            *detail = file.errorString();
        return State::Unreadable;
    }
    const QByteArray header = file.read(100);
    file.close();
    if (!header.startsWith(kSqliteMagic))
        return State::Foreign;
    if (header.size() < 100)
        return State::Damaged;

    Handle handle;
    int rc = handle.open(path);
    if (rc != SQLITE_OK) {
        if (detail)
            *detail = handle.error();
        return isDamage(rc) ? State::Damaged : State::Unreadable;
    }
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(handle.get(), "PRAGMA quick_check", -1, &statement, nullptr);
    QString verdict;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    if (rc != SQLITE_ROW && detail)
        *detail = handle.error();
    sqlite3_finalize(statement);
    if (rc == SQLITE_ROW) {
        if (verdict == QLatin1String("ok"))
            return State::Sound;
        if (detail)
            *detail = verdict;
        return State::Damaged;
    }
    return isDamage(rc) ? State::Damaged : State::Unreadable;
}

void DatabaseFile::compact(const QString& path)
{
    // Jet's compaction fails on a read-only file; ask the way writing would, for a clear message.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(errno == EACCES || errno == EROFS || errno == EPERM
                ? QStringLiteral("файл защищён от записи")
                : SystemErrorText::of(errno));
    ::close(fd);

    // In place, under SQLite's own locks: a copy renamed over the file would leave another program that
    // has it open writing into a database that is no longer there, or its log into the new one.
    Handle handle;
    if (handle.open(path) != SQLITE_OK)
        throw Failure(handle.error());
    sqlite3_busy_timeout(handle.get(), kBusyMs);
    const int rc = sqlite3_exec(handle.get(), "VACUUM", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw Failure(QStringLiteral("файл базы данных открыт другим процессом"));
    if (rc != SQLITE_OK)
        throw Failure(handle.error());
    // Folds the rewritten pages back into the file now; another reader may hold some back until later.
    sqlite3_exec(handle.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}
