/*
 * Starts test servers as child processes, waits until they can be used and ends them with their
 * helpers. Both start methods call prepare() first, which puts the child into a process group of
 * its own, and stop() later signals that whole group. A failed start goes through fail(), which
 * keeps the server's output for errorText() and stops the process, so the same object can be
 * started again. The static helpers serve the server classes with ports, tools, log lines and file
 * ownership.
 */
#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// In milliseconds, and applied to each wait separately: starting the process and waiting for it to
// become ready can take this long each.
constexpr int kStartMs = 10000;

} // namespace

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::scriptFolder()
{
    const QString source = qEnvironmentVariable("MERIDEX_SOURCE_DIR");
    if (!source.isEmpty())
        return source + QStringLiteral("/tests/support/servers");
    // Run by hand (benchmarks, a test started outside CTest): beside this file.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/servers");
}

// Changes the owner of this one path, not of what a folder contains. A refused chown is only a
// warning, and without the account or the group nothing is changed.
void ServerProcess::giveToNobody(const QString& path)
{
    const passwd* user = getpwnam("nobody");
    const group* grp = getgrnam("nogroup");
    if (user && grp && ::chown(QFile::encodeName(path).constData(), user->pw_uid, grp->gr_gid) != 0)
        qWarning("cannot give %s to nobody", qPrintable(path));
}

QStringList ServerProcess::readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". Removing it also turns an empty file into an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

quint16 ServerProcess::freePort(const QHostAddress& address)
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server; if listening fails, the result is 0.
    probe.listen(address, 0);
    return probe.serverPort();
}

QString ServerProcess::unpackedPackage(const QString& package)
{
    QString root = qEnvironmentVariable("MERIDEX_TEST_SERVERS_DIR");
    if (root.isEmpty())
        root = QStringLiteral(MERIDEX_TEST_SERVERS_DIR);
    const QString folder = QDir(root).filePath(package);
    // The marker file decides: a folder without it counts as not unpacked.
    return QFileInfo::exists(folder + QStringLiteral("/.unpacked")) ? folder : QString();
}

QByteArray ServerProcess::runTool(
    const QString& program, const QStringList& arguments, const QByteArray& input, QString* error)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(kStartMs)) {
        *error = QStringLiteral("%1 did not start").arg(program);
        return {};
    }
    tool.write(input);
    // Closing the channel gives the tool its end of input; one that reads to the end would
    // otherwise wait until the timeout.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kStartMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3")
                     .arg(program, arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(tool.readAllStandardError()));
        return {};
    }
    const QByteArray out = tool.readAllStandardOutput();
    // A tool that succeeds without printing can leave a null array, which callers would take for a
    // failure, so it becomes an empty one.
    return out.isNull() ? QByteArray("") : out;
}

// Returns false in every case, so that a caller can report and leave in one statement.
bool ServerProcess::fail(const QString& why)
{
    m_error = why + QStringLiteral("\n") + QString::fromLocal8Bit(m_process.readAllStandardError())
        + QString::fromLocal8Bit(m_process.readAllStandardOutput());
    stop();
    return false;
}

// Has to come before start(), since the modifier runs in the child between fork and exec. setsid()
// makes the child's pid the number of its group, which stop() relies on.
void ServerProcess::prepare()
{
    // A group of its own lets stop() reach the server's helpers too (dovecot's master otherwise
    // waits a second for them); the parent-death signal ends it if the test itself dies.
    m_process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

bool ServerProcess::startScript(const QString& script, const QStringList& arguments)
{
    prepare();
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(QStringList { QDir(scriptFolder()).filePath(script) } + arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartMs))
        return fail(QStringLiteral("%1 did not start").arg(script));
    const QDeadlineTimer deadline(kStartMs);
    QByteArray out;
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return fail(QStringLiteral("%1 did not report its port").arg(script));
        // The short wait lets the loop look at the deadline and the process state again even when
        // the script prints nothing.
        m_process.waitForReadyRead(50);
        out += m_process.readAllStandardOutput();
    }
    // "READY 40001" gives two words and port 40001; a first line of any other form is reported as
    // the error.
    const QList<QByteArray> words = out.left(out.indexOf('\n')).split(' ');
    if (words.size() != 2 || words[0] != "READY")
        return fail(QStringLiteral("%1 said %2").arg(script, QString::fromLocal8Bit(out)));
    m_port = quint16(words[1].toUInt());
    return true;
}

bool ServerProcess::startListening(const QString& program, const QStringList& arguments, quint16 port,
    const QHostAddress& address, bool greets)
{
    prepare();
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartMs))
        return fail(QStringLiteral("%1 did not start").arg(program));
    const QDeadlineTimer deadline(kStartMs);
    for (;;) {
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("%1 ended at start").arg(program));
        // Accepting is not enough: the server is ready once it greets.
        QTcpSocket probe;
        probe.connectToHost(address, port);
        // The greeting may take all the time that is left, but at least 1 ms. With greets false a
        // connection is enough, since a server that expects TLS at once waits for the client to
        // speak first.
        if (probe.waitForConnected(200)
            && (!greets || probe.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))) {
            m_port = port;
            return true;
        }
        if (deadline.hasExpired())
            return fail(QStringLiteral("%1 does not listen on %2").arg(program).arg(port));
        QThread::msleep(10);
    }
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Read before waiting, because processId() is 0 once the process has ended. The check below
    // matters: kill() with 0 would signal the test's own group.
    const pid_t group = pid_t(m_process.processId());
    if (group <= 0)
        return;
    ::kill(-group, SIGTERM);
    // The server gets 50 ms to end by itself, which keeps tests quick; after that the group is
    // killed.
    if (!m_process.waitForFinished(50)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(3000);
    }
    ::kill(-group, SIGKILL); // helpers that outlived their master
}
