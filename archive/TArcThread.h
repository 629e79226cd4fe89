#pragma once

#include "jobs/JobThread.h"
#include "store/AppSettings.h"

/// The archive job: a full data copy of the base of the page "Архивация", written by 1C's data unload
/// into a new dated ZIP file of the archive folder. Only one runs at a time (ArcRunning).
class TArcThread final : public JobThread
{
    Q_OBJECT

public:
    explicit TArcThread(JobHost& host);

private:
    void run() override;
    void work();
    /// One history line of the job "Архивация".
    void line(const QString& text, bool isError = false, const QString& category = {});
    /// Ends the job's work; the exit line still comes.
    [[noreturn]] void end();
    /// The archive 1C reported as written is there and reads whole; an error line otherwise.
    bool archiveIsWhole(const QString& archivePath);
    /// Removes the oldest archives beyond the count the page keeps, each with its line.
    void pruneOldArchives(const QString& archivePath);

    ArcOptions m_arc;
};
