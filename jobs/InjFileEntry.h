#pragma once

#include <QDateTime>
#include <QString>

/// One file of the embedded-file snapshots and of "InjFileList.txt": its path relative to the folder
/// of embedded files, its date-time as the archive entry kept it, and its size.
struct InjFileEntry
{
    QString file;
    QDateTime dt;
    qint64 size = 0;

    bool operator==(const InjFileEntry&) const = default;
};
