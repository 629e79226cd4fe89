#pragma once

#include <QString>
#include <QStringList>

/// Starts a program with an argument list (never through a shell) and waits for it in steps of 100 ms
/// through the Clock, so the calling thread only sleeps while it waits and sees the end at once.
class ProcessRunner final
{
public:
    /// The program could not be started.
    static constexpr int kNotStarted = -1;
    /// The time limit ended the wait; the process has been terminated.
    static constexpr int kTimedOut = 1;
    /// The wait stopped because the calling thread was asked to end (shutdown); the process is left
    /// running to finish on its own.
    static constexpr int kStillActive = 259;

    /// Runs program and returns its exit code, or one of the values above. limitMinutes <= 0 means no
    /// limit; any int is accepted without overflow. workingFolder empty: the process's own. The
    /// program's output is discarded and its standard input is empty.
    static int runAndWait(const QString& program, const QStringList& arguments,
        const QString& workingFolder = {}, int limitMinutes = 0);
};
