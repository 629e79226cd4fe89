/*
 * Runs a Python relay script as a child process in front of an FTP server on 127.0.0.1. start()
 * passes the settings as arguments and names a log in the object's own temporary folder;
 * commands() reads that log back.
 */
#include "tests/support/FtpProxyRelay.h"

#include <QDir>

FtpProxyRelay::FtpProxyRelay(
    FtpProxyKind kind, quint16 upstreamPort, QString proxyUser, QString proxyPassword)
    : m_kind(kind)
    , m_upstreamPort(upstreamPort)
    , m_proxyUser(std::move(proxyUser))
    , m_proxyPassword(std::move(proxyPassword))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-relay-XXXXXX"))
{ }

bool FtpProxyRelay::start()
{
    // The kind travels as the enum's number, so the script and FtpProxyKind must agree on the
    // values.
    return m_process.startScript(QStringLiteral("ftp_proxy_relay.py"),
        QStringList { QStringLiteral("--kind"), QString::number(int(m_kind)), QStringLiteral("--proxy-user"),
            m_proxyUser, QStringLiteral("--proxy-password"), m_proxyPassword, QStringLiteral("--upstream"),
            QStringLiteral("127.0.0.1:%1").arg(m_upstreamPort), QStringLiteral("--log"),
            m_dir.filePath(QStringLiteral("commands.log")) }
            + (m_forward ? QStringList { QStringLiteral("--forward") } : QStringList()));
}

QStringList FtpProxyRelay::commands() const
{
    return ServerProcess::readLines(m_dir.filePath(QStringLiteral("commands.log")));
}
