#include "platform/DialUp.h"

#include "platform/ProcessRunner.h"

#include <QTemporaryFile>

namespace {

// nmcli answers the secrets NetworkManager asks for from this file; entries for settings the
// profile lacks are ignored, so one file serves every kind of connection.
QByteArray passwordFile(const QString& password)
{
    const QByteArray secret = password.toUtf8();
    QByteArray text;
    for (const char* key : { "pppoe.password", "gsm.password", "cdma.password", "vpn.secrets.password",
             "802-11-wireless-security.psk", "802-1x.password" })
        text += QByteArray(key) + ':' + secret + '\n';
    return text;
}

const QString kNmcli = QStringLiteral("nmcli");

// nmcli's exit codes for "NetworkManager is not running" and "no such connection".
constexpr int kNmcliNoManager = 8;
constexpr int kNmcliNoSuchConnection = 10;

} // namespace

int DialUp::connect(const QString& entry, const QString& password)
{
    QStringList arguments { QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("id"), entry };
    QTemporaryFile secrets; // created with owner-only access
    if (!password.isEmpty()) {
        if (!secrets.open() || secrets.write(passwordFile(password)) < 0 || !secrets.flush())
            return kConnectFailed;
        arguments << QStringLiteral("passwd-file") << secrets.fileName();
    }
    switch (ProcessRunner::runAndWait(kNmcli, arguments)) {
    case 0:
        return 0;
    case ProcessRunner::kNotStarted:
        return kNotStarted;
    case kNmcliNoManager:
        return kNoNetworkManager;
    case kNmcliNoSuchConnection:
        return kUnknownEntry;
    default:
        return kConnectFailed;
    }
}

int DialUp::disconnect(const QString& entry)
{
    return ProcessRunner::runAndWait(
        kNmcli, { QStringLiteral("connection"), QStringLiteral("down"), QStringLiteral("id"), entry });
}
