#include "tests/support/FtpProxyServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

FtpProxyServer::FtpProxyServer(quint16 destinationPort)
    : m_destinationPort(destinationPort)
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-ftpproxy-XXXXXX"))
{ }

bool FtpProxyServer::start()
{
    // The proxy runs as nobody and must be able to write (and rotate) its log and pid file.
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString logs = m_dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    ServerProcess::giveToNobody(logs);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort();
        // Separate data port ranges keep parallel proxies apart, and staying below the system's
        // ephemeral ports (32768 on) keeps them apart from every other server's connections.
        const int base = 20000 + int(QRandomGenerator::global()->bounded(127)) * 100;
        const QString config = QStringLiteral(R"([-Global-]
ServerType standalone
Listen 127.0.0.1
Port %1
PidFile %2/ftp-proxy.pid
LogDestination %2/ftp-proxy.log
DestinationAddress 127.0.0.1
DestinationPort %3
AllowMagicUser yes
ActiveMinDataPort %4
ActiveMaxDataPort %5
PassiveMinDataPort %6
PassiveMaxDataPort %7
User nobody
Group nogroup
)")
                                   .arg(port)
                                   .arg(logs)
                                   .arg(m_destinationPort)
                                   .arg(base)
                                   .arg(base + 49)
                                   .arg(base + 50)
                                   .arg(base + 99);
        QFile file(m_dir.filePath(QStringLiteral("ftp-proxy.conf")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(config.toUtf8());
        file.close();
        if (m_process.startListening(QStringLiteral("/usr/sbin/ftp-proxy"),
                { QStringLiteral("-f"), file.fileName(), QStringLiteral("-d"), QStringLiteral("-n") }, port))
            return true;
    }
    return false;
}
