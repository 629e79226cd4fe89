#pragma once

#include "jobs/JobThread.h"

class JobStarter;

/// One kind of job for every base, one base after the other in the order of their names.
class TAllThread final : public JobThread
{
    Q_OBJECT

public:
    /// mode 0 load, 1 unload, anything else load then unload.
    TAllThread(JobHost& host, JobStarter& starter, int mode);

private:
    void run() override;

    JobStarter& m_starter;
    const int m_mode;
};
