#include "jobs/JobThread.h"

#include "jobs/JobHost.h"

JobThread::JobThread(JobHost& host)
    : m_host(host)
{ }

JobThread::~JobThread()
{
    m_start->markChecked();
}

bool JobThread::registerIn(RunList list, qint32 id)
{
    const bool registered = m_host.tryRegister(list, id);
    m_start->markChecked();
    return registered;
}
