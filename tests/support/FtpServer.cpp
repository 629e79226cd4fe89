/*
 * Starts ftp_server.py on a private temporary folder: the constructor makes the home folder,
 * start() passes its path, the login and a log path as switches, and commands() reads that log
 * back.
 */
#include "tests/support/FtpServer.h"

#include <QDir>

FtpServer::FtpServer(QString user, QString password, QStringList options)
    : m_user(std::move(user))
    , m_password(std::move(password))
    , m_options(std::move(options))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-ftp-XXXXXX"))
{
    // Made here, not in start(), so home() can be filled before the server runs.
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

QString FtpServer::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

bool FtpServer::start()
{
    return m_process.startScript(QStringLiteral("ftp_server.py"),
        QStringList { QStringLiteral("--home"), home(), QStringLiteral("--user"), m_user,
            QStringLiteral("--password"), m_password, QStringLiteral("--log"),
            m_dir.filePath(QStringLiteral("commands.log")) }
            + m_options);
}

QStringList FtpServer::commands() const
{
    return ServerProcess::readLines(m_dir.filePath(QStringLiteral("commands.log")));
}
