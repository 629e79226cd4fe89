// The cost of setting up a protected mail session on loopback: what reading the trusted roots costs
// at every connection compared with the shared roots, and whole sessions (connect, handshake, login,
// STAT or EHLO, QUIT) over POP3S, STLS and SMTP with STARTTLS, against curl opening a POP3S session
// to the same dovecot; each with its reference in turn, pair by pair.
// Run: bench/bench_tls [--benchmark_repetitions=N] (N pairs, 5 by default).

#include "bench/support/BenchSetup.h"
#include "bench/support/ChildRun.h"
#include "bench/support/PairedTimes.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "platform/TlsTrust.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdio>
#include <memory>

namespace {

const NetTimeouts kTimeouts { 30000, 60000 };
// Sessions in one measurement: the session functions return the time of the whole batch, and
// main() divides it by this count.
constexpr int kSessions = 20;

struct World
{
    DovecotServer pop3;
    std::unique_ptr<SmtpTlsServer> smtp;
};

// Set by setUp(), so that the measuring functions can take no arguments and fit PairedTimes. It
// points into main()'s own stack frame and must not be used before setUp() has run.
World* g_world = nullptr;

// What a session would pay if it read the roots itself, as every connection did before.
double trustReadEachTime()
{
    return BenchSetup::timed([] {
        QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
        // SSL_CERT_FILE is the variable that setUp() points at the test CA, so this list holds the
        // system's roots plus that one.
        roots += QSslCertificate::fromPath(qEnvironmentVariable("SSL_CERT_FILE"), QSsl::Pem);
        if (roots.isEmpty())
            throw std::runtime_error("no roots");
    });
}

double trustShared()
{
    return BenchSetup::timed([] {
        const QSslConfiguration configuration = TlsTrust::clientConfiguration();
        // The list is looked at inside the timed part, so a configuration without roots counts as
        // a failure (-1) and not as a very quick run.
        if (configuration.caCertificates().isEmpty())
            throw std::runtime_error("no roots");
    });
}

// Seconds for kSessions sessions one after another, each with a new client and so a new
// connection. An exception in one session ends the batch, and timed() then returns -1 for all of
// it.
double pop3Sessions(MailEncryption encryption)
{
    // Tls speaks TLS from the first byte and needs its own port; STLS starts in plain text on the
    // ordinary port and is upgraded there.
    const quint16 port = encryption == MailEncryption::Tls ? g_world->pop3.tlsPort() : g_world->pop3.port();
    return BenchSetup::timed([&] {
        for (int i = 0; i < kSessions; ++i) {
            Pop3Client client(kTimeouts);
            client.connectToHost(QStringLiteral("localhost"), port, QStringLiteral("tester"),
                QStringLiteral("secret"), encryption);
            if (client.messageCount() < 0)
                throw std::runtime_error("no count");
            client.quit();
        }
    });
}

// The reference for pop3Sessions(Tls). Each session is a separate curl process, so the sum
// includes starting that process; one non-zero exit code makes the whole batch -1.
double pop3sSessionsCurl()
{
    const QString url = QStringLiteral("pop3s://localhost:%1/").arg(g_world->pop3.tlsPort());
    double seconds = 0;
    for (int i = 0; i < kSessions; ++i) {
        // curl gets the test CA by option, because the servers' certificate comes from
        // TestCertificates.
        const ChildRun::Result result = ChildRun::run(QStringLiteral("curl"),
            { QStringLiteral("-sS"), QStringLiteral("--cacert"), TestCertificates::instance().caFile(),
                QStringLiteral("-u"), QStringLiteral("tester:secret"), url });
        if (result.exitCode != 0)
            return -1;
        seconds += result.seconds;
    }
    return seconds;
}

// Connects, logs in and quits without sending a letter, so the time is that of the session alone.
double startTlsSessions()
{
    return BenchSetup::timed([] {
        for (int i = 0; i < kSessions; ++i) {
            SmtpClient client(kTimeouts);
            client.connectToHost({ QStringLiteral("localhost"), g_world->smtp->port(),
                MailEncryption::StartTls, true, QStringLiteral("sender"), QStringLiteral("mailpw") });
            client.quit();
        }
    });
}

bool setUp(World& world)
{
    g_world = &world;
    if (!TestCertificates::instance().isValid())
        return false;
    // Must come before the first reading of the roots: trustReadEachTime() takes the file name
    // from this variable, and main() builds the shared roots right after setUp().
    qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
    // The certificate, the key and the STARTTLS option are all given before the servers start
    // below.
    world.pop3.useTls(
        TestCertificates::instance().server().certificate, TestCertificates::instance().server().key);
    auto options = SmtpTlsServer::secureOptions();
    options.startTls = true;
    world.smtp = std::make_unique<SmtpTlsServer>(options);
    if (!world.pop3.start() || !world.smtp->start()) {
        std::fprintf(
            stderr, "%s%s\n", qPrintable(world.pop3.errorText()), qPrintable(world.smtp->errorText()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to stay first: ChildRun::run() starts a fresh copy of this benchmark as its launcher,
    // and that copy must leave here before it sets up servers of its own.
    if (int exitCode = 0; ChildRun::launcherMain(argc, argv, &exitCode))
        return exitCode;
    QCoreApplication app(argc, argv);
    const int pairs = BenchSetup::pairCount(argc, argv);
    World world;
    if (!setUp(world)) {
        std::fprintf(stderr, "setting up the servers failed\n");
        return 1;
    }
    // The shared roots are built here, once, as at the program's first session.
    const double first = trustShared();

    PairedTimes trust;
    // One reading of the roots is a short measurement, so it gets four times the pairs: 20 with
    // the default of 5. Each figure is already that of one session and is not divided by
    // kSessions.
    trust.measure(
        QStringLiteral("trusted roots (ours shared, ref. read)"), pairs * 4, trustShared, trustReadEachTime);
    PairedTimes sessions;
    sessions.measure(
        QStringLiteral("POP3S session (ref.: a curl process each)"), pairs,
        [] { return pop3Sessions(MailEncryption::Tls) / kSessions; },
        [] { return pop3sSessionsCurl() / kSessions; });
    // These two have no reference to be compared with, so their figures are kept in plain lists
    // and only the medians are printed.
    QList<double> stls;
    QList<double> startTls;
    for (int i = 0; i < pairs; ++i) {
        stls.append(pop3Sessions(MailEncryption::StartTls) / kSessions);
        startTls.append(startTlsSessions() / kSessions);
    }

    trust.print(QStringLiteral("per session"), QStringLiteral("ms"), 1000);
    sessions.print(QStringLiteral("whole sessions"), QStringLiteral("ms"), 1000);
    std::printf("%-40s %8d %12.3f\n", "STLS session", pairs, PairedTimes::median(stls) * 1000);
    std::printf("%-40s %8d %12.3f\n", "SMTP STARTTLS session", pairs, PairedTimes::median(startTls) * 1000);
    std::printf("\nthe first build of the shared roots in this process: %.1f ms\n", first * 1000);
    return 0;
}
