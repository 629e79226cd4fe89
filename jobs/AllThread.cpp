/*
 * Reads the ids of all bases in name order, then starts the job chosen by the mode for one base at
 * a time and waits for it before going on to the next. The list is fixed at the start, so a base
 * added during the run is not included.
 */
#include "jobs/AllThread.h"

#include "jobs/ChildWait.h"
#include "jobs/JobHost.h"
#include "jobs/JobLine.h"
#include "jobs/JobStarter.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "store/Database.h"

TAllThread::TAllThread(JobHost& host, JobStarter& starter, int mode)
    : JobThread(host)
    , m_starter(starter)
    , m_mode(mode)
{ }

void TAllThread::run()
{
    // In no running list: two of these may run at once.
    jobStart()->markChecked();
    QList<qint32> ids;
    try {
        QSqlQuery query = Database::run(
            QStringLiteral("SELECT `ID` FROM `Bases` ORDER BY `Name` COLLATE ") + Database::NameCollation);
        while (query.next())
            ids.append(query.value(0).toInt());
    } catch (const Failure& failure) {
        // The loop below still runs after a failure, over the ids read so far, which is none when
        // the query itself failed.
        host().addHistoryLine(JobLine::compose(Clock::instance().now(), QString(), failure.text()), true, {});
    }
    // The ids are all that is needed, so the connection is not held open through the long waits.
    Database::closeConnection();
    for (const qint32 id : std::as_const(ids)) {
        // A stop request keeps further bases from being started.
        if (isInterruptionRequested())
            break;
        switch (m_mode) {
        case 0:
            ChildWait::waitFor(host(), m_starter.startLoad(id, -1), RunList::Rec, id);
            break;
        case 1:
            ChildWait::waitFor(host(), m_starter.startUnload(id, false, -1), RunList::Send, id);
            break;
        default:
            ChildWait::waitFor(host(), m_starter.startLoadUnload(id, false, -1), RunList::Auto, id);
            break;
        }
    }
}
