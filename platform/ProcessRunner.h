#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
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

    struct Options
    {
        /// The child leads a process group of its own, and the time limit ends that whole group, so
        /// whatever the child started (and left behind as orphans) goes with it.
        bool ownProcessGroup = false;
        /// Written to the child's standard input, which is then closed; a secret goes this way
        /// rather than on a command line that any local user can read.
        QByteArray input;
        /// The child's environment; empty: this process's own.
        QProcessEnvironment environment;
    };

    /// Runs program and returns its exit code, or one of the values above. limitMinutes <= 0 means no
    /// limit; any int is accepted without overflow. workingFolder empty: the process's own. The
    /// program's output is discarded and its standard input is empty.
    static int runAndWait(const QString& program, const QStringList& arguments,
        const QString& workingFolder = {}, int limitMinutes = 0);
    static int runAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder,
        int limitMinutes, const Options& options);
};
