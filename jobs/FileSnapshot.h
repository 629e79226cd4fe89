#pragma once

#include "jobs/InjFileEntry.h"

#include <QHash>
#include <QList>
#include <QString>

/// The rows of one base in a snapshot table of embedded files: `file_shot` (what the peer reported
/// having, read by the embedding) or `file_shot2` (what this side extracted, listed back to the peer).
/// Names compare ignoring letter case, with "\" and "/" alike; this side stores them with "/".
///
/// The rows are read once, so a folder of thousands of files costs one query instead of a scan per
/// file; the object then follows its own writes. Nothing else writes a base's rows meanwhile: only the
/// load of the base does, and it never runs twice at once.
class FileSnapshot final
{
public:
    enum class Table
    {
        /// file_shot
        PeerHas,
        /// file_shot2
        Extracted,
    };

    FileSnapshot(Table table, qint32 baseId);

    /// The rows of the file; empty when there is none.
    QList<InjFileEntry> find(const QString& file) const;
    /// Updates the file's row when there is exactly one, inserts a row otherwise.
    void record(const InjFileEntry& entry);
    /// record() for each entry in order, all in one transaction.
    void recordAll(const QList<InjFileEntry>& entries);
    /// Every row of the base, in the order the database returned them, then the ones inserted since.
    QList<InjFileEntry> rows() const;

private:
    struct Row
    {
        qint64 id = 0;
        InjFileEntry entry;
    };

    static QString key(const QString& file);

    QString m_table;
    qint32 m_baseId;
    QList<Row> m_rows;
    QHash<QString, QList<qsizetype>> m_index;
};
