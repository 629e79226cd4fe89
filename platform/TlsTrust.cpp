#include "platform/TlsTrust.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QSslCertificate>
#include <QStringList>

namespace {

struct CachedRoots
{
    QString file;
    QDateTime modified;
    qint64 size = -1;
    QList<QSslCertificate> roots;
    bool filled = false;
};

QMutex g_mutex;
CachedRoots g_cache;

QList<QSslCertificate> trustedRoots()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QFileInfo info(file);
    QMutexLocker lock(&g_mutex);
    if (g_cache.filled && g_cache.file == file && g_cache.modified == info.lastModified()
        && g_cache.size == info.size())
        return g_cache.roots;
    QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    if (!file.isEmpty() && info.isFile())
        roots += QSslCertificate::fromPath(file, QSsl::Pem);
    g_cache = { file, info.lastModified(), info.size(), roots, true };
    return roots;
}

QString describeOne(const QSslError& error)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("сертификат сервера самоподписанный и не заверен доверенным центром");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("сертификат сервера не заверен доверенным центром");
    case QSslError::HostNameMismatch:
        return QStringLiteral("сертификат сервера выдан на другое имя (%1)")
            .arg(error.certificate().subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", ")));
    case QSslError::CertificateExpired:
        return QStringLiteral("срок действия сертификата сервера истек");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("срок действия сертификата сервера еще не начался");
    case QSslError::CertificateRevoked:
        return QStringLiteral("сертификат сервера отозван");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("сервер не предъявил сертификата");
    default:
        return QStringLiteral("сертификат сервера не прошел проверку (%1)").arg(error.errorString());
    }
}

} // namespace

QSslConfiguration TlsTrust::clientConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates(trustedRoots());
    return configuration;
}

QString TlsTrust::describe(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors) {
        const QString text = describeOne(error);
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts.join(QStringLiteral("; "));
}
