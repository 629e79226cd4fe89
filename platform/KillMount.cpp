#include "platform/KillMount.h"

#include "platform/Clock.h"
#include "platform/OwnProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/pidfd.h>
#include <unistd.h>
#include <vector>

namespace {

// A process pinned by a pidfd, so a signal never reaches another process that took over its pid.
class PinnedProcess final
{
public:
    explicit PinnedProcess(qint64 pid)
        : m_pid(pid)
        , m_fd(pidfd_open(pid_t(pid), 0))
        , m_unpinnable(m_fd < 0 && errno == ENOSYS)
    { }
    ~PinnedProcess()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PinnedProcess(const PinnedProcess&) = delete;
    PinnedProcess& operator=(const PinnedProcess&) = delete;

    bool signal(int number) const
    {
        if (m_fd >= 0)
            return pidfd_send_signal(m_fd, number, nullptr, 0) == 0;
        // A kernel without pidfds: the plain pid, right after the second look.
        return m_unpinnable && ::kill(pid_t(m_pid), number) == 0;
    }
    bool alive() const
    {
        if (m_fd >= 0) {
            pollfd p { m_fd, POLLIN, 0 };
            return ::poll(&p, 1, 0) == 0;
        }
        return signal(0) && !isZombie();
    }

private:
    bool isZombie() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close < 0 || text.mid(close + 2, 1) == "Z";
    }

    qint64 m_pid;
    int m_fd;
    bool m_unpinnable;
};

QString linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QString();
    return QFile::decodeName(QByteArray(buffer, qsizetype(length)));
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// The parent and the process group of a process, from /proc/<pid>/stat; false when it is gone.
bool parentAndGroup(qint64 pid, qint64* parent, qint64* group)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks and parentheses of its own.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 3)
        return false;
    bool parentRead = false;
    bool groupRead = false;
    *parent = fields[1].toLongLong(&parentRead);
    *group = fields[2].toLongLong(&groupRead);
    return parentRead && groupRead;
}

bool startedHere(qint64 pid)
{
    // A Windows program that Wine starts leaves its launcher's children for init's but stays in the
    // launcher's process group; anything else of ours descends from a run of ours.
    qint64 current = pid;
    for (int depth = 0; depth < 64 && current > 1; ++depth) {
        qint64 parent = 0;
        qint64 group = 0;
        if (OwnProcesses::contains(current))
            return true;
        if (!parentAndGroup(current, &parent, &group))
            return false;
        if (OwnProcesses::contains(group))
            return true;
        current = parent;
    }
    return false;
}

bool isWineServer(qint64 pid, const QString& name)
{
    // wineserver, wineserver32 or wineserver64; the short name when the executable cannot be read.
    const QString executable = QFileInfo(linkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    return (executable.isEmpty() ? name : executable).startsWith(QLatin1String("wineserver"));
}

KillMount::Spared sparedAs(qint64 pid, const QString& name)
{
    if (isWineServer(pid, name))
        return KillMount::Spared::WineServer;
    if (startedHere(pid))
        return KillMount::Spared::OwnRun;
    return KillMount::Spared::No;
}

// The first file of the process under base (canonical, no trailing "/"); empty when none.
QString heldFile(qint64 pid, const QString& base)
{
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    const QString inside = base + u'/';
    for (const QString& fd : fds) {
        // The kernel gives the resolved path, with " (deleted)" after a removed file.
        const QString target = linkTarget(fdFolder + u'/' + fd);
        if (target.startsWith(inside) && target.size() > inside.size())
            return target;
    }
    return QString();
}

} // namespace

QList<KillMount::Holder> KillMount::findFileHolders(const QString& folder)
{
    QList<Holder> holders;
    const QString base = QFileInfo(folder).canonicalFilePath();
    // The root would make every process a holder.
    if (base.isEmpty() || base == QStringLiteral("/") || !QFileInfo(base).isDir())
        return holders;
    const qint64 self = qint64(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == self)
            continue;
        const QString file = heldFile(pid, base);
        if (file.isEmpty())
            continue;
        const QString name = processName(pid);
        holders.append(Holder { pid, name, file, sparedAs(pid, name) });
    }
    return holders;
}

KillMount::Eviction KillMount::killFileHolders(const QString& folder, int graceMs)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    Eviction eviction;
    std::vector<std::unique_ptr<PinnedProcess>> pinned;
    for (const Holder& holder : findFileHolders(folder)) {
        if (holder.spared != Spared::No) {
            eviction.spared.append(holder);
            continue;
        }
        auto process = std::make_unique<PinnedProcess>(holder.pid);
        // Pinned after the scan: look again, so the pid still names the process that was seen.
        if (heldFile(holder.pid, base).isEmpty() || !process->signal(SIGTERM))
            continue;
        pinned.push_back(std::move(process));
        eviction.ended.append(holder);
    }
    Clock& clock = Clock::instance();
    const auto waitGone = [&](int ms) {
        for (int waited = 0;; waited += 50) {
            bool any = false;
            for (const auto& process : pinned)
                any = any || process->alive();
            if (!any || waited >= ms)
                return;
            clock.sleep(50);
        }
    };
    waitGone(graceMs);
    for (const auto& process : pinned) {
        if (process->alive())
            process->signal(SIGKILL);
    }
    // A killed process lets go of its files when the kernel has torn it down: a matter of moments.
    waitGone(2000);
    return eviction;
}
