#include "jobs/ThreadedJobHost.h"

ThreadedJobHost::ThreadedJobHost(const MainOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{ }

void ThreadedJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    m_starter.startLoad(baseId, entryId);
}

void ThreadedJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startUnload(baseId, onlyIfLoaded, entryId);
}

void ThreadedJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    m_starter.startLoadUnload(baseId, onlyIfLoaded, entryId);
}

void ThreadedJobHost::startAll(int mode)
{
    m_starter.startAll(mode);
}

bool ThreadedJobHost::tryRegister(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.tryAdd(list, id); });
}

void ThreadedJobHost::unregister(RunList list, qint32 id)
{
    onMain([this, list, id] { m_lists.remove(list, id); });
}

bool ThreadedJobHost::isRegistered(RunList list, qint32 id)
{
    return onMain([this, list, id] { return m_lists.contains(list, id); });
}

void ThreadedJobHost::clearReceivedCodes(qint32 baseId)
{
    onMain([this, baseId] { m_lists.clearReceivedCodes(baseId); });
}

void ThreadedJobHost::recordReceivedCode(qint32 baseId, const QString& code)
{
    onMain([this, baseId, code] { m_lists.recordReceivedCode(baseId, code); });
}

bool ThreadedJobHost::takeReceivedCode(qint32 baseId, const QString& code)
{
    return onMain([this, baseId, code] { return m_lists.takeReceivedCode(baseId, code); });
}

void ThreadedJobHost::setArcRunning(bool running)
{
    onMain([this, running] { m_lists.arcRunning = running; });
}

MainOptions ThreadedJobHost::options() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_options;
}

void ThreadedJobHost::setOptions(const MainOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_options = options;
}

void ThreadedJobHost::startArchive()
{
    if (m_archiveJob)
        m_starter.startJob([this] { return m_archiveJob(*this); });
}

bool ThreadedJobHost::tryBeginArchive()
{
    return onMain([this] {
        if (m_lists.arcRunning)
            return false;
        m_lists.arcRunning = true;
        return true;
    });
}

ArcOptions ThreadedJobHost::arcOptions() const
{
    QMutexLocker lock(&m_optionsMutex);
    return m_arcOptions;
}

void ThreadedJobHost::setArcOptions(const ArcOptions& options)
{
    QMutexLocker lock(&m_optionsMutex);
    m_arcOptions = options;
}

void ThreadedJobHost::automaticArchiveStarted(const QDateTime& moment)
{
    onMain([this, moment] {
        {
            QMutexLocker lock(&m_optionsMutex);
            m_arcOptions.lastArc = moment;
        }
        Q_EMIT lastArcChanged(moment);
    });
}

void ThreadedJobHost::startGroupAction(qint32 id)
{
    m_starter.startGroupAction(id);
}

bool ThreadedJobHost::registerGroupAction(qint32 id, QThread* executor)
{
    return onMain([this, id, executor] { return m_lists.tryAddGroupAction(id, executor); });
}

void ThreadedJobHost::unregisterGroupAction(qint32 id)
{
    onMain([this, id] { m_lists.removeGroupAction(id); });
}

void ThreadedJobHost::stopGroupAction(qint32 id)
{
    onMain([this, id] { m_lists.stopGroupAction(id); });
}
