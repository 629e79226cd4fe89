#pragma once

#include "jobs/GroupActionSchedule.h"
#include "jobs/ScheduleEntry.h"
#include "platform/Failure.h"
#include "store/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class JobHost;

/// One pass of the scheduler: finds the due schedule entries of the bases with "Автоматически" on and
/// starts their jobs through the host. Everything comes from the settings database and the clock, so a
/// restart loses nothing; a long-lived tick only keeps the rows it read while the database and the day
/// stay the same, since reading thousands of rows every 10 s would hold up the main thread. Runs on the
/// main thread.
class ScheduleTick final
{
public:
    explicit ScheduleTick(JobHost& host);

    /// Throws Failure on the first row that cannot be evaluated; the rows after it and the later steps
    /// are skipped until the next tick.
    void run();

    /// Counts the due run of an entry as done without a job: the base's last-done column gets now and
    /// the entry's attempts start again from 0.
    static void markScheduleDone(qint32 baseId, qint32 entryId, const QString& column, const QDateTime& now);

    /// The query of the exchange entries, with the parameters :AutoExchange (1) and :Day (Monday 0).
    static QString exchangeQuery();

private:
    void exchangeEntries(const QDateTime& now);
    void groupActions(const QDateTime& now);
    void automaticArchive(const QDateTime& now);

    struct Row
    {
        ScheduleEntry entry;
        qint64 last = 0; ///< the base's last-done time of the entry's type, wall-clock milliseconds
    };
    /// Today's rows of the exchange query in its order, up to the first one that could not be read.
    struct Rows
    {
        Database::ChangeStamp stamp;
        int weekday = -1;
        QList<Row> rows;
        std::optional<Failure> unreadable;
    };
    const Rows& todaysRows(int weekday);

    JobHost& m_host;
    std::optional<Rows> m_rows;
    GroupActionSchedule m_groupActions;
};
