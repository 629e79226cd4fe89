#pragma once

#include "store/SqliteHandle.h"

#include <QString>

/// The compaction of bases.mdb in place, in steps, so that the program may read the file meanwhile:
/// VACUUM, then the fold of the rewritten pages from the log back into the file once no reader holds
/// them. Its handle stays open as long as the object, and tells whether anything else has written to
/// the file since it was opened.
class FileCompaction final
{
public:
    /// Opens the file, or takes `handle` when it is open on it already; throws Failure with the reason
    /// ("файл защищён от записи").
    explicit FileCompaction(const QString& path, SqliteHandle handle = {});

    /// VACUUM under SQLite's locks. Throws Failure ("файл базы данных открыт другим процессом" while
    /// another program writes to it); the file is then left as it was.
    void vacuum();
    /// Folds the log into the file and empties it, waiting for readers that hold parts of it.
    void fold();
    /// The same without waiting: folds what no reader holds back; true when the log is empty.
    bool foldUnlessRead();

    /// True when another connection has committed to the file since it was opened, or when that
    /// cannot be told.
    bool othersWrote() const;

    /// The handle, for reading the compacted file on the compaction's thread.
    sqlite3* handle() const { return m_handle.get(); }

private:
    qint64 dataVersion() const;

    SqliteHandle m_handle;
    qint64 m_openedAt = -1;
};
