// Transfers of the network clients against curl doing the same transfer with the same servers on
// loopback, the two in turn, pair by pair: FTP download and upload of 256 MB (active data
// connections), POP3 retrieval of a letter with a 100 MB attachment (ours also decodes and saves it),
// SMTP sending of that letter and of a small one over implicit TLS with AUTH LOGIN (ours also
// composes it), and the peak memory of a process that sends a 10 MB and a 100 MB letter.
// Run: bench/bench_net [--benchmark_repetitions=N] (N pairs, 5 by default); data lives in a
// temporary folder.

#include "bench/support/BenchSetup.h"
#include "bench/support/ChildRun.h"
#include "bench/support/PairedTimes.h"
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
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 kFtpSize = 256LL * 1024 * 1024;
// The two letter sizes are tenfold apart so that the memory table shows whether the peak grows
// with the letter: a sender holding the whole letter would need about 90 MB more for the large
// one.
constexpr qint64 kLetterSize = 100LL * 1024 * 1024;
constexpr qint64 kSmallLetterSize = 10LL * 1024 * 1024;
const NetTimeouts kTimeouts { 30000, 60000 };

// Files and servers shared by all measurements. The folder is declared first and therefore
// destroyed last, after the servers. The SMTP server is a pointer because setUp creates it only
// once the certificates are known to be valid.
struct World
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/mx-bench-XXXXXX") };
    FtpServer ftp;
    DovecotServer pop3;
    std::unique_ptr<SmtpTlsServer> smtp;
    QString bigFile;
    QString attachment; // 100 MB
    QString smallAttachment; // 10 MB
    QString tinyAttachment; // a few bytes
    // The three .eml files are the attachments composed beforehand: curl sends a finished letter,
    // while our client is given the bare attachment.
    QString letter;
    QString smallLetter;
    QString tinyLetter;
};

// Set at the start of setUp, before data() is used. It stays null in the process started by
// smtpChild, so nothing that childMain reaches may use it.
World* g_world = nullptr;

QString data(const QString& name)
{
    return g_world->dir.filePath(name);
}

// Runs curl silently but with its error messages kept (-sS), and gives its seconds, or -1 if it
// exits with an error.
double curl(const QStringList& arguments)
{
    const ChildRun::Result result
        = ChildRun::run(QStringLiteral("curl"), QStringList { QStringLiteral("-sS") } + arguments);
    return result.exitCode == 0 ? result.seconds : -1;
}

// Passive mode isn't set here, so the client's default applies. The curl calls ask for active mode
// with --ftp-port, and the two must agree for the comparison to hold.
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

double ftpDownload()
{
    return BenchSetup::timed([] {
        FtpClient client(kTimeouts);
        client.connectToHost(ftpSettings());
        client.download(QStringLiteral("/big.zip"), data(QStringLiteral("down-meridex.zip")));
        client.quit();
    });
}

double ftpDownloadCurl()
{
    // --ftp-port makes curl listen on the given address and the server connect back to it, which
    // is the active mode.
    return curl({ QStringLiteral("--ftp-port"), QStringLiteral("127.0.0.1"), QStringLiteral("-o"),
        data(QStringLiteral("down-curl.zip")), ftpUrl(QStringLiteral("/big.zip")) });
}

double ftpUpload()
{
    return BenchSetup::timed([] {
        FtpClient client(kTimeouts);
        client.connectToHost(ftpSettings());
        client.upload(g_world->bigFile, QStringLiteral("/up-meridex.zip"));
        client.quit();
    });
}

double ftpUploadCurl()
{
    return curl({ QStringLiteral("--ftp-port"), QStringLiteral("127.0.0.1"), QStringLiteral("-T"),
        g_world->bigFile, ftpUrl(QStringLiteral("/up-curl.zip")) });
}

// Does more than curl's side: it also parses the letter, decodes the attachment and writes it out.
// Letter 1 is the one setUp adds, and nothing here asks for its deletion, so each pair can fetch
// it again.
double pop3Retrieve()
{
    return BenchSetup::timed([] {
        Pop3Client client(kTimeouts);
        client.setTemporaryFolder(g_world->dir.path());
        client.connectToHost(QStringLiteral("127.0.0.1"), g_world->pop3.port(), QStringLiteral("tester"),
            QStringLiteral("secret"));
        const auto letter = client.retrieve(1);
        // A letter that is missing or holds another number of attachments throws, so that an
        // incomplete retrieval doesn't count as a quick one.
        if (!letter || letter->attachments().size() != 1)
            throw std::runtime_error("the letter has no attachment");
        letter->saveAttachment(letter->attachments().first(), data(QStringLiteral("fetched-meridex.zip")));
        client.quit();
    });
}

