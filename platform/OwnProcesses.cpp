#include "platform/OwnProcesses.h"

#include <QHash>
#include <QMutex>

namespace {

struct Listed
{
    QMutex mutex;
    // A count, as a pid ended and reused may be listed by two runs for a moment.
    QHash<qint64, int> pids;
};

Listed& listed()
{
    static Listed list;
    return list;
}

} // namespace

OwnProcesses::Registration::Registration(qint64 pid)
    : m_pid(pid)
{
    const QMutexLocker lock(&listed().mutex);
    ++listed().pids[m_pid];
}

OwnProcesses::Registration::~Registration()
{
    const QMutexLocker lock(&listed().mutex);
    if (--listed().pids[m_pid] <= 0)
        listed().pids.remove(m_pid);
}

bool OwnProcesses::contains(qint64 pid)
{
    const QMutexLocker lock(&listed().mutex);
    return listed().pids.contains(pid);
}
