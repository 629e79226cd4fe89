#pragma once

#include <QDateTime>
#include <QString>

/// The date stored for the first entry of an exchange archive; the zero date-time when no file lies
/// at the path or it has no entries.
class ArchiveDate final
{
public:
    static QDateTime of(const QString& path);
};
