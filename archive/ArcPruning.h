#pragma once

#include <QString>
#include <QStringList>

/// Which old archives go when the folder is to keep only the newest few.
class ArcPruning final
{
public:
    /// The archive files of folder beyond the newest keep, oldest first, as full paths: only regular
    /// files whose names the archive job makes (ArcFileName) count, ordered by the moment their names
    /// give. current, the archive just written, counts among the kept whatever its name says, so a
    /// clock put back never costs the newest copy. keep 0 keeps all.
    static QStringList surplus(const QString& folder, int keep, const QString& current);
};