double pop3RetrieveCurl()
{
    // The /1 at the end of the URL asks for message 1; curl saves it as it came, with the
    // attachment still encoded.
    return curl({ QStringLiteral("-u"), QStringLiteral("tester:secret"), QStringLiteral("-o"),
        data(QStringLiteral("fetched-curl.eml")),
        QStringLiteral("pop3://127.0.0.1:%1/1").arg(g_world->pop3.port()) });
}

// Takes the port as a parameter instead of reading g_world, because the child process calls it
// without a World. Composing the letter is part of send, so it is part of the time measured around
// this call.
void smtpSend(quint16 port, const QString& attachment)
{
    SmtpClient client(kTimeouts);
    client.connectToHost({ QStringLiteral("localhost"), port, MailEncryption::Tls, true,
        QStringLiteral("sender"), QStringLiteral("mailpw") });
    client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
        QStringLiteral("A010.zip"), QDateTime::currentDateTime(), attachment });
    client.quit();
}

// The smtps scheme gives TLS from the first byte, as MailEncryption::Tls does on our side, and
// AUTH=LOGIN holds curl to that one login method. The URL says localhost because curl checks the
// certificate against the host name in it. -T sends the .eml file as the message.
QStringList smtpCurlArguments(const QString& letter)
{
    return { QStringLiteral("--cacert"), TestCertificates::instance().caFile(), QStringLiteral("-u"),
        QStringLiteral("sender:mailpw"), QStringLiteral("--login-options"), QStringLiteral("AUTH=LOGIN"),
        QStringLiteral("--mail-from"), QStringLiteral("sender@localhost"), QStringLiteral("--mail-rcpt"),
        QStringLiteral("tester@localhost"), QStringLiteral("-T"), letter,
        QStringLiteral("smtps://localhost:%1").arg(g_world->smtp->port()) };
}

// This program again, sending one letter in a process of its own (see childMain).
ChildRun::Result smtpChild(const QString& attachment)
{
    // The order and number of arguments are fixed by main, which expects argc to be 4, and by
    // childMain, which reads the port from argv[2] and the path from argv[3].
    return ChildRun::run(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--smtp-child"), QString::number(g_world->smtp->port()), attachment });
}

// Keeps the whole result, where curl() reduces it to seconds, because the memory table needs the
// peak.
ChildRun::Result smtpCurlChild(const QString& letter)
{
    return ChildRun::run(
        QStringLiteral("curl"), QStringList { QStringLiteral("-sS") } + smtpCurlArguments(letter));
}

// The peak in KiB, or -1 for a failed process, whose peak would say nothing about sending a
// letter.
double kib(const ChildRun::Result& result)
{
    return result.exitCode == 0 ? double(result.peakKiB) : -1;
}

// Success is judged by the file: QFileInfo reports size 0 for one that doesn't exist, so a missing
// letter and an empty one both give false.
bool composeLetter(const QString& attachment, const QString& letter)
{
    MimeComposer::write({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
                            QStringLiteral("A010.zip"), QDateTime::currentDateTime(), attachment },
        letter);
    return QFileInfo(letter).size() > 0;
}

// Prepares everything outside the measured times and stops at the first failure. The order
// matters: g_world must be set before data() is called, the files must exist before they are
// copied, mailed or composed into letters, and POP3 must run before letters are added.
bool setUp(World& world)
{
    g_world = &world;
    world.bigFile = data(QStringLiteral("big.zip"));
    world.attachment = data(QStringLiteral("A010.zip"));
    world.smallAttachment = data(QStringLiteral("A010-10.zip"));
    world.tinyAttachment = data(QStringLiteral("A010-tiny.zip"));
    if (!BenchSetup::makeFile(world.bigFile, kFtpSize) || !BenchSetup::makeFile(world.attachment, kLetterSize)
        || !BenchSetup::makeFile(world.smallAttachment, kSmallLetterSize)
        || !BenchSetup::makeFile(world.tinyAttachment, 200)
        || !QFile::copy(world.bigFile, world.ftp.home() + QStringLiteral("/big.zip")))
        return false;
    if (!world.ftp.start() || !world.pop3.start()) {
        std::fprintf(stderr, "%s%s\n", qPrintable(world.ftp.errorText()), qPrintable(world.pop3.errorText()));
        return false;
    }
    // Puts one letter into the POP3 mailbox with the 100 MB file as its only attachment, which is
    // what pop3Retrieve checks for.
    if (!world.pop3.addLetters(
            QJsonArray { QJsonObject { { QStringLiteral("subject"), QStringLiteral("A011.zip") },
                { QStringLiteral("attachments"),
                    QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("A011.zip") },
                        { QStringLiteral("path"), world.attachment } } } } } }))
        return false;
    if (!TestCertificates::instance().isValid())
        return false;
    // Names the test CA as OpenSSL's file of trusted roots. It must be set before this process
    // opens its first TLS session, as the roots are read once; child processes inherit it. curl is
    // given the same file by --cacert.
    qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
    auto options = SmtpTlsServer::secureOptions();
    options.describeLetters = false;
    world.smtp = std::make_unique<SmtpTlsServer>(options);
    if (!world.smtp->start()) {
        std::fprintf(stderr, "%s\n", qPrintable(world.smtp->errorText()));
        return false;
    }
    world.letter = data(QStringLiteral("letter.eml"));
    world.smallLetter = data(QStringLiteral("letter-10.eml"));
    world.tinyLetter = data(QStringLiteral("letter-tiny.eml"));
    return composeLetter(world.attachment, world.letter)
        && composeLetter(world.smallAttachment, world.smallLetter)
        && composeLetter(world.tinyAttachment, world.tinyLetter);
}

