/*
 * Every start function wraps the making of its job in a callable and passes it to launch(), which
 * moves to the starter's own thread, makes the job there, lists it and starts it. When the thread
 * finishes, onFinished() deletes the job and emits jobEnded(), which shutdown() counts on to see
 * the list run empty. The list and the shutdown flag need no lock as long as they are touched on
 * that one thread.
 */
#include "jobs/JobStarter.h"

#include "jobs/AllThread.h"
#include "jobs/AutoThread.h"
#include "jobs/RecThread.h"
#include "jobs/SendThread.h"

#include <QEventLoop>
#include <QThread>

JobStarter::JobStarter(JobHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{ }

JobStarter::~JobStarter()
{
    shutdown();
}

std::shared_ptr<JobStart> JobStarter::startLoad(qint32 baseId, qint32 entryId)
{
    return launch([=, this] { return new TRecThread(m_host, baseId, entryId); });
}

std::shared_ptr<JobStart> JobStarter::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    return launch([=, this] { return new TSendThread(m_host, baseId, onlyIfLoaded, entryId); });
}

std::shared_ptr<JobStart> JobStarter::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    return launch([=, this] { return new TAutoThread(m_host, *this, baseId, onlyIfLoaded, entryId); });
}

std::shared_ptr<JobStart> JobStarter::startAll(int mode)
{
    return launch([=, this] { return new TAllThread(m_host, *this, mode); });
}

std::shared_ptr<JobStart> JobStarter::startGroupAction(qint32 id)
{
    // The latch comes back already released, so a caller waiting on it is not held up by a job
    // that will never exist.
    if (!m_groupActionFactory) {
        auto none = std::make_shared<JobStart>();
        none->markChecked();
        return none;
    }
    return launch([=, this] { return m_groupActionFactory(id); });
}

std::shared_ptr<JobStart> JobStarter::launch(const std::function<JobThread*()>& make)
{
    // Threads are made and owned on the main thread, whoever asks.
    if (QThread::currentThread() != thread()) {
        std::shared_ptr<JobStart> start;
        // The call blocks until the starter's thread has run it, which is why the captures by
        // reference stay valid; that thread must be running its event loop.
        QMetaObject::invokeMethod(
            this, [&] { start = launch(make); }, Qt::BlockingQueuedConnection);
        return start;
    }
    if (m_shuttingDown) {
        auto refused = std::make_shared<JobStart>();
        refused->markChecked();
        return refused;
    }
    JobThread* job = make();
    m_threads.append(job);
    connect(job, &QThread::finished, this, [this, job] { onFinished(job); });
    job->start(QThread::LowestPriority);
    return job->jobStart();
}

void JobStarter::onFinished(JobThread* thread)
{
    // finished() is emitted from the ending thread just before it stops, and a QThread must not be
    // deleted while still running.
    thread->wait();
    m_threads.removeOne(thread);
    delete thread;
    Q_EMIT jobEnded();
}

void JobStarter::shutdown()
{
    // Set before the loop below, which also delivers start requests from other threads; a new job
    // accepted there would prolong the shutdown.
    m_shuttingDown = true;
    if (m_threads.isEmpty())
        return;
    for (JobThread* job : std::as_const(m_threads))
        job->requestInterruption();
    // Jobs block on calls to the host that run on this thread: keep answering them until all end.
    QEventLoop loop;
    connect(this, &JobStarter::jobEnded, &loop, [this, &loop] {
        if (m_threads.isEmpty())
            loop.quit();
    });
    loop.exec();
}
