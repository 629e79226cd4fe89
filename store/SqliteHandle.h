#pragma once

#include <QString>

struct sqlite3;

/// An engine handle of our own on a file, apart from the connections of Database, closed on every path.
class SqliteHandle final
{
public:
    SqliteHandle() = default;
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;
    SqliteHandle(SqliteHandle&& other) noexcept;
    SqliteHandle& operator=(SqliteHandle&& other) noexcept;

    /// An existing file, for reading and writing; the engine's result code.
    int open(const QString& path);
    int close();
    sqlite3* get() const { return m_db; }
    /// The engine's text of the last error.
    QString error() const;

private:
    sqlite3* m_db = nullptr;
};
