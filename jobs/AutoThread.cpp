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
            QSqlQuery query = Database::run(
                QStringLiteral("SELECT `Name` FROM `bases` WHERE `id`=") + QString::number(m_baseId));
            if (query.next())
                name = query.value(0).toString();
        } catch (const Failure&) { }
        host().addHistoryLine(JobLine::compose(Clock::instance().now(), name, failure.text()), true, {});
    }
    host().unregister(RunList::Auto, m_baseId);
    Database::closeConnection();
}

QDateTime TAutoThread::lastDone(const QString& column) const
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT `") + column
        + QStringLiteral("` FROM `bases` WHERE `id`=") + QString::number(m_baseId));
    return query.next() ? DbValue::toDateTimeOrZero(query.value(0)) : DbValue::zeroDateTime();
}

void TAutoThread::work()
{
    TryCounter::increase(m_entryId);
    const QDateTime beforeLoad = lastDone(QStringLiteral("LastDoRead"));
    ChildWait::waitFor(host(), m_starter.startLoad(m_baseId, -1), RunList::Rec, m_baseId);

    QSqlQuery code = Database::run(
        QStringLiteral("SELECT `BaseCode` FROM `bases` WHERE `id`=") + QString::number(m_baseId));
    const QString baseCode = code.next() ? code.value(0).toString() : QString();
    // With several codes the unload itself sends only what the load fetched.
    if (!baseCode.contains(QLatin1Char(',')) && m_onlyIfLoaded
        && lastDone(QStringLiteral("LastDoRead")) == beforeLoad)
        return;
    if (isInterruptionRequested())
        return;

    const QDateTime beforeUnload = lastDone(QStringLiteral("LastDoWrite"));
    ChildWait::waitFor(host(), m_starter.startUnload(m_baseId, m_onlyIfLoaded, -1), RunList::Send, m_baseId);
    if (lastDone(QStringLiteral("LastDoWrite")) > beforeUnload)
        Database::run(QStringLiteral("UPDATE `Bases` SET `LastDo`=:ld WHERE `ID`=:id;"),
            { { QStringLiteral("ld"), DbValue::dateTime(Clock::instance().now()) },
                { QStringLiteral("id"), m_baseId } });
    TryCounter::reset(m_entryId);
}
