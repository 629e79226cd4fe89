#include "platform/ProcessRunner.h"

#include "platform/Clock.h"
#include "platform/OwnProcesses.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

bool shuttingDown()
{
    return QThread::currentThread()->isInterruptionRequested() || QCoreApplication::closingDown();
}

// QProcess kills a child that still runs when it is destroyed. At shutdown the child (1C in the
// middle of a load, say) must be left to finish: ending it could damage its base.
class LeavableProcess final : public QProcess
{
public:
    /// The child runs on, on its own; the object forgets it.
    void leave() { setProcessState(QProcess::NotRunning); }
};

} // namespace

int ProcessRunner::runAndWait(
    const QString& program, const QStringList& arguments, const QString& workingFolder, int limitMinutes)
{
    return runAndWait(program, arguments, workingFolder, limitMinutes, Options {});
}

int ProcessRunner::runAndWait(const QString& program, const QStringList& arguments,
    const QString& workingFolder, int limitMinutes, const Options& options)
{
    LeavableProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (!options.environment.isEmpty())
        process.setProcessEnvironment(options.environment);
    if (options.ownProcessGroup)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Nobody reads the output: a full pipe would stall the child.
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return kNotStarted;
    // The eviction of a base's users must not end a run of ours that holds one of its files.
    const OwnProcesses::Registration own(process.processId());
    if (!options.input.isEmpty()) {
        process.write(options.input);
        while (process.bytesToWrite() > 0 && process.waitForBytesWritten(-1)) { }
        process.closeWriteChannel();
    }

    Clock& clock = Clock::instance();
    const qint64 limitMs = limitMinutes > 0 ? qint64(limitMinutes) * 60000 : 0;
    // Summed step by step: each difference is taken modulo 2^32, so neither a wrap of the tick
    // counter nor a limit longer than the counter's range (49.7 days) ends the wait early.
    qint64 elapsed = 0;
    quint32 last = clock.tickCount();
    for (;;) {
        // Waiting for the end itself rather than sleeping first: a run that ends is seen when it
        // ends, and the checks below still come every 100 ms.
        const bool ended = clock.waitUntil(100, [&process](int ms) { return process.waitForFinished(ms); });
        if (ended || process.state() == QProcess::NotRunning)
            break;
        const quint32 tick = clock.tickCount();
        elapsed += quint32(tick - last);
        last = tick;
        if (limitMs > 0 && elapsed > limitMs) {
            if (options.ownProcessGroup)
                ::kill(-pid_t(process.processId()), SIGKILL);
            process.kill();
            process.waitForFinished(-1);
            return kTimedOut;
        }
        if (shuttingDown()) {
            process.leave();
            return kStillActive;
        }
    }
    // A process killed by a signal never counts as a normal end; the shell's convention 128 + signal.
    if (process.exitStatus() == QProcess::CrashExit)
        return 128 + process.exitCode();
    return process.exitCode();
}
