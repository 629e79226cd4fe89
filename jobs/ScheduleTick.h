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
/// stay the same, since reading thousands of rows every 10 s would hold up the main thread. The
/// decisions and the starts run on the main thread; the window has the fresh reads made on a thread of
/// their own (begin(), read(), finish()).
class ScheduleTick final
{
public:
    explicit ScheduleTick(JobHost& host);

    /// The whole tick on the calling thread. Throws Failure on the first row that cannot be
    /// evaluated; the rows after it and the later steps are skipped until the next tick.
    void run();

    /// Counts the due run of an entry as done without a job: the base's last-done column gets now and
    /// the entry's attempts start again from 0.
    static void markScheduleDone(qint32 baseId, qint32 entryId, const QString& column, const QDateTime& now);

    /// The query of the exchange entries, with the parameters :AutoExchange (1) and :Day (Monday 0).
    static QString exchangeQuery();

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
    /// What a tick reads fresh: the exchange entries and the group actions of a weekday, or the
    /// failure of either query, which the tick then throws where it would have read.
    struct Reading
    {
        Rows exchange;
        std::optional<Failure> exchangeFailed;
        GroupActionSchedule::Rows groups;
        std::optional<Failure> groupsFailed;
    };
    /// The fresh read on the calling thread's own connection; any thread, never throws.
    static Reading read(int weekday);

    /// The first half of a tick at now, on the main thread: when the rows kept are current it runs
    /// the whole tick (and may throw as run() does) and returns true; otherwise the caller has
    /// read(weekday()) made and hands it to finish().
    bool begin(const QDateTime& now);
    /// The weekday begin() wants read.
    int weekday() const { return m_pending.weekday; }
    /// The second half: false, with nothing done, when the database changed since begin() or the
    /// last finish() (a job may have ended in between, and the reading would start it again): have
    /// it read once more. Otherwise decides and starts with the reading, as run() does.
    bool finish(Reading reading);
    /// The second half with the read made here, on the calling thread: for a database that keeps
    /// changing under the reads made elsewhere.
    void finishHere();

private:
    struct Pending
    {
        QDateTime now;
        Database::ChangeStamp stamp;
        int weekday = -1;
    };

    /// Keeps the reading and runs the three steps with it.
    void complete(Reading reading);
    void exchangeEntries(const QDateTime& now);
    void automaticArchive(const QDateTime& now);
    static Rows readExchange(int weekday);

    JobHost& m_host;
    std::optional<Rows> m_rows;
    GroupActionSchedule m_groupActions;
    Pending m_pending;
};
