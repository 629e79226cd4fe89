/*
 * Builds the TLS settings that client sessions share and puts handshake errors into words for the
 * user. clientConfiguration() hands out one configuration made by buildConfiguration(). After a
 * failed handshake, describe() turns each error into a phrase through describeOne(), which takes
 * names, issuer and dates from the certificate attached to the error.
 */
#include "platform/TlsTrust.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStringList>

namespace {

QSslConfiguration buildConfiguration()
{
    QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    // A variable that names a missing file or a folder is passed over, and the system's roots then
    // serve alone.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        roots += QSslCertificate::fromPath(file, QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // This replaces the configuration's list of authorities, so roots must already hold both
    // sources.
    configuration.setCaCertificates(roots);
    return configuration;
}

// Lists the names the certificate is valid for, each once. The common name is used only when there
// are no alternative names, and a certificate with neither still gets a readable placeholder.
QString names(const QSslCertificate& certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (!names.contains(it.value()))
            names.append(it.value());
    }
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QStringLiteral("без имени") : names.join(QStringLiteral(", "));
}

// Some authorities have no common name; the display name then stands in for it.
QString issuer(const QSslCertificate& certificate)
{
    const QStringList names = certificate.issuerInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? certificate.issuerDisplayName() : names.join(QStringLiteral(", "));
}

// Certificate dates are shown in UTC, so the day doesn't depend on the machine's time zone.
QString day(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("dd.MM.yyyy"));
}

// An error may come without a certificate. The cases that quote an issuer or a date check for that
// first and use a shorter phrase, since a null certificate would leave the quoted part blank.
QString describeOne(const QSslError& error, const QString& host)
{
    const QSslCertificate certificate = error.certificate();
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("сертификат сервера самоподписанный и не заверен доверенным центром");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        if (certificate.isNull())
            return QStringLiteral("сертификат сервера не заверен доверенным центром");
        return QStringLiteral("сертификат сервера не заверен доверенным центром: его выдал неизвестный "
                              "центр сертификации \"%1\"")
            .arg(issuer(certificate));
    case QSslError::HostNameMismatch:
        return QStringLiteral("сертификат сервера выдан на другое имя (%1), а не на %2")
            .arg(names(certificate), host);
    case QSslError::CertificateExpired:
        if (certificate.isNull())
            return QStringLiteral("срок действия сертификата сервера истек");
        return QStringLiteral("срок действия сертификата сервера истек %1")
            .arg(day(certificate.expiryDate()));
    case QSslError::CertificateNotYetValid:
        if (certificate.isNull())
            return QStringLiteral("срок действия сертификата сервера еще не начался");
        return QStringLiteral("срок действия сертификата сервера еще не начался (начнется %1)")
            .arg(day(certificate.effectiveDate()));
    case QSslError::CertificateRevoked:
        return QStringLiteral("сертификат сервера отозван");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("сервер не предъявил сертификата");
    // Keeps Qt's own wording in brackets, so a rarer error can still be told apart.
    default:
        return QStringLiteral("сертификат сервера не прошел проверку (%1)").arg(error.errorString());
    }
}

} // namespace

QSslConfiguration TlsTrust::clientConfiguration()
{
    // Built at the first use; a static's initialisation is safe against jobs starting together, and
    // the implicitly shared copies handed out are only read.
    static const QSslConfiguration configuration = buildConfiguration();
    return configuration;
}

// One untrusted certificate often raises several errors that share a phrase. Two errors about the
// same unknown issuer and one about expiry give two phrases, joined by "; " in the order they were
// first met.
QString TlsTrust::describe(const QList<QSslError>& errors, const QString& host)
{
    QStringList texts;
    for (const QSslError& error : errors) {
        const QString text = describeOne(error, host);
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts.join(QStringLiteral("; "));
}
