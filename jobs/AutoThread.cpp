/*
 * Runs a load and then an unload of one base as one composite job. The children do the exchange;
 * this job starts them, waits for each through the running lists, and learns whether one took
 * effect by comparing the base's LastDoRead or LastDoWrite before and after. Those columns are how
 * a child's success reaches it, so each must be read before its child starts.
 */
#include "jobs/AutoThread.h"

#include "jobs/ChildWait.h"
#include "jobs/JobHost.h"
#include "jobs/JobLine.h"
#include "jobs/JobStarter.h"
#include "jobs/TryCounter.h"
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "store/Database.h"
#include "store/DbValue.h"

TAutoThread::TAutoThread(JobHost& host, JobStarter& starter, qint32 baseId, bool onlyIfLoaded, qint32 entryId)
    : JobThread(host)
    , m_starter(starter)
    , m_baseId(baseId)
    , m_onlyIfLoaded(onlyIfLoaded)
    , m_entryId(entryId)
{ }

void TAutoThread::run()
{
    if (!registerIn(RunList::Auto, m_baseId)) {
        Database::closeConnection();
        return;
    }
    try {
        work();
    } catch (const Failure& failure) {
        // The children report their own errors; this is the composite's own (a database failure).
        QString name;
        try {
            // Reading the name may fail for the same reason as the work did; the history line is
            // then written with an empty name.
            name = text(QStringLiteral("Name"));
        } catch (const Failure&) { }
        host().addHistoryLine(JobLine::compose(Clock::instance().now(), name, failure.text()), true, {});
    }
    host().unregister(RunList::Auto, m_baseId);
    Database::closeConnection();
}

QVariant TAutoThread::column(const QString& name) const
{
    // Read and let go at once: a read left open would refuse this connection's next write once a
    // child job has written.
    QSqlQuery query = Database::run(QStringLiteral("SELECT `") + name
        + QStringLiteral("` FROM `bases` WHERE `id`=") + QString::number(m_baseId));
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

QDateTime TAutoThread::lastDone(const QString& name) const
{
    return DbValue::toDateTimeOrZero(column(name));
}

QString TAutoThread::text(const QString& name) const
{
    return column(name).toString();
}

void TAutoThread::work()
{
    TryCounter::increase(m_entryId);
    // If LastDoRead was 10:00 and is still 10:00 after the wait, a one-code base with
    // unload-only-if-loaded stops there; 10:07 lets the unload start.
    const QDateTime beforeLoad = lastDone(QStringLiteral("LastDoRead"));
    ChildWait::waitFor(host(), m_starter.startLoad(m_baseId, -1), RunList::Rec, m_baseId);

    // With several codes the unload itself sends only what the load fetched.
    if (!text(QStringLiteral("BaseCode")).contains(QLatin1Char(',')) && m_onlyIfLoaded
        && lastDone(QStringLiteral("LastDoRead")) == beforeLoad)
        return;
    if (isInterruptionRequested())
        return;

    const QDateTime beforeUnload = lastDone(QStringLiteral("LastDoWrite"));
    ChildWait::waitFor(host(), m_starter.startUnload(m_baseId, m_onlyIfLoaded, -1), RunList::Send, m_baseId);
    // LastDo moves only with a later LastDoWrite, so an unload that stored no new time leaves it
    // as it was.
    if (lastDone(QStringLiteral("LastDoWrite")) > beforeUnload)
        Database::run(QStringLiteral("UPDATE `Bases` SET `LastDo`=:ld WHERE `ID`=:id;"),
            { { QStringLiteral("ld"), DbValue::dateTime(Clock::instance().now()) },
                { QStringLiteral("id"), m_baseId } });
    TryCounter::reset(m_entryId);
}
