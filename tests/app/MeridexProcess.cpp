/*
 * Starts the program as a child process and lets a test follow it through its output. Both
 * constructors and run() prepare the child's environment in the same way. For a started instance,
 * waiting and reading go through readLines, which cuts the raw bytes into lines. Taking a line
 * consumes the ones before it, so a test must ask for lines in the order they are printed. The
 * destructor kills a child that is still running, so a test that stops early leaves no process
 * behind.
 */
#include "tests/app/MeridexProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <csignal>

namespace {

QProcessEnvironment environment(const QStringList& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MERIDEX_TRACE_REQUESTS"), QStringLiteral("1"));
    // Never the machine's own unit folder: a closing program updates a unit it finds there.
    if (!env.contains(QStringLiteral("MERIDEX_UNIT_DIR")))
        env.insert(QStringLiteral("MERIDEX_UNIT_DIR"),
            env.value(QStringLiteral("MERIDEX_HOME")) + QStringLiteral("/../units"));
    // Applied last, so an entry wins over the settings above. It is cut at the first '=': A=b=c
    // sets A to b=c, and A= sets A to an empty value, while a bare A removes the variable.
    for (const QString& entry : extra) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            env.remove(entry);
        else
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return env;
}

} // namespace

MeridexProcess::MeridexProcess(QStringList arguments, const QStringList& extraEnvironment)
{
    m_process.setProcessEnvironment(environment(extraEnvironment));
    m_process.start(program(), arguments);
}

MeridexProcess::MeridexProcess(const QString& executable, const QString& userAndGroup, QStringList arguments,
    const QStringList& extraEnvironment)
{
    m_process.setProcessEnvironment(environment(extraEnvironment));
    const QString user = userAndGroup.section(QLatin1Char(':'), 0, 0);
    const QString group = userAndGroup.section(QLatin1Char(':'), 1, 1);
    // setpriv execs the program, so the process id is the program's and signals reach it.
    m_process.start(QStringLiteral("setpriv"),
        QStringList { QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + group,
            QStringLiteral("--clear-groups"), QStringLiteral("--"), executable }
            + arguments);
}

MeridexProcess::~MeridexProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString MeridexProcess::program()
{
    return qEnvironmentVariable("MERIDEX_BIN_DIR") + QStringLiteral("/meridex");
}

void MeridexProcess::readLines()
{
    m_buffer += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
    // Bytes after the last newline stay in the buffer until the rest arrives, so a half-read line
    // is not handed out and a character of several bytes is not decoded in pieces.
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        m_lines.append(QString::fromLocal8Bit(m_buffer.left(end)));
        m_buffer.remove(0, end + 1);
    }
}

QString MeridexProcess::waitForLine(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix)) {
                const QString line = m_lines.at(i);
                // The lines before the match go as well, so a later wait cannot find them.
                m_lines.remove(0, i + 1);
                return line;
            }
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        // Waits in slices of 1 to 200 ms: with 50 ms left it waits 50, with 5000 left 200. After a
        // slice the output is read again before the end of the process is looked at, so last words
        // are not lost.
        m_process.waitForReadyRead(int(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

QStringList MeridexProcess::pendingLines()
{
    readLines();
    return m_lines;
}

int MeridexProcess::terminate(int timeoutMs, int signalNumber)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), signalNumber);
    return waitForExit(timeoutMs);
}

int MeridexProcess::waitForExit(int timeoutMs)
{
    // waitForFinished also returns false for a process that had ended before the call, so the
    // state tells that case from a time-out. A death by signal gives -1 too.
    if (!m_process.waitForFinished(timeoutMs) && m_process.state() != QProcess::NotRunning)
        return -1;
    readLines();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString MeridexProcess::standardError()
{
    readLines();
    return QString::fromLocal8Bit(m_err);
}

MeridexProcess::Result MeridexProcess::run(
    const QStringList& arguments, const QStringList& extraEnvironment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment(extraEnvironment));
    process.start(program(), arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        // The result still holds its defaults here, -1 and empty texts; a program that could not
        // be started takes this path as well.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}
