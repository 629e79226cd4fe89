// The cost of setting up a protected mail session on loopback: what reading the trusted roots costs
// at every connection compared with the shared roots, and whole sessions (connect, handshake, login,
// STAT or EHLO, QUIT) over POP3S, STLS and SMTP with STARTTLS, against curl opening a POP3S session
// to the same dovecot.
// Run: bench/bench_tls [--benchmark_repetitions=N].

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

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const NetTimeouts kTimeouts { 30000, 60000 };
constexpr int kSessions = 20;

struct World
{
    DovecotServer pop3;
    std::unique_ptr<SmtpTlsServer> smtp;
};

World* g_world = nullptr;
QMap<QString, std::vector<double>> g_seconds;

template<class Work> void timed(benchmark::State& state, const QString& name, Work work)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            work();
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_seconds[name].push_back(seconds);
    }
}

// What a session would pay if it read the roots itself, as every connection did before.
void TrustRead_EachTime(benchmark::State& state)
{
    timed(state, QStringLiteral("trusted roots, read"), [] {
        QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
        roots += QSslCertificate::fromPath(qEnvironmentVariable("SSL_CERT_FILE"), QSsl::Pem);
        benchmark::DoNotOptimize(roots.size());
    });
}

void TrustRead_Shared(benchmark::State& state)
{
    TlsTrust::clientConfiguration();
    timed(state, QStringLiteral("trusted roots, shared"), [] {
        const QSslConfiguration configuration = TlsTrust::clientConfiguration();
        benchmark::DoNotOptimize(configuration.caCertificates().size());
    });
}

void pop3Sessions(MailEncryption encryption)
{
    const quint16 port = encryption == MailEncryption::Tls ? g_world->pop3.tlsPort() : g_world->pop3.port();
    for (int i = 0; i < kSessions; ++i) {
        Pop3Client client(kTimeouts);
        client.connectToHost(QStringLiteral("localhost"), port, QStringLiteral("tester"),
            QStringLiteral("secret"), encryption);
        benchmark::DoNotOptimize(client.messageCount());
        client.quit();
    }
}

void Pop3sSessions_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("POP3S sessions"), [] { pop3Sessions(MailEncryption::Tls); });
}

void Pop3sSessions_Curl(benchmark::State& state)
{
    const QString url = QStringLiteral("pop3s://localhost:%1/").arg(g_world->pop3.tlsPort());
    timed(state, QStringLiteral("POP3S sessions (curl)"), [&] {
        for (int i = 0; i < kSessions; ++i) {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                { QStringLiteral("-sS"), QStringLiteral("--cacert"), TestCertificates::instance().caFile(),
                    QStringLiteral("-u"), QStringLiteral("tester:secret"), url });
            if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
                throw std::runtime_error("curl failed: " + curl.readAllStandardError().toStdString());
        }
    });
}

void StlsSessions_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("STLS sessions"), [] { pop3Sessions(MailEncryption::StartTls); });
}

void StartTlsSessions_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("SMTP STARTTLS sessions"), [] {
        for (int i = 0; i < kSessions; ++i) {
            SmtpClient client(kTimeouts);
            client.connectToHost({ QStringLiteral("localhost"), g_world->smtp->port(),
                MailEncryption::StartTls, true, QStringLiteral("sender"), QStringLiteral("mailpw") });
            client.quit();
        }
    });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

bool setUp(World& world)
{
    g_world = &world;
    if (!TestCertificates::instance().isValid())
        return false;
    qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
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

BENCHMARK(TrustRead_EachTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(TrustRead_Shared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Pop3sSessions_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Pop3sSessions_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StlsSessions_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StartTlsSessions_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    bool repetitionsGiven = false;
    for (char* argument : arguments)
        repetitionsGiven |= QByteArray(argument).startsWith("--benchmark_repetitions");
    static char defaultRepetitions[] = "--benchmark_repetitions=5";
    if (!repetitionsGiven)
        arguments.push_back(defaultRepetitions);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    World world;
    if (!setUp(world)) {
        std::fprintf(stderr, "setting up the servers failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-28s %12s\n", "per session", "median ms");
    const double read = median(g_seconds.value(QStringLiteral("trusted roots, read")));
    const double shared = median(g_seconds.value(QStringLiteral("trusted roots, shared")));
    std::printf("%-28s %12.3f\n", "trusted roots, read", read * 1000);
    std::printf("%-28s %12.3f\n", "trusted roots, shared", shared * 1000);
    for (const QString& name : { QStringLiteral("POP3S sessions"), QStringLiteral("POP3S sessions (curl)"),
             QStringLiteral("STLS sessions"), QStringLiteral("SMTP STARTTLS sessions") })
        std::printf("%-28s %12.3f\n", qPrintable(name), median(g_seconds.value(name)) * 1000 / kSessions);
    const double ours = median(g_seconds.value(QStringLiteral("POP3S sessions")));
    const double curl = median(g_seconds.value(QStringLiteral("POP3S sessions (curl)")));
    std::printf(
        "POP3S ratio Meridex / curl (a curl process per session): %.2f\n", curl > 0 ? ours / curl : 0);
    return 0;
}
