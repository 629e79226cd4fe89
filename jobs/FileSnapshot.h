#pragma once

#include "jobs/InjFileEntry.h"

#include <QList>
#include <QString>

/// The rows of one base in a snapshot table of embedded files: `file_shot` (what the peer reported
/// having, read by the embedding) or `file_shot2` (what this side extracted, listed back to the peer).
/// Names compare ignoring letter case, with "\" and "/" alike; this side stores them with "/".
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
    void record(const InjFileEntry& entry) const;
    /// Every row of the base, in the order the database returns them.
    QList<InjFileEntry> rows() const;

private:
    QString m_table;
    qint32 m_baseId;
};
