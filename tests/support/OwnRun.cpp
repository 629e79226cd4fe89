/*
 * Runs a shell script through ProcessRunner on a worker thread, so that a process of this
 * program's own holds a given file open. The constructor waits until the holder is in place,
 * alive() looks it up in /proc, and the destructor kills it so the thread can end.
 */
#include "tests/support/OwnRun.h"

#include "platform/ProcessRunner.h"

#include <QFile>

#include <csignal>

namespace {

// $1 the file to hold, $2 where the holder writes its pid, $3 the shape.
const char kScript[]
    = "case $3 in\n"
      "itself) echo $$ > \"$2.new\"; mv \"$2.new\" \"$2\"; exec 3<\"$1\"; exec sleep 600 ;;\n"
      "child) sh \"$0\" \"$1\" \"$2\" itself; exit ;;\n"
      "spawn) sh \"$0\" \"$1\" \"$2\" itself & exit 0 ;;\n"
      "group) sh \"$0\" \"$1\" \"$2\" spawn; exec sleep 600 ;;\n"
      "esac\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

OwnRun::OwnRun(const QString& path, Shape shape)
{
    const QString script = m_dir.filePath(QStringLiteral("holder.sh"));
    const QString pidFile = m_dir.filePath(QStringLiteral("holder.pid"));
    m_pidFile = pidFile;
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScript) < 0)
        return;
    file.close();
    const QString word = shape == Shape::Itself ? QStringLiteral("itself")
        : shape == Shape::Child                 ? QStringLiteral("child")
                                                : QStringLiteral("group");
    ProcessRunner::Options options;
    options.ownProcessGroup = shape == Shape::LeftInGroup;
    // Captures by copy, because the thread outlives the constructor's locals.
    m_thread.reset(QThread::create([=] {
        ProcessRunner::runAndWait(QStringLiteral("/bin/sh"), { script, path, pidFile, word }, {}, 0, options);
    }));
    m_thread->start();
    // Waits about 10 seconds at most (1000 turns of 10 ms). The script renames the finished pid
    // file into place, so a half-written number is never read.
    for (int i = 0; i < 1000 && m_holder == 0; ++i) {
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        // The shell has become the sleep once the descriptor is held.
        if (pid > 0 && readAll(QStringLiteral("/proc/%1/comm").arg(pid)) == "sleep\n")
            m_holder = pid;
        else
            QThread::msleep(10);
    }
    if (m_holder == 0)
        return;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(m_holder));
    // The name in parentheses may itself contain spaces or ")", so splitting starts after the last
    // one: "42 (sleep) S 40 39" leaves S, 40, 39, and index 2 is the process group.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (options.ownProcessGroup && fields.size() > 2)
        m_group = fields[2].toLongLong();
}

OwnRun::~OwnRun()
{
    // One that was slow to hold its file still has to go, or its run would be waited for in vain.
    if (m_holder == 0)
        m_holder = readAll(m_pidFile).trimmed().toLongLong();
    if (m_holder > 0)
        ::kill(pid_t(m_holder), SIGKILL);
    // A negative pid signals the whole group; 1 is excluded because kill(-1) would reach every
    // process it may signal.
    if (m_group > 1)
        ::kill(-pid_t(m_group), SIGKILL);
    if (m_thread)
        m_thread->wait(30000);
}

bool OwnRun::alive() const
{
    // A killed process stays in /proc as a zombie, state Z, until it is reaped, and counts as
    // dead.
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(m_holder));
    const qsizetype close = stat.lastIndexOf(')');
    return m_holder > 0 && close > 0 && stat.mid(close + 2, 1) != "Z";
}
