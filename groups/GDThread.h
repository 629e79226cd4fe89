#pragma once

#include "jobs/JobStarter.h"
#include "jobs/JobThread.h"
#include "jobs/RunList.h"

#include <QDateTime>
#include <QString>

class ElapsedTicks;

/// The executor of one group action: tries its conditions again and again until each has taken effect
/// or the waiting time-out has passed, then runs every action once. An item takes effect when its
/// base's time stamp of that exchange kind moves while the executor waits for the job it started.
///
/// A stop request (QThread::requestInterruption, which the group-action list and the shutdown send)
/// ends every pause at once; the executor then starts no job and writes nothing more.
class TGDThread final : public JobThread
{
    Q_OBJECT

public:
    static constexpr int kRegisterPauseMs = 500;
    /// The longest stretch a pause sleeps before it looks for a stop request.
    static constexpr int kSliceMs = 100;

    TGDThread(JobHost& host, JobStarter& starter, qint32 id);

    /// Makes the executors of a host's group actions (JobStarter::setGroupActionFactory).
    static JobStarter::GroupActionFactory factory(JobHost& host, JobStarter& starter);

    /// A date-time column of a base; the zero date-time when it is NULL or the base is gone.
    static QDateTime ReadBaseTime(qint32 baseId, const QString& column);

private:
    struct Item
    {
        qint32 id = 0;
        qint32 baseId = 0;
        int type = 2;
        bool writeIfRead = false;
    };

    void run() override;
    void work();
    /// Conditions that have not taken effect since start, or the actions (start invalid).
    QList<Item> readItems(bool actions, const QDateTime& start) const;
    void RunItem(const Item& item);
    /// Sleeps through the clock in short slices; false when a stop request ended it.
    bool pause(qint64 milliseconds, ElapsedTicks& watch);
    bool stopRequested() const { return isInterruptionRequested(); }

    JobStarter& m_starter;
    const qint32 m_id;
    QString m_name;
};
