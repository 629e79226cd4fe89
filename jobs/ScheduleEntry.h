#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

/// A row of `sync_times` as the scheduler reads it, joined with its base.
struct ScheduleEntry
{
    qint32 baseId = 0;
    qint32 entryId = 0; ///< `sync_times`.`id`
    int day = 8; ///< 0 Monday … 6 Sunday, 7 every day, 8 every `interval` minutes
    QTime time; ///< time of day; the date part of the stored value is ignored
    int type = 2; ///< 0 load, 1 unload, anything else load then unload
    bool writeIfRead = false;
    int interval = 10;
    int tryCount = 0; ///< 0: no limit
    int tryUsed = 0;
    QString timeBorder; ///< compared exactly: "n" no window, "y" the window, anything else (NULL too) never
    QTime timeBorderFrom;
    QTime timeBorderTo;
};
