#pragma once

#include <QDateTime>
#include <QString>

/// One entry of a ZIP archive as its central directory describes it.
struct ZipEntryInfo
{
    /// The name as stored: UTF-8 when flagged so or valid as such, otherwise the OEM code page 866 of
    /// Russian Windows tools.
    QString storedName;
    /// storedName with every "\" turned into "/", so both separators compare alike.
    QString name;
    /// The stored DOS date-time: local time, 2-second steps.
    QDateTime modified;
    /// Uncompressed size in bytes.
    qint64 size = 0;

    bool isFolder() const { return name.endsWith(u'/'); }
};
