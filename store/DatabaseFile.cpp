#include "store/DatabaseFile.h"

#include "store/FileCompaction.h"
#include "store/SqliteHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <utility>

namespace {

const QByteArray kSqliteMagic("SQLite format 3\0", 16);
// The length is given because the text starts with a NUL: 4 leading bytes and 15 of text make 19.
const QByteArray kJetMagic("\0\x01\0\0Standard Jet DB", 19);
const QByteArray kAceMagic("\0\x01\0\0Standard ACE DB", 19);

// Another program's write, or the lock that a closing reader of another program holds for a moment,
// keeps a new reader out; the check waits for it rather than calling the file unreadable.
constexpr int kBusyMs = 5000;

bool isDamage(int rc)
{
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB, 267,
    // becomes 11, SQLITE_CORRUPT.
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

DatabaseFile::State DatabaseFile::inspect(const QString& path, QString* detail, SqliteHandle* keep)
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

    SqliteHandle handle;
    int rc = handle.open(path);
    if (rc != SQLITE_OK) {
        if (detail)
            *detail = handle.error();
        return isDamage(rc) ? State::Damaged : State::Unreadable;
    }
    sqlite3_busy_timeout(handle.get(), kBusyMs);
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
        if (verdict == QLatin1String("ok")) {
            if (keep)
                *keep = std::move(handle);
            return State::Sound;
        }
        if (detail)
            *detail = verdict;
        return State::Damaged;
    }
    return isDamage(rc) ? State::Damaged : State::Unreadable;
}

void DatabaseFile::compact(const QString& path)
{
    FileCompaction compaction(path);
    compaction.vacuum();
    compaction.fold();
}
