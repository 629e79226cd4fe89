#include "tests/support/FileHolder.h"

#include <QFile>
#include <QThread>

std::unique_ptr<QProcess> FileHolder::start(const QString& path, bool ignoreTerm)
{
    auto process = std::make_unique<QProcess>();
    // An ignored SIGTERM survives the exec.
    const QString script = (ignoreTerm ? QStringLiteral("trap '' TERM; ") : QString())
        + QStringLiteral("exec 3<\"$1\"; exec sleep 600");
    process->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), path });
    if (!process->waitForStarted(5000))
        return nullptr;
    // The shell has become the sleep once the descriptor is held.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process->processId()));
    for (int i = 0; i < 500; ++i) {
        if (comm.open(QIODevice::ReadOnly) && comm.readAll() == "sleep\n")
            return process;
        comm.close();
        QThread::msleep(10);
    }
    return nullptr;
}
