#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QTemporaryDir& folder()
{
    // A function-local static, made on the first call from the TestCertificates constructor. It is
    // therefore complete before the shared instance is, and is destroyed after it, which removes
    // the files at program exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mx-certs-XXXXXX"));
    return dir;
}

} // namespace

const TestCertificates& TestCertificates::instance()
{
    // The constructor runs on the first call only, so the cost of the openssl runs is paid once. A
    // failed set is kept as well: later calls return the same object and do not try again.
    static const TestCertificates certificates;
    return certificates;
}

bool TestCertificates::trustTestCa()
{
    if (!instance().isValid())
        return false;
    qputenv("SSL_CERT_FILE", QFile::encodeName(instance().caFile()));
    return true;
}

bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is also false when the tool could not be started or took longer than 30
    // seconds; standard error may then be empty and the message holds just the arguments.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2")
                      .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

TestCertificates::TestCertificates()
{
    m_folder = folder().path();
    const QDir dir(m_folder);
    // Shared by the CA, request and self-signed commands. With -nodes the private key is written
    // unencrypted, so a server can load it without asking for a passphrase.
    const QStringList ec { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-sha256") };
    // Counts as written only when the file opened and took the full length of the text; the result
    // feeds the && chains below.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const auto makeCa = [&](const QString& name, const QString& cn) {
        return run(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
            + QStringList { QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-keyout"),
                name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".pem"),
                QStringLiteral("-subj"), QStringLiteral("/CN=") + cn, QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") });
    };
    // days -1 ends the validity a day before it begins: expired from the moment it is made.
    const auto signedBy = [&](const QString& name, const QString& cn, const QByteArray& san,
                              const QString& ca = QStringLiteral("ca"), int days = 825) {
        // Three steps, each needing the one before: the extension file, the key with its request,
        // and the signature by the CA. The names go through the extension file because x509 -req
        // does not by default carry extensions over from the request.
        return write(
                   name + QStringLiteral(".ext"), "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n")
            && run(QStringList { QStringLiteral("req") } + ec
                + QStringList { QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                    QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=") + cn })
            && run({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-days"), QString::number(days), QStringLiteral("-sha256"),
                QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                name + QStringLiteral(".pem") });
    };
    // The CAs come first because signedBy reads their .pem and .key files. The && stops at the
    // first failure, so a later command cannot overwrite the message in m_error.
    const bool ok = makeCa(QStringLiteral("ca"), QStringLiteral("Meridex Test CA"))
        && makeCa(QStringLiteral("unknown-ca"), QStringLiteral("Meridex Unknown CA"))
        && signedBy(QStringLiteral("server"), QStringLiteral("localhost"), "DNS:localhost,IP:127.0.0.1")
        && signedBy(QStringLiteral("other"), QStringLiteral("other.example"), "DNS:other.example")
        && signedBy(QStringLiteral("expired"), QStringLiteral("localhost"), "DNS:localhost,IP:127.0.0.1",
            QStringLiteral("ca"), -1)
        && signedBy(QStringLiteral("stranger"), QStringLiteral("localhost"), "DNS:localhost,IP:127.0.0.1",
            QStringLiteral("unknown-ca"))
        && run(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
            + QStringList { QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-keyout"),
                QStringLiteral("self.key"), QStringLiteral("-out"), QStringLiteral("self.pem"),
                QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") });
    // Leaves all the paths empty instead of offering a set that is half made.
    if (!ok)
        return;
    m_ca = dir.filePath(QStringLiteral("ca.pem"));
    m_server = { dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key")) };
    m_wrongName = { dir.filePath(QStringLiteral("other.pem")), dir.filePath(QStringLiteral("other.key")) };
    m_selfSigned = { dir.filePath(QStringLiteral("self.pem")), dir.filePath(QStringLiteral("self.key")) };
    m_expired = { dir.filePath(QStringLiteral("expired.pem")), dir.filePath(QStringLiteral("expired.key")) };
    m_unknownIssuer
        = { dir.filePath(QStringLiteral("stranger.pem")), dir.filePath(QStringLiteral("stranger.key")) };
}
