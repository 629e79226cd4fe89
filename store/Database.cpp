/*
 * Keeps one SQLite connection per thread in t_connection and runs statements on it. The path, the
 * read-only mode and a generation counter are shared by all threads: setPath() and setReadOnly()
 * raise the counter, and a thread whose connection carries an older number replaces it at its next
 * connection() call. run() and changeStamp() go through connection(), so their callers need not
 * open anything first.
 */
#include "store/Database.h"

#include "platform/Failure.h"
#include "platform/NameOrder.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <sqlite3.h>

namespace {

QMutex g_pathMutex;
QString g_path;
std::atomic<bool> g_readOnly { false };
std::atomic<int> g_generation { 0 };
// Numbers the connection names, which must differ across threads because Qt keeps them in one list
// for the whole process.
std::atomic<quint64> g_serial { 0 };

// SQLite's lower() leaves Cyrillic alone; LCase lower-cases all of Unicode.
void lcase(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray lower = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toLower().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since lower is destroyed on return.
    sqlite3_result_text(context, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
}

// SQLite compares bytes, which puts "б" after "В" and "Ё" before "А".
int compareNames(void*, int sizeA, const void* a, int sizeB, const void* b)
{
    // SQLite gives the sizes in bytes, while QStringView counts 16-bit units: 10 bytes are 5
    // units.
    return NameOrder::compare(QStringView(static_cast<const char16_t*>(a), sizeA / 2),
        QStringView(static_cast<const char16_t*>(b), sizeB / 2));
}

struct ThreadConnection
{
    QString name;
    int generation = -1;

    ~ThreadConnection() { drop(); }

    void drop()
    {
        if (name.isEmpty())
            return;
        // Past the end of the application the SQL plugin may already be gone.
        if (QCoreApplication::instance()) {
            {
                // The inner block destroys this handle before removeDatabase(), which needs the
                // connection to be out of use. The false keeps Qt from opening a closed connection
                // just to close it again.
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        name.clear();
    }
};

thread_local ThreadConnection t_connection;

} // namespace

QString Database::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("bases.mdb"));
}

void Database::setPath(const QString& path)
{
    QMutexLocker lock(&g_pathMutex);
    g_path = path;
    ++g_generation;
}

QString Database::path()
{
    QMutexLocker lock(&g_pathMutex);
    // An empty path stands for the default one, so setPath() with an empty string goes back to it.
    return g_path.isEmpty() ? defaultPath() : g_path;
}

void Database::setReadOnly(bool readOnly)
{
    QMutexLocker lock(&g_pathMutex);
    g_readOnly = readOnly;
    ++g_generation;
}

sqlite3* Database::engineHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // The driver wraps its handle in a QVariant; the type name is checked before the cast because
    // another driver would store a different pointer type there.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

void Database::registerFunctions(const QSqlDatabase& db)
{
    sqlite3* sqlite = engineHandle(db);
    if (!sqlite)
        return;
    sqlite3_create_function_v2(
        sqlite, "LCase", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &lcase, nullptr, nullptr, nullptr);
    // Functions and collations belong to a single SQLite connection, so each new one needs them
    // again. The aligned UTF-16 form is what lets compareNames read the buffers as char16_t.
    sqlite3_create_collation_v2(
        sqlite, NameCollation.latin1(), SQLITE_UTF16_ALIGNED, nullptr, &compareNames, nullptr);
}

QSqlDatabase Database::connection()
{
    if (!t_connection.name.isEmpty() && t_connection.generation == g_generation.load()) {
        QSqlDatabase db = QSqlDatabase::database(t_connection.name, false);
        if (db.isOpen())
            return db;
    }
    t_connection.drop();

    // Read before the mode and the path. If either changes while the connection is being opened,
    // it carries the old number and is replaced at the next call, rather than passing for current.
    const int generation = g_generation.load();
    const bool readOnly = g_readOnly;
    if (readOnly) {
        // A WAL file wants its shared-memory file beside it, which cannot be made in this folder; then
        // it is read as it stands.
        if (openReadOnly(generation, false).isEmpty())
            return QSqlDatabase::database(t_connection.name, false);
        // The failed attempt has left its name in t_connection; without this the next attempt
        // would overwrite it and the first connection would stay registered.
        t_connection.drop();
        const QString failure = openReadOnly(generation, true);
        if (!failure.isEmpty()) {
            t_connection.drop();
            throw Failure(failure);
        }
        return QSqlDatabase::database(t_connection.name, false);
    }

    const QString name = QStringLiteral("meridex-%1").arg(++g_serial);
    bool failed = false;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        // Recorded before open(), so that drop() can also remove a connection that failed to open.
        t_connection.name = name;
        t_connection.generation = generation;
        if (!db.open()) {
            failed = true;
            failure = db.lastError().text();
        } else {
            registerFunctions(db);
            for (const char* pragma : { "PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL" }) {
                QSqlQuery query(db);
                if (query.exec(QString::fromLatin1(pragma)))
                    continue;
                // A write-protected file stays in its journal mode and can still be read.
                if ((query.lastError().nativeErrorCode().toInt() & 0xff) == SQLITE_READONLY)
                    continue;
                // The low byte of an extended SQLite code is its primary code: 1032 & 0xff is 8,
                // SQLITE_READONLY. Other errors end the setup and make the connection fail.
                failed = true;
                failure = errorText(query);
                break;
            }
        }
    }
    // Dropped only once no handle or query of it is left, or Qt keeps it alive.
    if (failed) {
        t_connection.drop();
        throw Failure(failure);
    }
    return QSqlDatabase::database(name, false);
}

