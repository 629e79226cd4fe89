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

private:
    struct Row
    {
        GroupActionTime time;
        qint64 lastDo = 0; ///< wall-clock milliseconds
    };
    struct Rows
    {
        Database::ChangeStamp stamp;
        int weekday = -1;
        QList<Row> rows;
        std::optional<Failure> unreadable;
    };
    const Rows& todaysRows(int weekday);

    std::optional<Rows> m_rows;
};
