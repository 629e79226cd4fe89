/*
 * Runs a real proftpd for FTP tests, with its password file, configuration, logs and the served
 * home folder all in one temporary folder. start() finds the unpacked package, then for each port
 * it tries has writeFiles() write the files anew and lets ServerProcess launch the server and wait
 * for its greeting. Errors found before the launch go to m_error, those of the server itself stay
 * in m_process.
 */
#include "tests/support/ProftpdServer.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>

ProftpdServer::ProftpdServer(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-proftpd-XXXXXX"))
{
    // The home folder exists from construction on, so a test can fill it before start().
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

ProftpdServer::~ProftpdServer()
{
    m_process.stop();
}

QString ProftpdServer::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

// The configuration logs one line for each command, so each entry is one command as received;
// before the log exists the list is empty.
QStringList ProftpdServer::commands() const
{
    return ServerProcess::readLines(m_dir.filePath(QStringLiteral("commands.log")));
}

// Runs once per attempt, because the port is part of the configuration.
bool ProftpdServer::writeFiles(quint16 port)
{
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (!nobody || !nogroup) {
        m_error = QStringLiteral("no user nobody or group nogroup");
        return false;
    }
    // The password goes through standard input and so stays off the command line. trimmed() drops
    // the newline openssl prints, which would otherwise split the one-line entry below.
    const QByteArray hash = ServerProcess::runTool(QStringLiteral("openssl"),
        { QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin") },
        m_password.toUtf8() + '\n', &m_error)
                                .trimmed();
    if (hash.isEmpty())
        return false;
    // The user works as nobody inside the home folder; proftpd reads the password file as root.
    const QByteArray users = m_user.toUtf8() + ':' + hash + ':' + QByteArray::number(nobody->pw_uid) + ':'
        + QByteArray::number(nogroup->gr_gid) + "::" + QFile::encodeName(home()) + ":/bin/false\n";
    // The first arg() fills %1 with the port, the second fills each %2 with the folder. The "%r"
    // of the log format survives both, since arg() replaces only a percent sign followed by a
    // number.
    const QString config = QStringLiteral(R"(ServerType standalone
ServerName "Meridex test"
Port %1
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User nobody
Group nogroup
DefaultRoot ~
RequireValidShell off
AuthOrder mod_auth_file.c
AuthUserFile %2/users
AllowOverwrite on
PidFile %2/proftpd.pid
ScoreboardFile %2/proftpd.scoreboard
SystemLog %2/system.log
TransferLog none
UseReverseDNS off
WtmpLog off
DelayEngine off
LogFormat commands "%r"
ExtendedLog %2/commands.log ALL commands
)")
                               .arg(port)
                               .arg(m_dir.path());
    for (const auto& [name, content] : { std::pair { QStringLiteral("users"), users },
             std::pair { QStringLiteral("proftpd.conf"), config.toUtf8() } }) {
        QFile file(m_dir.filePath(name));
        // A short write counts as a failure too, so proftpd is not started on a cut-off file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            m_error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // proftpd finds the home folder as the user, who must be able to pass through the folders above it.
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    // This changes the owner of the folder itself, not of files already in it; those need
    // handOver().
    ServerProcess::giveToNobody(home());
    return true;
}

bool ProftpdServer::start()
{
    const QString folder = ServerProcess::unpackedPackage(QStringLiteral("proftpd-core"));
    if (folder.isEmpty()) {
        m_error = QStringLiteral("proftpd is not unpacked: run scripts/setup.sh --tests");
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort();
        // Failing to write the files has nothing to do with the port, so it ends the start without
        // another attempt.
        if (!writeFiles(port))
            return false;
        // -n keeps proftpd in the foreground: the started process remains the server, and stop()
        // can reach it through its process group.
        if (m_process.startListening(folder + QStringLiteral("/usr/sbin/proftpd"),
                { QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"),
                    m_dir.filePath(QStringLiteral("proftpd.conf")) },
                port))
            return true;
    }
    return false;
}
