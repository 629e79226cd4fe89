/*
 * Measures a program through two processes. run() starts the benchmark's own executable again with
 * a private switch; in that copy launcherMain() forks, executes the program, waits for it and
 * prints one line with exit code, seconds and peak memory, which run() parses. Nothing else may
 * reach the copy's standard output, or the three fields no longer match.
 */
#include "bench/support/ChildRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kLauncherSwitch[] = "--child-run";

} // namespace

ChildRun::Result ChildRun::run(const QString& program, const QStringList& arguments)
{
    QProcess launcher;
    launcher.setStandardErrorFile(QProcess::nullDevice());
    launcher.start(QCoreApplication::applicationFilePath(),
        QStringList { QString::fromLatin1(kLauncherSwitch), program } + arguments);
    Result result;
    if (!launcher.waitForFinished(-1) || launcher.exitCode() != 0)
        return result;
    const QList<QByteArray> fields = launcher.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return result;
    result.exitCode = fields[0].toInt();
    result.seconds = fields[1].toDouble();
    result.peakKiB = fields[2].toLongLong();
    return result;
}

bool ChildRun::launcherMain(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], kLauncherSwitch) != 0)
        return false;
    *exitCode = 1;
    const auto start = std::chrono::steady_clock::now();
    // fork, not vfork: the child's peak starts from this small process, not from the benchmark.
    const pid_t pid = fork();
    // exitCode is still 1 here, so run() returns its default result with -1.
    if (pid < 0)
        return true;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[2], argv + 2);
        // Reached only when execvp failed. _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child; Linux gives ru_maxrss in KiB.
    if (wait4(pid, &status, 0, &usage) != pid)
        return true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, usage.ru_maxrss);
    *exitCode = 0;
    return true;
}
