#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

/// One SELECT on the calling thread's connection, read straight from the engine: for the long lists
/// read whole at start, where Qt Sql's per-value conversions cost more than the read itself. Values
/// come as Database::run would give them; errors throw Failure with the engine's text.
class RowReader final
{
public:
    explicit RowReader(const QString& sql);
    /// The same on an engine handle of the caller's (the thread's connection when null).
    RowReader(const QString& sql, sqlite3* handle);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    /// Moves to the next row; false after the last.
    bool next();

    qint64 integer(int column) const;
    QString text(int column) const;
    /// A TEXT value's bytes as stored, valid until the next call; nullopt for any other type.
    std::optional<QByteArrayView> utf8(int column) const;
    /// NULL as an invalid QVariant, INTEGER as qlonglong, REAL as double, TEXT as QString, BLOB as bytes.
    QVariant value(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};
