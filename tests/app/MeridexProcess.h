#pragma once

#include <QProcess>
#include <QStringList>

#include <csignal>

/// The program itself, started for a test in the environment of the test's program folder, with the
/// request trace on: it prints "ready <mode> <shown|hidden>" when up and "request 0x<number> <argument>"
/// for each request it handles.
class MeridexProcess final
{
public:
    explicit MeridexProcess(QStringList arguments = {}, const QStringList& extraEnvironment = {});
    /// The program at `executable`, run through setpriv as user:group (the suite runs as root).
    MeridexProcess(const QString& executable, const QString& userAndGroup, QStringList arguments,
        const QStringList& extraEnvironment);
    ~MeridexProcess();

    static QString program();

    /// Waits for a whole line of standard output starting with prefix; returns it, empty on time-out.
    QString waitForLine(const QString& prefix, int timeoutMs = 10000);
    /// The lines read so far and not yet taken by waitForLine.
    QStringList pendingLines();
    /// Sends SIGTERM (or another signal) and waits for the end; the exit code, -1 when it did not end.
    int terminate(int timeoutMs = 10000, int signalNumber = SIGTERM);
    int waitForExit(int timeoutMs = 10000);
    QString standardError();

    QProcess& process() { return m_process; }

    /// Runs a short-lived start (a second start, INSTALL) to its end.
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Result run(
        const QStringList& arguments, const QStringList& extraEnvironment = {}, int timeoutMs = 15000);

private:
    void readLines();

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QByteArray m_err;
};
