#pragma once

#include "jobs/GroupActionDecision.h"
#include "platform/Failure.h"
#include "store/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class JobHost;

/// The scheduler's step for group actions: those with "Запускать по расписанию" on whose time has come
/// are started through the host, in name order. Like the exchange entries, it keeps the rows it read
/// while the database and the day stay the same, so an idle tick costs next to nothing. Main thread.
class GroupActionSchedule final
{
public:
    /// The query of today's scheduled group actions, with the parameter :AU (true).
    static QString query(int weekday);

    /// Throws Failure on the first row that cannot be read; the rows before it have had their turn.
    void run(JobHost& host, const QDateTime& now);

    struct Row
    {
        GroupActionTime time;
        qint64 lastDo = 0; ///< wall-clock milliseconds
    };
    /// A weekday's rows in their order, up to the first one that could not be read.
    struct Rows
    {
        Database::ChangeStamp stamp;
        int weekday = -1;
        QList<Row> rows;
        std::optional<Failure> unreadable;
    };
    /// The fresh read on the calling thread's connection (any thread); throws Failure when the query
    /// fails. The stamp is left for the caller to set.
    static Rows read(int weekday);
    /// True when the rows kept were read under this stamp for this weekday.
    bool isCurrent(const Database::ChangeStamp& stamp, int weekday) const;
    /// Keeps rows read elsewhere (stamped by the caller) for the following ticks.
    void keep(Rows rows);
    /// Starts what is due among the kept rows; throws the failure of the unreadable row after the
    /// rows before it.
    void decide(JobHost& host, const QDateTime& now) const;

private:
    const Rows& todaysRows(int weekday);

    std::optional<Rows> m_rows;
};
