// Transfers of the network clients against curl doing the same transfer with the same servers on
// loopback, in one run: FTP download and upload of 256 MB (active data connections), POP3
// retrieval of a letter with a 100 MB attachment (ours also decodes and saves it), SMTP sending of
// that letter over implicit TLS with AUTH LOGIN (ours also composes it).
// Run: bench/bench_net [--benchmark_repetitions=N]; data lives in a temporary folder.

#include "platform/FtpClient.h"
#include "platform/MimeComposer.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kFtpSize = 256LL * 1024 * 1024;
constexpr qint64 kLetterSize = 100LL * 1024 * 1024;
const NetTimeouts kTimeouts { 30000, 60000 };

struct World
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/mx-bench-XXXXXX") };
    FtpServer ftp;
    DovecotServer pop3;
    std::unique_ptr<SmtpTlsServer> smtp;
    QString bigFile;
    QString attachment;
    QString letter;
};

World* g_world = nullptr;
QMap<QString, std::vector<double>> g_seconds;

QString data(const QString& name)
{
    return g_world->dir.filePath(name);
}

bool makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    quint32 seed = 42;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (char& c : block) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        file.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
    return true;
}

void curl(benchmark::State& state, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList { QStringLiteral("-sS") } + arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        state.SkipWithError(("curl failed: " + process.readAllStandardError().toStdString()).c_str());
}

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

FtpClient::Settings ftpSettings()
{
    FtpClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = g_world->ftp.port();
    settings.user = g_world->ftp.user();
    settings.password = g_world->ftp.password();
    return settings;
}

QString ftpUrl(const QString& path)
{
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4")
        .arg(g_world->ftp.user(), g_world->ftp.password())
        .arg(g_world->ftp.port())
        .arg(path);
}

void FtpDownload_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("FTP download"), [] {
        FtpClient client(kTimeouts);
        client.connectToHost(ftpSettings());
        client.download(QStringLiteral("/big.zip"), data(QStringLiteral("down-meridex.zip")));
        client.quit();
    });
}

void FtpDownload_Curl(benchmark::State& state)
{
    timed(state, QStringLiteral("FTP download (curl)"), [&] {
        curl(state,
            { QStringLiteral("--ftp-port"), QStringLiteral("127.0.0.1"), QStringLiteral("-o"),
                data(QStringLiteral("down-curl.zip")), ftpUrl(QStringLiteral("/big.zip")) });
    });
}

void FtpUpload_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("FTP upload"), [] {
        FtpClient client(kTimeouts);
        client.connectToHost(ftpSettings());
        client.upload(g_world->bigFile, QStringLiteral("/up-meridex.zip"));
        client.quit();
    });
}

void FtpUpload_Curl(benchmark::State& state)
{
    timed(state, QStringLiteral("FTP upload (curl)"), [&] {
        curl(state,
            { QStringLiteral("--ftp-port"), QStringLiteral("127.0.0.1"), QStringLiteral("-T"),
                g_world->bigFile, ftpUrl(QStringLiteral("/up-curl.zip")) });
    });
}

void Pop3Retrieve_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("POP3 retrieve and decode"), [] {
        Pop3Client client(kTimeouts);
        client.setTemporaryFolder(g_world->dir.path());
        client.connectToHost(QStringLiteral("127.0.0.1"), g_world->pop3.port(), QStringLiteral("tester"),
            QStringLiteral("secret"));
        const auto letter = client.retrieve(1);
        if (!letter || letter->attachments().size() != 1)
            throw std::runtime_error("the letter has no attachment");
        letter->saveAttachment(letter->attachments().first(), data(QStringLiteral("fetched-meridex.zip")));
        client.quit();
    });
}

void Pop3Retrieve_Curl(benchmark::State& state)
{
    timed(state, QStringLiteral("POP3 retrieve and decode (curl)"), [&] {
        curl(state,
            { QStringLiteral("-u"), QStringLiteral("tester:secret"), QStringLiteral("-o"),
                data(QStringLiteral("fetched-curl.eml")),
                QStringLiteral("pop3://127.0.0.1:%1/1").arg(g_world->pop3.port()) });
    });
}

