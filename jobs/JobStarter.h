#pragma once

#include "jobs/JobStart.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class JobHost;
class JobThread;

/// Starts the exchange jobs for a host, the same way for every caller (the window's buttons, the
/// tray menu, remote requests, the scheduler, the exchange dialog, composite jobs), owns their
/// threads and ends them at shutdown. Lives on the main thread; the start functions may be called
/// from any thread and never wait for the job.
class JobStarter final : public QObject
{
    Q_OBJECT

public:
    explicit JobStarter(JobHost& host, QObject* parent = nullptr);
    /// Calls shutdown().
    ~JobStarter() override;

    /// Each starts one job on a thread of its own at the lowest priority and returns the latch that
    /// tells when the job has passed its check-and-add. entryId -1: no schedule entry.
    std::shared_ptr<JobStart> startLoad(qint32 baseId, qint32 entryId);
    std::shared_ptr<JobStart> startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId);
    std::shared_ptr<JobStart> startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId);
    /// mode 0 load, 1 unload, anything else load then unload, for every base in name order.
    std::shared_ptr<JobStart> startAll(int mode);

    /// Starts a job of a kind made outside this library (the archive job), the same way.
    std::shared_ptr<JobStart> startJob(const std::function<JobThread*()>& make) { return launch(make); }
    /// The executor of a group action lives beside the jobs (it depends on them); its maker is handed
    /// in by whoever knows it. Without one, group actions are not started.
    using GroupActionFactory = std::function<JobThread*(qint32 id)>;
    void setGroupActionFactory(GroupActionFactory factory) { m_groupActionFactory = std::move(factory); }
    std::shared_ptr<JobStart> startGroupAction(qint32 id);

    /// Job threads that have not ended yet (main thread).
    int runningJobs() const { return int(m_threads.size()); }

    /// Refuses new jobs, asks the running ones to stop waiting (a running 1C is left to finish) and
    /// waits for them while answering their calls to the host. The host must still be whole: its
    /// owner calls this before the host goes away.
    void shutdown();

Q_SIGNALS:
    /// A job thread has ended (main thread).
    void jobEnded();

private:
    std::shared_ptr<JobStart> launch(const std::function<JobThread*()>& make);
    void onFinished(JobThread* thread);

    JobHost& m_host;
    QList<JobThread*> m_threads;
    bool m_shuttingDown = false;
    GroupActionFactory m_groupActionFactory;
};
