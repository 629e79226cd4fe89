/*
 * Turns requests to start jobs into lines of text in `calls` and, depending on `outcome`, into the
 * database writes such a job would leave. The three starts for a base share started(), which gets
 * the finished text and the column to stamp; a group action follows a path of its own because its
 * time lives in `gd`. On both paths onStart runs first, so an exception from it leaves neither a
 * line nor a write.
 */
#include "tests/scheduler/RecordingJobHost.h"

#include "platform/Clock.h"
#include "store/Database.h"
#include "store/DbValue.h"

void RecordingJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    started(
        QStringLiteral("load %1 %2").arg(baseId).arg(entryId), baseId, entryId, QStringLiteral("LastDoRead"));
}

void RecordingJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    started(QStringLiteral("unload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId), baseId, entryId,
        QStringLiteral("LastDoWrite"));
}

void RecordingJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    started(QStringLiteral("loadunload %1 %2 %3").arg(baseId).arg(onlyIfLoaded).arg(entryId), baseId, entryId,
        QStringLiteral("LastDo"));
}

void RecordingJobHost::startAll(int mode)
{
    // Carries no time and runs neither onStart nor the outcome writes, unlike the other starts.
    calls.append(QStringLiteral("all %1").arg(mode));
}

void RecordingJobHost::startGroupAction(qint32 id)
{
    if (onStart)
        onStart();
    const QDateTime now = Clock::instance().now();
    calls.append(now.toString(QStringLiteral("HH:mm:ss ")) + QStringLiteral("gd ") + QString::number(id));
    if (outcome == Outcome::Success)
        Database::run(QStringLiteral("UPDATE `gd` SET `LastDo`=:ld WHERE `id`=") + QString::number(id),
            { { QStringLiteral("ld"), DbValue::dateTime(now) } });
}

void RecordingJobHost::started(const QString& call, qint32 baseId, qint32 entryId, const QString& column)
{
    if (onStart)
        onStart();
    // Read once, so the recorded time and the stored one are the same moment even if the clock
    // moves on.
    const QDateTime now = Clock::instance().now();
    calls.append(now.toString(QStringLiteral("HH:mm:ss ")) + call);
    const QString entry = QString::number(entryId);
    if (outcome == Outcome::Success) {
        // A placeholder can stand for a value but not for a column name, so the column goes into
        // the text itself.
        Database::run(QStringLiteral("UPDATE `bases` SET `%1`=:ld WHERE `ID`=:id").arg(column),
            { { QStringLiteral("ld"), DbValue::dateTime(now) }, { QStringLiteral("id"), baseId } });
        Database::run(QStringLiteral("UPDATE `sync_times` SET `try_used`=0 WHERE `id`=") + entry);
    } else if (outcome == Outcome::Failure) {
        Database::run(QStringLiteral("UPDATE `sync_times` SET `try_used`=`try_used`+1 WHERE `id`=") + entry);
    }
}
