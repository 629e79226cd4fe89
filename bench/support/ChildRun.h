#pragma once

#include <QString>
#include <QStringList>

/// A program run to its end as a child process, with what the kernel counted for it: the wall time
/// and its peak resident memory. Both sides of a comparison run this way, so neither is favoured.
///
/// A child's peak memory starts from the memory of the process that forked it, so the program is
/// started by a fresh copy of the benchmark (launcherMain), which is small.
class ChildRun final
{
public:
    struct Result
    {
        int exitCode = -1; ///< -1 when it could not be started or did not exit normally
        double seconds = 0;
        qint64 peakKiB = 0;
    };

    /// Runs program (looked up in PATH) with arguments; its output goes to /dev/null.
    static Result run(const QString& program, const QStringList& arguments);

    /// A benchmark's main() calls this first: it returns true and sets exitCode when this process
    /// is the launcher of run().
    static bool launcherMain(int argc, char** argv, int* exitCode);
};
