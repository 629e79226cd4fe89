#pragma once

#include <QString>

class SqliteHandle;

/// The file bases.mdb itself, below the connection: is it an SQLite database at all, is it whole, and
/// its compaction. Works on its own handle, so nothing here writes to a file it has not recognised.
class DatabaseFile final
{
public:
    enum class State
    {
        Missing, ///< absent, or empty: a new database may be created there
        Sound,
        Foreign, ///< not an SQLite database (an Access/Jet file, garbage)
        Damaged, ///< an SQLite database that cannot be read whole (truncated, corrupt)
        Unreadable, ///< cannot be looked at (permissions); the connection will say why
    };

    /// `detail` gets the engine's or the file system's text where there is one. A sound file's handle
    /// goes to `keep` when given, with the pages that the check has read. It reads the file's head
    /// through a descriptor of its own, so it runs only while this process has no connection to the
    /// file (closing that descriptor would drop the connection's locks).
    static State inspect(const QString& path, QString* detail = nullptr, SqliteHandle* keep = nullptr);
    /// True when the file starts like an Access/Jet database. The same rule as for inspect().
    static bool looksLikeJet(const QString& path);

    /// VACUUM in place, under SQLite's locks, so another program that has the file open goes on safely;
    /// SQLite's own temporary copy is unnamed and its journal goes with the transaction. Throws Failure
    /// with the reason ("файл базы данных открыт другим процессом" while another program writes to it);
    /// `path` is then left as it was.
    static void compact(const QString& path);
};
