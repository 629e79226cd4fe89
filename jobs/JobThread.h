#pragma once

#include "jobs/JobReport.h"
#include "jobs/JobStart.h"
#include "jobs/RunList.h"

#include <QStringList>
#include <QThread>

#include <memory>

class JobHost;

/// A background job on a thread of its own; the object lives for one run.
class JobThread : public QThread
{
    Q_OBJECT

public:
    ~JobThread() override;

    /// Released once the job has passed its check-and-add (or had none to pass).
    const std::shared_ptr<JobStart>& jobStart() const { return m_start; }

protected:
    explicit JobThread(JobHost& host);

    JobHost& host() const { return m_host; }
    /// The check-and-add of the job's running list, as one step on the main thread; false for a
    /// duplicate start. Releases jobStart() either way.
    bool registerIn(RunList list, qint32 id);
    /// Hands one history line to the host and keeps it for the job's outcome.
    void addLine(const QString& line, bool isError, const QString& category);
    const JobReport& report() const { return m_report; }
    /// Tells the host how the job ended (its lines); call it once, at the end.
    void reportEnd(JobOutcome::Kind kind, qint32 id, const QString& name);
    /// The parameter file of one of the job's 1C runs: it and 1C's log go a day after the job ends.
    void addBatchRun(const QString& parameterFile) { m_batchRuns.append(parameterFile); }

private:
    JobHost& m_host;
    JobReport m_report;
    std::shared_ptr<JobStart> m_start = std::make_shared<JobStart>();
    QStringList m_batchRuns;
};