// Returns an empty string on success. On failure the caller must drop the connection, which works
// only after db and probe here are gone.
QString Database::openReadOnly(int generation, bool immutable)
{
    const QString name = QStringLiteral("meridex-%1").arg(++g_serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    t_connection.name = name;
    t_connection.generation = generation;
    // The URL form is needed to pass mode and immutable to SQLite; its encoding keeps a "?" or "#"
    // in a file name from being taken for the start of the query or fragment.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path()).absoluteFilePath());
    url.setQuery(immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    db.setDatabaseName(QString::fromLatin1(url.toEncoded()));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000;QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!db.open())
        return db.lastError().text();
    registerFunctions(db);
    // SQLite can open a file without reading it, so the query on sqlite_master brings out an
    // unreadable file here, while connection() can still try the immutable form.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("PRAGMA foreign_keys=ON"))
        || !probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
        return errorText(probe);
    return QString();
}

void Database::closeConnection()
{
    t_connection.drop();
}

Database::ChangeStamp Database::changeStamp()
{
    const QSqlDatabase db = connection();
    ChangeStamp stamp;
    stamp.path = db.databaseName();
    // data_version moves when another connection commits; this connection's own commits show in
    // total_changes.
    QSqlQuery version(db);
    if (version.exec(QStringLiteral("PRAGMA data_version")) && version.next())
        stamp.dataVersion = version.value(0).toLongLong();
    if (version.exec(QStringLiteral("PRAGMA schema_version")) && version.next())
        stamp.schemaVersion = version.value(0).toLongLong();
    version.finish();
    if (sqlite3* sqlite = engineHandle(db))
        stamp.ownChanges = sqlite3_total_changes64(sqlite);
    return stamp;
}

QString Database::errorText(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QSqlQuery Database::run(const QString& sql, const QVariantMap& parameters)
{
    QSqlQuery query(connection());
    // Rows are not cached, so callers can only step forward with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Failure(errorText(query));
    // Keys come without the colon: the key Day is bound to :Day.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!query.exec())
        throw Failure(errorText(query));
    // The returned query keeps using this thread's connection, so it should be destroyed before
    // closeConnection() is called.
    return query;
}
