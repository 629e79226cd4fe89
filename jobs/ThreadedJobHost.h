#pragma once

#include "jobs/AlertSender.h"
#include "jobs/AlertThrottle.h"
#include "jobs/JobHost.h"
#include "jobs/JobStarter.h"
#include "jobs/LastErrors.h"
#include "jobs/RunningLists.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>

class JobThread;

/// The part of a JobHost that every host shares: it owns the running lists and the options snapshot,
/// starts the jobs through a JobStarter, and runs each call of a job thread on the thread the host
/// lives on (the main thread) while the job waits. Hosts add the history, the balloon and the sound.
///
/// A derived host must call starter().shutdown() first in its destructor: running jobs still call its
/// overrides until they end.
class ThreadedJobHost : public QObject, public JobHost
{
    Q_OBJECT

public:
    explicit ThreadedJobHost(const MainOptions& options = {}, QObject* parent = nullptr);

    void startLoad(qint32 baseId, qint32 entryId) override;
    void startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId) override;
    void startAll(int mode) override;

    bool tryRegister(RunList list, qint32 id) override;
    void unregister(RunList list, qint32 id) override;
    bool isRegistered(RunList list, qint32 id) override;
    void clearReceivedCodes(qint32 baseId) override;
    void recordReceivedCode(qint32 baseId, const QString& code) override;
    bool takeReceivedCode(qint32 baseId, const QString& code) override;
    void setArcRunning(bool running) override;

    MainOptions options() const override;
    void startGroupAction(qint32 id) override;
    bool registerGroupAction(qint32 id, QThread* executor) override;
    void unregisterGroupAction(qint32 id) override;
    void stopGroupAction(qint32 id) override;
    /// From the host's own thread, whenever an option changes.
    void setOptions(const MainOptions& options);

    /// The lists themselves; the host's thread only.
    RunningLists& lists() { return m_lists; }
    const RunningLists& lists() const { return m_lists; }
    JobStarter& starter() { return m_starter; }

    void startArchive() override;
    bool tryBeginArchive() override;
    ArcOptions arcOptions() const override;
    /// Keeps moment as LastArc of the snapshot and tells the window (lastArcChanged).
    void automaticArchiveStarted(const QDateTime& moment) override;
    /// From the host's own thread, whenever a setting of the page "Архивация" changes.
    void setArcOptions(const ArcOptions& options);
    /// What startArchive() runs; the archive job lives in a library above this one.
    using ArchiveJobFactory = std::function<JobThread*(JobHost& host)>;
    void setArchiveJob(ArchiveJobFactory make) { m_archiveJob = std::move(make); }

    /// Keeps the job's last error line and, when alert letters are on, sends one (at most one an hour
    /// for each base); a failure to send is one error line of the history.
    void jobEnded(const JobOutcome& outcome) override;
    /// The last error lines since the start; the host's thread only.
    const LastErrors& lastErrors() const { return m_lastErrors; }
    /// From the host's own thread, whenever a setting of section Alert changes.
    void setAlertOptions(const AlertOptions& options) { m_alertOptions = options; }
    const AlertOptions& alertOptions() const { return m_alertOptions; }
    /// A trial letter with these settings, whatever "Отправлять письмо при ошибке обмена" says; its
    /// outcome is a line of the history, then testAlertSent() or testAlertFailed().
    void sendTestAlert(const AlertOptions& options);

Q_SIGNALS:
    /// An automatic archiving has started at moment; the window shows it and saves the settings file.
    void lastArcChanged(const QDateTime& moment);
    /// An alert letter went out, or could not be sent (after its line reached the history).
    void alertSent(const QString& to);
    void alertFailed(const QString& to, const QString& reason);
    /// The same for a trial letter alone.
    void testAlertSent(const QString& to);
    void testAlertFailed(const QString& to, const QString& reason);

protected:
    /// Runs f on the host's thread: directly when already there, else while the calling thread waits.
    template<class F> auto onMain(F f)
    {
        using Result = std::invoke_result_t<F>;
        if (QThread::currentThread() == thread())
            return f();
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection);
        } else {
            Result result {};
            QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection, &result);
            return result;
        }
    }

private:
    RunningLists m_lists;
    mutable QMutex m_optionsMutex;
    MainOptions m_options;
    JobStarter m_starter { *this };
    ArcOptions m_arcOptions;
    ArchiveJobFactory m_archiveJob;
    AlertSender& alerts();
    void alertLine(const QString& message, bool isError);
    LastErrors m_lastErrors;
    AlertOptions m_alertOptions;
    AlertThrottle m_alertThrottle;
    std::unique_ptr<AlertSender> m_alerts;
    /// For each letter queued and not yet sent, in the sender's order: whether it is a trial.
    QList<bool> m_queuedTrials;
};
