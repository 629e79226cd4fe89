#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

/// A test server started as a child process and stopped by its pid (SIGTERM, then SIGKILL) when
/// this object goes (with every process of its group). Scripts report their port by printing "READY <port>";
/// other servers are polled until they greet a connection.
class ServerProcess final
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// Runs a script of tests/support/servers with the system's Python; waits for its READY line.
    bool startScript(const QString& script, const QStringList& arguments);
    /// Runs a server that listens on a port it was given; waits until it greets there (or, for a
    /// server that speaks TLS from the first byte, until it takes connections).
    bool startListening(const QString& program, const QStringList& arguments, quint16 port,
        const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), bool greets = true);
    void stop();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    /// What went wrong while starting, with the server's own output.
    QString errorText() const { return m_error; }

    /// Where the server scripts are.
    static QString scriptFolder();
    /// Hands a file to nobody:nogroup, the account the servers read mail and write logs as.
    static void giveToNobody(const QString& path);
    /// The lines of a server's log file.
    static QStringList readLines(const QString& path);
    /// A port that was free a moment ago (a server given it may still lose a race; callers retry).
    static quint16 freePort(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    /// Where scripts/setup.sh unpacked a Debian package of a test server that conflicts with the
    /// installed ones (proftpd-core, pure-ftpd); empty when it is not there.
    static QString unpackedPackage(const QString& package);
    /// Runs a program to its end with input on its standard input; its standard output, or a null
    /// array when it failed (error says why).
    static QByteArray runTool(
        const QString& program, const QStringList& arguments, const QByteArray& input, QString* error);

private:
    void prepare();
    bool fail(const QString& why);

    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
