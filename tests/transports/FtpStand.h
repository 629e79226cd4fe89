#pragma once

#include "store/BaseRecord.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFtpServer.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Helpers of the FTP transport tests: the history lines of FTP sessions and the bases of
// ExchangeStand exchanging through one of the test FTP servers.

extern const QString kFtpPassword;

/// "Запускаем 1С для автообмена [folder]...".
QString run1C(const QString& name, const QString& folder);
/// The lines up to "Подключились к FTP-серверу".
QStringList ftpOpening(const QString& name, bool unload);
QStringList ftpClosing(const QString& name);
/// A whole delivery session of those remote files.
QStringList ftpUploads(const QString& name, const QStringList& remotes);
/// The lines of one file fetched, and deleted on the server with remove.
QStringList ftpDownload(const QString& name, const QString& remote, bool remove);
QStringList ftpAbsent(const QString& name, const QString& remote);
/// The file names in a folder.
QStringList filesIn(const QString& folder);

/// How the sessions of exchangeThroughFtp reach their server.
struct FtpRoute
{
    QString server = QStringLiteral("pyftpdlib"); ///< a name of TestFtpServers
    bool passive = false;
    int encryption = 0; ///< RecFTPTLS and SendFTPTLS
    int kind = 0; ///< the proxy kind
    /// "none", "ftp-proxy" (Debian's), "relay" (the test relay), "relay as the FTP host" (no proxy
    /// host, the relay's port as the FTP port), "forwarding relay" (the relay passing bytes only).
    QString proxy = QStringLiteral("none");
    QString proxyUser;
    QString proxyPassword;
    /// What the relay hears first of each session; %site% stands for the FTP server.
    QStringList login;
};

Q_DECLARE_METATYPE(FtpRoute)

/// The peripherals send to /in, the central base takes both and sends to /out, A01 takes its own,
/// each session by the route: every job's lines, the records that travelled, the files left on the
/// server, the data connections of the mode, and no password in the history.
void exchangeThroughFtp(const FtpRoute& route);

/// The exchange stand with one FTP server of TestFtpServers (user ftpuser, kFtpPassword), its
/// folders /in and /out made.
struct FtpWorld
{
    explicit FtpWorld(
        const QString& server = QStringLiteral("pyftpdlib"), const TestCertificates::Pair& certificate = {});

    bool start();
    /// Both directions of the base over FTP; how the session reaches the server is set by route.
    void useFtp(qint32 id, const QString& recFile, const QString& sendFile,
        const std::function<void(BaseRecord&)>& route = {});
    /// The history lines since the last call (and keeps them in seen).
    QStringList take();

    JobFixture f;
    ExchangeStand s { f };
    std::unique_ptr<TestFtpServer> held;
    TestFtpServer& server;
    QStringList seen;
};