// The child's side of smtpChild: argv is --smtp-child port attachment.
int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A failed send becomes exit code 1, which the parent's lambdas turn into -1; the message goes
    // to the error output.
    try {
        smtpSend(quint16(QByteArray(argv[2]).toUShort()), QFile::decodeName(argv[3]));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (int exitCode = 0; ChildRun::launcherMain(argc, argv, &exitCode))
        return exitCode;
    // Comes before World is created, so the child starts no servers and makes no files, and its
    // time and peak memory are those of sending one letter.
    if (argc == 4 && std::strcmp(argv[1], "--smtp-child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    const int pairs = BenchSetup::pairCount(argc, argv);
    // Lives until main returns; g_world points to it from setUp on, so all measurements must be
    // done inside main.
    World world;
    if (!setUp(world)) {
        std::fprintf(stderr, "setting up the servers failed\n");
        return 1;
    }
    // The trusted roots are built once per process; the first session pays for them, as the
    // program's first session after its start does.
    const double first = BenchSetup::timed([] { smtpSend(g_world->smtp->port(), g_world->tinyAttachment); });

    PairedTimes times;
    times.measure(QStringLiteral("FTP download 256 MB"), pairs, ftpDownload, ftpDownloadCurl);
    times.measure(QStringLiteral("FTP upload 256 MB"), pairs, ftpUpload, ftpUploadCurl);
    times.measure(
        QStringLiteral("POP3 retrieve 100 MB (ours decodes)"), pairs, pop3Retrieve, pop3RetrieveCurl);
    times.measure(
        QStringLiteral("SMTP over TLS 100 MB (ours composes)"), pairs,
        [] { return BenchSetup::timed([] { smtpSend(g_world->smtp->port(), g_world->attachment); }); },
        [] { return curl(smtpCurlArguments(g_world->letter)); });
    // Four times the pairs, 20 by default, because a send this short varies more from run to run.
    // Ours runs inside this process with the roots already read, while curl starts a new process
    // each time.
    times.measure(
        QStringLiteral("SMTP over TLS, small letter"), pairs * 4,
        [] { return BenchSetup::timed([] { smtpSend(g_world->smtp->port(), g_world->tinyAttachment); }); },
        [] { return curl(smtpCurlArguments(g_world->tinyLetter)); });
    // The same small letter, but ours also starts a process and reads the roots anew, which puts
    // the start-up cost on both sides.
    times.measure(
        QStringLiteral("SMTP over TLS, small letter, new process"), pairs * 2,
        [] {
            const ChildRun::Result result = smtpChild(g_world->tinyAttachment);
            return result.exitCode == 0 ? result.seconds : -1;
        },
        [] { return curl(smtpCurlArguments(g_world->tinyLetter)); });

    // Kept apart from the times because its values are KiB, not seconds, and are printed in a
    // table with its own unit.
    PairedTimes memory;
    memory.measure(
        QStringLiteral("SMTP over TLS 10 MB, peak memory"), pairs,
        [] { return kib(smtpChild(g_world->smallAttachment)); },
        [] { return kib(smtpCurlChild(g_world->smallLetter)); });
    memory.measure(
        QStringLiteral("SMTP over TLS 100 MB, peak memory"), pairs,
        [] { return kib(smtpChild(g_world->attachment)); },
        [] { return kib(smtpCurlChild(g_world->letter)); });

    times.print(QStringLiteral("transfer (reference: curl)"), QStringLiteral("s"));
    // The factor turns KiB into MiB: a peak of 51200 KiB is printed as 50.
    memory.print(
        QStringLiteral("process sending a letter (reference: curl)"), QStringLiteral("MiB"), 1.0 / 1024);
    std::printf("\nfirst small letter of this process over TLS (roots read): %.3f s\n", first);
    std::printf("ratio = ours median / curl median (below 1: ours is faster or smaller)\n");
    return 0;
}
