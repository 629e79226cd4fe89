#include "jobs/JobThread.h"

#include "jobs/JobHost.h"
#include "jobs/SpentBatchFiles.h"

JobThread::JobThread(JobHost& host)
    : m_host(host)
{ }

JobThread::~JobThread()
{
    m_start->markChecked();
    // The thread has ended: its files are no longer in use.
    SpentBatchFiles::add(m_batchRuns);
}

bool JobThread::registerIn(RunList list, qint32 id)
{
    const bool registered = m_host.tryRegister(list, id);
    // Released only after the attempt, so a waiter that then polls the list does not look too
    // early.
    m_start->markChecked();
    return registered;
}

void JobThread::addLine(const QString& line, bool isError, const QString& category)
{
    m_report.add(line, isError);
    m_host.addHistoryLine(line, isError, category);
}

void JobThread::reportEnd(JobOutcome::Kind kind, qint32 id, const QString& name)
{
    m_host.jobEnded(m_report.outcome(kind, id, name));
}