void SmtpSend_Meridex(benchmark::State& state)
{
    timed(state, QStringLiteral("SMTP send over TLS"), [] {
        SmtpClient client(kTimeouts);
        client.connectToHost({ QStringLiteral("localhost"), g_world->smtp->port(), MailEncryption::Tls, true,
            QStringLiteral("sender"), QStringLiteral("mailpw") });
        client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
            QStringLiteral("A010.zip"), QDateTime::currentDateTime(), g_world->attachment });
        client.quit();
    });
}

void SmtpSend_Curl(benchmark::State& state)
{
    timed(state, QStringLiteral("SMTP send over TLS (curl)"), [&] {
        curl(state,
            { QStringLiteral("--cacert"), TestCertificates::instance().caFile(), QStringLiteral("-u"),
                QStringLiteral("sender:mailpw"), QStringLiteral("--login-options"),
                QStringLiteral("AUTH=LOGIN"), QStringLiteral("--mail-from"),
                QStringLiteral("sender@localhost"), QStringLiteral("--mail-rcpt"),
                QStringLiteral("tester@localhost"), QStringLiteral("-T"), g_world->letter,
                QStringLiteral("smtps://localhost:%1").arg(g_world->smtp->port()) });
    });
}

bool setUp(World& world)
{
    g_world = &world;
    world.bigFile = data(QStringLiteral("big.zip"));
    world.attachment = data(QStringLiteral("A010.zip"));
    if (!makeFile(world.bigFile, kFtpSize) || !makeFile(world.attachment, kLetterSize)
        || !QFile::copy(world.bigFile, world.ftp.home() + QStringLiteral("/big.zip")))
        return false;
    if (!world.ftp.start() || !world.pop3.start()) {
        std::fprintf(stderr, "%s%s\n", qPrintable(world.ftp.errorText()), qPrintable(world.pop3.errorText()));
        return false;
    }
    if (!world.pop3.addLetters(
            QJsonArray { QJsonObject { { QStringLiteral("subject"), QStringLiteral("A011.zip") },
                { QStringLiteral("attachments"),
                    QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("A011.zip") },
                        { QStringLiteral("path"), world.attachment } } } } } }))
        return false;
    if (!TestCertificates::instance().isValid())
        return false;
    qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
    auto options = SmtpTlsServer::secureOptions();
    options.describeLetters = false;
    world.smtp = std::make_unique<SmtpTlsServer>(options);
    if (!world.smtp->start()) {
        std::fprintf(stderr, "%s\n", qPrintable(world.smtp->errorText()));
        return false;
    }
    world.letter = data(QStringLiteral("letter.eml"));
    MimeComposer::write({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
                            QStringLiteral("A010.zip"), QDateTime::currentDateTime(), world.attachment },
        world.letter);
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

BENCHMARK(FtpDownload_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpDownload_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpUpload_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpUpload_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Pop3Retrieve_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Pop3Retrieve_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SmtpSend_Meridex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SmtpSend_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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

    std::printf("\n%-28s %10s %10s %8s %10s\n", "transfer", "Meridex s", "curl s", "ratio", "MB/s");
    for (const QString& name : { QStringLiteral("FTP download"), QStringLiteral("FTP upload"),
             QStringLiteral("POP3 retrieve and decode"), QStringLiteral("SMTP send over TLS") }) {
        const double ours = median(g_seconds.value(name));
        const double theirs = median(g_seconds.value(name + QStringLiteral(" (curl)")));
        const double megabytes
            = double(name.startsWith(QStringLiteral("FTP")) ? kFtpSize : kLetterSize) / (1024 * 1024);
        std::printf("%-28s %10.3f %10.3f %8.2f %10.1f\n", qPrintable(name), ours, theirs,
            theirs > 0 ? ours / theirs : 0, ours > 0 ? megabytes / ours : 0);
    }
    std::printf("ratio = Meridex median / curl median (below 1: Meridex is faster)\n");
    return 0;
}
