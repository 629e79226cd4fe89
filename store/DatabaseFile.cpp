#include "store/DatabaseFile.h"

#include "platform/Failure.h"
#include "platform/UserOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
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

bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Claimed empty and closed to others before SQLite writes the copy into it.
QString temporaryName(const QString& folder)
{
    for (;;) {
        const QString name = folder
            + QStringLiteral("/mdb%1.tmp")
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (UserOnly::createFile(name))
            return name;
        if (errno == EACCES || errno == EROFS || errno == EPERM)
            throw Failure(
                QStringLiteral("папка %1 защищена от записи").arg(QDir::toNativeSeparators(folder)));
        if (errno != EEXIST)
            throw Failure(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

// Removes the temporary database and whatever SQLite put beside it, unless it became the database.
class TemporaryFiles final
{
public:
    explicit TemporaryFiles(QString path)
        : m_path(std::move(path))
    { }
    ~TemporaryFiles()
    {
        if (m_path.isEmpty())
            return;
        for (const char* suffix : { "", "-journal", "-wal", "-shm" })
            QFile::remove(m_path + QLatin1String(suffix));
    }
    void release() { m_path.clear(); }

private:
    QString m_path;
};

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
    // Jet's compaction deletes the original first and fails on a read-only file; a rename would quietly
    // replace it, so ask the way writing would.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(errno == EACCES || errno == EROFS || errno == EPERM
                ? QStringLiteral("файл защищён от записи")
                : QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);

    const QString folder = QFileInfo(path).absolutePath();
    const QString target = temporaryName(folder);
    TemporaryFiles cleanup(target);

    Handle handle;
    if (handle.open(path) != SQLITE_OK)
        throw Failure(handle.error());
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle.get(), "VACUUM INTO ?1", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray name = QFile::encodeName(target);
        sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(statement);
    }
    const QString error = handle.error();
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw Failure(error);
    if (handle.close() != SQLITE_OK)
        throw Failure(QStringLiteral("файл базы данных занят"));

    // Closing the last connection folds the write-ahead log into the file and removes it. A log that
    // is still there belongs to someone else's connection and would be replayed onto the new file.
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        throw Failure(QStringLiteral("файл базы данных открыт другим процессом"));

    syncPath(target, O_RDWR);
    // The mode bits themselves: Qt's permissions add the owner's write bit for root.
    struct stat original
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &original) == 0)
        ::chmod(QFile::encodeName(target).constData(), original.st_mode & 07777);
    std::error_code ec;
    std::filesystem::rename(
        QFile::encodeName(target).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec)
        throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
    cleanup.release();
    syncPath(folder, O_RDONLY | O_DIRECTORY);
}
