#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>

struct sqlite3;

/// The settings database bases.mdb (SQLite). Qt Sql wants one connection per thread: each thread gets
/// its own on first use, with WAL (unless read-only), a busy timeout, foreign keys on, the function
/// LCase and the name collation registered, and loses it when the thread ends.
class Database final
{
public:
    /// The collation that orders names as a Russian user expects (letter case ignored, Ё right after
    /// Е), registered on every connection: "ORDER BY `Name` COLLATE " + NameCollation.
    static constexpr QLatin1String NameCollation { "RussianName", 11 };

    /// bases.mdb in the program folder.
    static QString defaultPath();
    /// The file that connections opened from now on use (tests point it elsewhere).
    static void setPath(const QString& path);
    static QString path();
    /// Connections opened from now on only read, without WAL: a file in a folder that cannot be written
    /// (a WAL file is then read as it stands when its shared-memory file cannot be made).
    static void setReadOnly(bool readOnly);

    /// The calling thread's connection, opened when needed. Throws Failure when it cannot be opened.
    static QSqlDatabase connection();
    /// Closes the calling thread's connection (before the file is replaced, and at shutdown).
    static void closeConnection();

    /// Prepares and runs one statement with named parameters (":name"); throws Failure carrying the
    /// database engine's text. The query is positioned before the first row.
    static QSqlQuery run(const QString& sql, const QVariantMap& parameters = {});

    /// Tells whether the database may have changed: it differs from an earlier stamp of the same thread
    /// once any connection (this one included) has committed a change since.
    struct ChangeStamp
    {
        QString path;
        qint64 dataVersion = -1;
        qint64 ownChanges = -1;
        /// Moves with every change of the tables' layout, which ownChanges does not count.
        qint64 schemaVersion = -1;
        bool operator==(const ChangeStamp&) const = default;
    };
    /// The calling thread's stamp. Throws Failure when the connection cannot be opened.
    static ChangeStamp changeStamp();

    /// The engine's text of an error, as shown to the user.
    static QString errorText(const QSqlQuery& query);

    /// The engine's own handle under a connection; null when it is not open on SQLite.
    static sqlite3* engineHandle(const QSqlDatabase& db);

    /// Adds LCase and the name collation to a connection opened elsewhere (compaction, tools).
    static void registerFunctions(const QSqlDatabase& db);

private:
    /// Opens a read-only connection for the calling thread; the reason when it cannot read the file.
    static QString openReadOnly(int generation, bool immutable);
};
