#include "tests/support/PureFtpdServer.h"

#include <QDir>
#include <QFile>

PureFtpdServer::PureFtpdServer(QString user, QString password)
    : m_user(std::move(user))
    , m_password(std::move(password))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-pureftpd-XXXXXX"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

PureFtpdServer::~PureFtpdServer()
{
    m_process.stop();
}

QString PureFtpdServer::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

bool PureFtpdServer::start()
{
    const QString folder = ServerProcess::unpackedPackage(QStringLiteral("pure-ftpd"));
    if (folder.isEmpty()) {
        m_error = QStringLiteral("pure-ftpd is not unpacked: run scripts/setup.sh");
        return false;
    }
    QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    handOver(home());
    const QDir dir(m_dir.path());
    // pure-pw asks for the password twice.
    const QByteArray typed = m_password.toUtf8() + '\n' + m_password.toUtf8() + '\n';
    if (ServerProcess::runTool(folder + QStringLiteral("/usr/bin/pure-pw"),
            { QStringLiteral("useradd"), m_user, QStringLiteral("-u"), QStringLiteral("nobody"),
                QStringLiteral("-g"), QStringLiteral("nogroup"), QStringLiteral("-d"), home(),
                QStringLiteral("-f"), dir.filePath(QStringLiteral("users.passwd")), QStringLiteral("-m"),
                QStringLiteral("-F"), dir.filePath(QStringLiteral("users.pdb")) },
            typed, &m_error)
            .isNull())
        return false;
    const QHostAddress loopback(QHostAddress::LocalHostIPv6);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = ServerProcess::freePort(loopback);
        if (m_process.startListening(folder + QStringLiteral("/usr/sbin/pure-ftpd"),
                { QStringLiteral("-S"), QStringLiteral("::1,%1").arg(port), QStringLiteral("-l"),
                    QStringLiteral("puredb:") + dir.filePath(QStringLiteral("users.pdb")),
                    QStringLiteral("-E"), QStringLiteral("-H"), QStringLiteral("-A"), QStringLiteral("-g"),
                    dir.filePath(QStringLiteral("pure-ftpd.pid")) },
                port, loopback))
            return true;
    }
    return false;
}
