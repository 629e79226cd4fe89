// FTPS transfers of the FTP client against curl --ssl-reqd doing the same transfer with the same
// vsftpd on loopback (TLS required for the login and every data connection, each data connection
// resuming the control connection's session), the two in turn, pair by pair: download and upload
// of 256 MB over passive data connections, with AUTH TLS and with TLS from the first byte.
// Run: bench/bench_ftps [--benchmark_repetitions=N] (N pairs, 5 by default); data lives in a
// temporary folder.

#include "bench/support/BenchSetup.h"
#include "bench/support/ChildRun.h"
#include "bench/support/PairedTimes.h"
#include "platform/FtpClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VsftpdServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kSize = 256LL * 1024 * 1024;
const NetTimeouts kTimeouts { 30000, 60000 };

// The encryption must match the Tls option its vsftpd was made with: ours() hands it to the FTP
// client and curl() derives the URL scheme from it, so a mismatch would break both sides. The
// unique_ptr makes the struct movable but not copyable.
struct Server
{
    std::unique_ptr<VsftpdServer> vsftpd;
    FtpEncryption encryption;
};

// Points at the QTemporaryDir local to main, which sets it before the first call of data(); it is
// valid only while main runs.
QTemporaryDir* g_dir = nullptr;

QString data(const QString& name)
{
    return g_dir->filePath(name);
}

FtpClient::Settings settingsOf(const Server& server)
{
    FtpClient::Settings settings;
    settings.host = server.vsftpd->host();
    settings.port = server.vsftpd->port();
    settings.user = server.vsftpd->user();
    settings.password = server.vsftpd->password();
    settings.passive = true;
    settings.encryption = server.encryption;
    return settings;
}

// The whole session is timed, from connecting to quitting, because curl's figure also covers its
// login and not the transfer alone. Local and remote names differ from curl's, so neither side
// writes over the other's result.
double ours(const Server& server, bool download)
{
    return BenchSetup::timed([&] {
        FtpClient client(kTimeouts);
        client.connectToHost(settingsOf(server));
        if (download)
            client.download(QStringLiteral("/big.zip"), data(QStringLiteral("down-meridex.zip")));
        else
            client.upload(data(QStringLiteral("big.zip")), QStringLiteral("/up-meridex.zip"));
        client.quit();
    });
}

// Gives the seconds ChildRun measured for the curl process, or -1 when curl exits with an error,
// so that a failed transfer can't pass for a very fast one.
double curl(const Server& server, bool download)
{
    const bool implicit = server.encryption == FtpEncryption::Tls;
    const QString url = QStringLiteral("%1://127.0.0.1:%2/")
                            .arg(implicit ? QStringLiteral("ftps") : QStringLiteral("ftp"))
                            .arg(server.vsftpd->port());
    QStringList arguments { QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"),
        TestCertificates::instance().caFile(), QStringLiteral("-u"),
        server.vsftpd->user() + QLatin1Char(':') + server.vsftpd->password() };
    if (download)
        arguments << QStringLiteral("-o") << data(QStringLiteral("down-curl.zip"))
                  << url + QStringLiteral("big.zip");
    else
        arguments << QStringLiteral("-T") << data(QStringLiteral("big.zip"))
                  << url + QStringLiteral("up-curl.zip");
    const ChildRun::Result result = ChildRun::run(QStringLiteral("curl"), arguments);
    return result.exitCode == 0 ? result.seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Stands before the application object and all set-up: when launcherMain returns true this
    // process must end with the code it stored, without making files or servers.
    if (int exitCode = 0; ChildRun::launcherMain(argc, argv, &exitCode))
        return exitCode;
    QCoreApplication app(argc, argv);
    const int pairs = BenchSetup::pairCount(argc, argv);
    // Declared before the servers, so it is destroyed after them; its destructor removes the
    // folder with the source file and both downloads.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mx-bench-ftps-XXXXXX"));
    g_dir = &dir;
    if (!TestCertificates::trustTestCa() || !BenchSetup::makeFile(data(QStringLiteral("big.zip")), kSize)) {
        std::fprintf(stderr, "setting up the data failed\n");
        return 1;
    }
    Server authTls { std::make_unique<VsftpdServer>(
                         VsftpdServer::Options { VsftpdServer::Tls::Required, false, {} }),
        FtpEncryption::AuthTls };
    Server implicit { std::make_unique<VsftpdServer>(
                          VsftpdServer::Options { VsftpdServer::Tls::Implicit, false, {} }),
        FtpEncryption::Tls };
    // Both servers are started and given their copy before anything is measured, so neither start
    // nor copying falls into the times. QFile::copy refuses to overwrite an existing file, which
    // ends the run here.
    for (const Server* server : { &authTls, &implicit }) {
        if (!server->vsftpd->start()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->vsftpd->errorText()));
            return 1;
        }
        const QString remote = server->vsftpd->home() + QStringLiteral("/big.zip");
        if (!QFile::copy(data(QStringLiteral("big.zip")), remote))
            return 1;
        server->vsftpd->handOver(remote);
    }

    PairedTimes times;
    // The pairs hold pointers because a Server can't be copied into the list. std::pair turns both
    // literals into const char*, so the two elements have one type despite their different
    // lengths.
    for (const auto& [server, form] :
        { std::pair { &authTls, "AUTH TLS" }, std::pair { &implicit, "implicit TLS" } }) {
        // A plain reference for the lambdas to capture, since C++17 doesn't allow capturing the
        // structured binding itself.
        const Server& s = *server;
        times.measure(
            QStringLiteral("FTPS download 256 MB (%1)").arg(QLatin1String(form)), pairs,
            [&] { return ours(s, true); }, [&] { return curl(s, true); });
        times.measure(
            QStringLiteral("FTPS upload 256 MB (%1)").arg(QLatin1String(form)), pairs,
            [&] { return ours(s, false); }, [&] { return curl(s, false); });
    }
    times.print(QStringLiteral("transfer (reference: curl --ssl-reqd)"), QStringLiteral("s"));
    // For example, 0.8 s against 1.0 s for curl gives 0.80.
    std::printf("ratio = ours median / curl median (below 1: ours is faster)\n");
    return 0;
}
