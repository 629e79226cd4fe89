/*
 * Launches fault_server.py with arguments built from the options and reads back the log file it is
 * told to use, which lies in a temporary folder owned by the object.
 */
#include "tests/support/FaultServer.h"

#include <QDir>

FaultServer::FaultServer(Options options)
    : m_options(std::move(options))
    , m_dir(QDir::tempPath() + QStringLiteral("/mx-fault-XXXXXX"))
{ }

bool FaultServer::start()
{
    QStringList arguments { QStringLiteral("--protocol"), m_options.protocol, QStringLiteral("--fault"),
        m_options.fault, QStringLiteral("--log"), m_dir.filePath(QStringLiteral("commands.log")) };
    if (!m_options.letterFile.isEmpty())
        arguments << QStringLiteral("--letter") << m_options.letterFile;
    // The key is passed only along with a certificate; a key alone is ignored.
    if (!m_options.certificate.isEmpty())
        arguments << QStringLiteral("--cert") << m_options.certificate << QStringLiteral("--key")
                  << m_options.key;
    // Zero or a negative pause leaves the argument out.
    if (m_options.pause > 0)
        arguments << QStringLiteral("--pause") << QString::number(m_options.pause);
    return m_process.startScript(QStringLiteral("fault_server.py"), arguments);
}

QStringList FaultServer::commands() const
{
    return ServerProcess::readLines(m_dir.filePath(QStringLiteral("commands.log")));
}
