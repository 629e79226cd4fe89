// The POP3, SMTP and FTP clients against a peer that plays the input as the server's side of the
// session (the first byte picks the protocol): whatever the server says, the session ends with an
// answer or a Failure, and no error text carries the password.
#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/ScriptedPeer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

const QString kPassword = QStringLiteral("Pa55-секрет");
const QString kProxyPassword = QStringLiteral("Pr0xy-пароль");

// No time-outs to wait for: the peer ends its half of the stream after the script.
const NetTimeouts kTimeouts { 2000, 2000, 0, 1000 };

// The secrets a session sent, in the forms it sent them: a server can repeat only those.
template<class Step> void guarded(const QStringList& secrets, Step step)
{
    try {
        step();
    } catch (const Failure& failure) {
        for (const QString& secret : secrets)
            FUZZ_CHECK(!failure.text().contains(secret), failure.text());
    }
}

void pop3(quint16 port)
{
    static QTemporaryDir folder;
    Pop3Client client(kTimeouts);
    client.setTemporaryFolder(folder.path());
    guarded({ kPassword }, [&] {
        client.connectToHost(QStringLiteral("127.0.0.1"), port, QStringLiteral("tester"), kPassword);
        const qint64 count = client.messageCount();
        FUZZ_CHECK(count >= 0 && count <= kTimeouts.maxLetters, QString::number(count));
        if (const auto header = client.header(1))
            (void)header->subject();
        if (const auto letter = client.retrieve(1)) {
            for (const MailLetter::Attachment& attachment : letter->attachments())
                FUZZ_CHECK(!attachment.fileName.contains(QLatin1Char('/')), attachment.fileName);
        }
        client.remove(1);
    });
    client.quit();
}

void smtp(quint16 port)
{
    SmtpClient client(kTimeouts);
    // AUTH LOGIN sends the password in base64.
    guarded({ kPassword, QString::fromLatin1(kPassword.toUtf8().toBase64()) }, [&] {
        SmtpClient::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.authenticate = true;
        settings.user = QStringLiteral("sender");
        settings.password = kPassword;
        client.connectToHost(settings);
        QBuffer message;
        message.setData("Subject: A011.zip\r\n\r\n.body\r\n");
        message.open(QIODevice::ReadOnly);
        client.sendMessage(QStringLiteral("a@example.test"), QStringLiteral("b@example.test"), message);
    });
    client.quit();
}

void ftp(quint16 port, int kind)
{
    FtpClient client(kTimeouts);
    QStringList secrets { kPassword };
    if (kind % 6 != 0)
        secrets << kProxyPassword;
    guarded(secrets, [&] {
        FtpClient::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.user = QStringLiteral("ftpuser");
        settings.password = kPassword;
        settings.proxyKind = FtpProxyKind(kind % 6);
        if (kind % 6 != 0) {
            settings.proxyHost = QStringLiteral("127.0.0.1");
            settings.proxyPort = port;
            settings.proxyUser = QStringLiteral("proxyuser");
            settings.proxyPassword = kProxyPassword;
        }
        client.connectToHost(settings);
        client.remove(QStringLiteral("/in/A011.zip"));
    });
    client.quit();
}

} // namespace

// The sockets want an application object, also when the corpus is replayed without libFuzzer.
static void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_replies";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ensureApplication();
    ScriptedPeer peer(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    if (peer.port() == 0)
        return 0;
    const int choice = data[0];
    if (choice % 3 == 0)
        pop3(peer.port());
    else if (choice % 3 == 1)
        smtp(peer.port());
    else
        ftp(peer.port(), choice / 3);
    // Only the client's own words go out: never a second command on one line.
    for (const QByteArray& line : peer.heard().split('\n')) {
        const qsizetype cr = line.indexOf('\r');
        FUZZ_CHECK(cr < 0 || cr == line.size() - 1, QString::fromLatin1(line));
    }
    return 0;
}
