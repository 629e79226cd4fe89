#pragma once

#include "jobs/JobStart.h"
#include "jobs/RunList.h"

#include <memory>

class JobHost;

/// How a composite job waits for a job it started: until the job has left its running list,
/// polling every 100 ms, giving up after 5 minutes or when the thread is asked to end.
class ChildWait final
{
public:
    static constexpr int kPollMs = 100;
    static constexpr quint32 kGiveUpMs = 300000;
    /// Real milliseconds a started job gets to pass its check-and-add; it takes far less unless
    /// its thread never runs.
    static constexpr int kRegisterMs = 10000;

    static void waitFor(JobHost& host, const std::shared_ptr<JobStart>& start, RunList list, qint32 id);
};
