/*
 * Exercises SmtpClient against servers started on the loopback and judges it from outside: by the
 * commands the server recorded, by the letter that arrived and by the text of the Failure it
 * throws. SmtpTlsServer and PostfixServer take letters, FaultServer misbehaves as told, and
 * DovecotServer hands a delivered letter to Pop3Client, so a letter can be followed from file to
 * file. Tests that need a server build their own and start it before reading its port, then
 * connect, send and inspect what was recorded. HeloName and LineSocket are also tested directly,
 * without an SMTP session around them. What the tests share is the set of test certificates and
 * the environment variable that makes them trusted roots.
 */
#include "platform/Failure.h"
#include "platform/HeloName.h"
#include "platform/LineSocket.h"
#include "platform/Pop3Client.h"
#include "platform/SecretScrubber.h"
#include "platform/SmtpClient.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PostfixServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Milliseconds. The first value shows up in the handshake failure as "2 с" and the second in the
// silent server failure as "0.5 с", so faultsEndWithinTheTimeout_data must change together with
// these numbers.
const NetTimeouts kShort { 2000, 500 };
// The real servers can be slow to answer on a loaded machine; only the fault servers' stalls need
// the short waits.
const NetTimeouts kPatient { 10000, 10000 };

// Makes repeatable pseudo-random content: the same size and seed give the same bytes on each run,
// so a failure can be reproduced. The state is an unsigned 32-bit number that wraps on overflow,
// and each byte is taken from its bits 16 to 23. With seed 11 the first state is 3548745448, and
// shifted right by 16 that is 54149, whose low byte is 0x85.
QByteArray someBytes(int size, quint32 seed)
{
    // Leaving the buffer uninitialized is fine because the loop below writes each position before
    // anything reads it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

// Gives the path back so that a call can stand directly inside the braces of a letter. The QFile
// is closed on return, which flushes the bytes before the client opens the same path.
QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// A file that can't be opened reads as empty, so comparing it with the non-empty content of a test
// fails instead of passing unnoticed.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The starting point for sessions with TLS from the first byte and a login. It is returned by
// value, so a test may change the host, encryption or password of its copy without touching the
// others.
SmtpClient::Settings secureSettings(quint16 port)
{
    return { QStringLiteral("localhost"), port, MailEncryption::Tls, true, QStringLiteral("sender"),
        QStringLiteral("mailpw") };
}

// What the client should greet postfix with from this machine, by `hostname -f`, not by our code.
QString expectedGreeting(const QString& literal)
{
    const QString fqdn = PostfixServer::hostFqdn();
    // A machine without a fully qualified name is expected to greet with the address literal, so
    // the test holds on both kinds of machine.
    return fqdn.isEmpty() ? literal : fqdn;
}

// Keeps the order in which the server recorded the events, so one comparison checks both which
// commands came and their sequence. An event without "cmd" becomes an empty string and would break
// the comparison rather than vanish.
QStringList commandsOf(const QList<QJsonObject>& events)
{
    QStringList commands;
    for (const QJsonObject& event : events)
        commands.append(event.value(QStringLiteral("cmd")).toString());
    return commands;
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data fills a table first,
// and the test of the same name then runs once per row, reading the columns by name with QFETCH,
// so column names and types must agree in both.
class TestSmtpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test. If a check fails here, Qt Test runs none of the tests, which
    // avoids a row of misleading TLS failures when the certificates could not be made.
    void initTestCase()
    {
        QVERIFY2(
            TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorText()));
        // The trusted roots are read once, at the first TLS session of the process.
        qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
    }

    // The rows go from plain ASCII to Cyrillic to text that is too long for one piece. The last
    // subject has 77 characters, while a single encoded word in a mail header may take at most 75
    // including its markup, so it has to be split and joined again without loss.
    void sentLetterIsReadByMailProgramsAndFetchedByPop3_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("code archive") << QStringLiteral("A010.zip") << QStringLiteral("A010.zip");
        QTest::newRow("russian") << QStringLiteral("Выгрузка для А01|A01") << QStringLiteral("Обмен А01.zip");
        QTest::newRow("long russian")
            << QStringLiteral("Пакет обмена данными центральной базы с периферийной базой номер один, январь")
            << QStringLiteral("Очень длинное имя файла пакета обмена центральной базы данных.zip");
    }

    // Follows one letter the whole way: SmtpClient sends it, the SMTP server reports what it
    // understood, and Pop3Client fetches the same letter and saves the attachment. Checking the
    // server's reading as well keeps an error shared by the two clients from cancelling itself
    // out.
    void sentLetterIsReadByMailProgramsAndFetchedByPop3()
    {
        QFETCH(QString, subject);
        QFETCH(QString, fileName);
        DovecotServer pop3;
        QVERIFY2(pop3.start(), qPrintable(pop3.errorText()));
        // The SMTP server delivers into Dovecot's mail directory, so the Dovecot object has to
        // exist first to supply the path.
        SmtpTlsServer smtp(SmtpTlsServer::secureOptions(pop3.maildirRoot()));
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        QTemporaryDir dir;
        const QByteArray content = someBytes(200000, 11);
        const QString file = writeFile(dir.filePath(fileName), content);
        // Whole seconds, because a mail Date header carries no milliseconds and the date is
        // compared for equality after the round trip. The offset of 3 * 3600 seconds is +03:00, so
        // a lost or misread zone would shift the moment and show up.
        const QDateTime date(QDate(2026, 12, 20), QTime(15, 4, 5), Qt::OffsetFromUTC, 3 * 3600);

        SmtpClient client(kPatient);
        client.connectToHost(secureSettings(smtp.port()));
        QVERIFY(client.isConnected());
        QVERIFY(!client.usedHelo());
        client.send(
            { QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"), subject, date, file });
        client.quit();

        const QList<QJsonObject> events = smtp.events();
        // This comparison leaves the test on a mismatch, so the fixed indexes used below are known
        // to exist and to mean AUTH, MAIL, RCPT and DATA.
        QCOMPARE(commandsOf(events),
            (QStringList { QStringLiteral("EHLO"), QStringLiteral("AUTH"), QStringLiteral("MAIL"),
                QStringLiteral("RCPT"), QStringLiteral("DATA") }));
        QVERIFY(events[1].value(QStringLiteral("ok")).toBool());
        QCOMPARE(events[1].value(QStringLiteral("mechanism")).toString(), QStringLiteral("LOGIN"));
        QCOMPARE(events[2].value(QStringLiteral("arg")).toString(), QStringLiteral("sender@localhost"));
        QCOMPARE(events[3].value(QStringLiteral("arg")).toString(), QStringLiteral("tester@localhost"));
        const QJsonObject letter = events[4];
        QCOMPARE(letter.value(QStringLiteral("subject")).toString(), subject);
        QCOMPARE(letter.value(QStringLiteral("attachments")).toArray(), QJsonArray { fileName });
        // The size is that of the decoded attachment, 200000 bytes, not of its longer encoded form
        // in the letter.
        QCOMPARE(letter.value(QStringLiteral("sizes")).toArray(), QJsonArray { content.size() });
        const QString headers = letter.value(QStringLiteral("raw_headers")).toString();
        // Cyrillic subjects and file names must travel encoded: a single raw byte or character
        // above 0x7f in the headers fails the test and prints them.
        QVERIFY2(
            !headers.contains(QRegularExpression(QStringLiteral("[^\\x00-\\x7f]"))), qPrintable(headers));

        Pop3Client fetch(kPatient);
        fetch.connectToHost(
            QStringLiteral("127.0.0.1"), pop3.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        // The mailbox started empty, so exactly one letter proves it was delivered once. POP3
        // numbers messages from 1, hence retrieve(1).
        QCOMPARE(fetch.messageCount(), 1);
        const auto got = fetch.retrieve(1);
        QVERIFY(got);
        QCOMPARE(got->subject(), subject);
        QCOMPARE(got->date(), date);
        QCOMPARE(got->attachments().size(), 1);
        QCOMPARE(got->attachments().first().fileName, fileName);
        const QString saved = dir.filePath(QStringLiteral("saved.zip"));
        got->saveAttachment(got->attachments().first(), saved);
        QCOMPARE(readFile(saved), content);
    }

    // A thread from QThread::create runs the function without an event loop, so this shows that
    // connecting and sending work by blocking waits alone. The client is created inside the
    // function because Qt sockets belong to the thread that makes them.
    void sendsOverTlsFromAJobThread()
    {
        SmtpTlsServer smtp(SmtpTlsServer::secureOptions());
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        QTemporaryDir dir;
        const QString file = writeFile(dir.filePath(QStringLiteral("A010.zip")), someBytes(100000, 8));
        // Written by the job and read after wait() has returned, so it needs no lock.
        QString error;
        std::unique_ptr<QThread> job(QThread::create([&] {
            try {
                SmtpClient client(kPatient);
                client.connectToHost(secureSettings(smtp.port()));
                client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
                    QStringLiteral("A010.zip"), QDateTime::currentDateTime(), file });
            } catch (const Failure& failure) {
                error = failure.text();
            }
        }));
        job->start();
        QVERIFY(job->wait(30000));
        QCOMPARE(error, QString());
        QCOMPARE(smtp.events().last().value(QStringLiteral("sizes")).toArray(), QJsonArray { 100000 });
    }

    void greetsWithHeloWhenEhloIsRefused()
    {
        // Without EHLO there is no AUTH either: an old server of this kind takes mail unauthenticated.
        auto options = SmtpTlsServer::secureOptions();
        options.refuseEhlo = true;
        // With no user set on the server and authentication switched off in the client, neither
        // side expects a login that HELO could not announce.
        options.user.clear();
        SmtpTlsServer smtp(options);
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        QTemporaryDir dir;
        SmtpClient client(kPatient);
        auto settings = secureSettings(smtp.port());
        settings.authenticate = false;
        client.connectToHost(settings);
        QVERIFY(client.usedHelo());
        client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
            QStringLiteral("A010.zip"), QDateTime::currentDateTime(),
            writeFile(dir.filePath(QStringLiteral("A010.zip")), "zip") });
        // The refused EHLO stays in the record, followed by HELO in the same list: the client
        // tries the modern greeting first and falls back to the old one.
        QCOMPARE(commandsOf(smtp.events()),
            (QStringList { QStringLiteral("EHLO"), QStringLiteral("HELO"), QStringLiteral("MAIL"),
                QStringLiteral("RCPT"), QStringLiteral("DATA") }));
    }

    void heloName_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fully qualified") << u"mail.example.com"_s << u"127.0.0.1"_s << u"mail.example.com"_s;
        QTest::newRow("final dot dropped")
            << u"mail.example.com."_s << u"127.0.0.1"_s << u"mail.example.com"_s;
        // SMTP greetings are ASCII, so each label of the domain is converted to its xn-- form
        // separately.
        QTest::newRow("Cyrillic domain in ASCII")
            << u"почта.пример.рф"_s << u"127.0.0.1"_s << u"xn--80a1acny.xn--e1afmkfd.xn--p1ai"_s;
        QTest::newRow("bare name: IPv4 literal") << u"vm"_s << u"192.0.2.7"_s << u"[192.0.2.7]"_s;
        QTest::newRow("no name: IPv4 literal") << u""_s << u"127.0.0.1"_s << u"[127.0.0.1]"_s;
        // An IPv6 literal needs the "IPv6:" tag inside the brackets, so ::1 becomes "[IPv6:::1]":
        // the tag's own colon followed by the two of the address.
        QTest::newRow("bare name: IPv6 literal") << u"vm"_s << u"::1"_s << u"[IPv6:::1]"_s;
        QTest::newRow("IPv4 over IPv6 is IPv4") << u"vm"_s << u"::ffff:10.1.2.3"_s << u"[10.1.2.3]"_s;
        // The part after the percent sign names a network interface of this machine and means
        // nothing to the server, so it must not be sent.
        QTest::newRow("link-local without its scope") << u"vm"_s << u"fe80::1%lo"_s << u"[IPv6:fe80::1]"_s;
        QTest::newRow("an address is no name") << u"10.1.2.3"_s << u"10.1.2.3"_s << u"[10.1.2.3]"_s;
        // A name can contain dots and still be unusable. This row and the next one break the rules
        // for host names with an underscore and with an empty label, and both must fall back to
        // the address.
        QTest::newRow("underscore is no host name")
            << u"my_host.example.com"_s << u"127.0.0.1"_s << u"[127.0.0.1]"_s;
        QTest::newRow("empty label") << u"host..example.com"_s << u"127.0.0.1"_s << u"[127.0.0.1]"_s;
    }

    void heloName()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, local);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromLatin1(HeloName::choose(hostName, QHostAddress(local))), expected);
    }

    // Postfix as sites set it up refuses a bare host name; the client greets with the fully qualified
    // name or the address literal of its end of the connection, and the letter is delivered.
    void postfixTakesTheGreeting_data()
    {
        // The literal is what postfix must see if this machine has no fully qualified name;
        // otherwise expectedGreeting ignores it.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("literal");
        QTest::newRow("IPv4") << u"127.0.0.1"_s << u"[127.0.0.1]"_s;
        QTest::newRow("IPv6") << u"::1"_s << u"[IPv6:::1]"_s;
    }

    void postfixTakesTheGreeting()
    {
        QFETCH(QString, host);
        QFETCH(QString, literal);
        PostfixServer::Options options;
        options.ipv6 = host.contains(u':');
        // Tries to listen on ::1 with a temporary server that is gone again at the end of the
        // condition, so it holds no port. Where IPv6 is missing, this row alone is skipped and the
        // IPv4 row still counts.
        if (options.ipv6 && !QTcpServer().listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback on this machine");
        PostfixServer postfix(options);
        QVERIFY2(postfix.start(), qPrintable(postfix.errorText()));
        QTemporaryDir dir;
        SmtpClient client(kPatient);
        // Turns a Failure into an ordinary test failure with its text, where an uncaught exception
        // would hide the reason.
        try {
            client.connectToHost({ host, postfix.port(), MailEncryption::None, false, {}, {} });
            client.send({ QStringLiteral("sender@example.test"), QStringLiteral("tester@example.test"),
                QStringLiteral("A010.zip"), QDateTime::currentDateTime(),
                writeFile(dir.filePath(QStringLiteral("A010.zip")), someBytes(5000, 3)) });
        } catch (const Failure& failure) {
            QFAIL(qPrintable(failure.text()));
        }
        client.quit();
        // Postfix accepts a letter into its queue and delivers it afterwards, so the end of the
        // session does not mean that the letter has arrived.
        QVERIFY2(postfix.waitForLetters(1), qPrintable(postfix.errorText()));
        // Postfix writes the name it was greeted with into the Received header. The " (" at the
        // end marks where the name stops, so a longer name that merely begins with the expected
        // one does not match.
        const QString received
            = QStringLiteral("Received: from ") + expectedGreeting(literal) + QStringLiteral(" (");
        QVERIFY2(postfix.letters().first().contains(received), qPrintable(postfix.letters().first()));
    }

    // A greeting the server refuses is named with the server's reply, whether postfix answers it at
    // once or, as it does by default, only at the recipient.
    void refusedGreetingIsNamed_data()
    {
        QTest::addColumn<bool>("delayReject");
        QTest::newRow("at the greeting") << false;
        QTest::newRow("at the recipient") << true;
    }

    void refusedGreetingIsNamed()
    {
        QFETCH(bool, delayReject);
        PostfixServer::Options options;
        // Refuses whatever name the client gives, so the outcome depends on when postfix answers
        // and not on how this machine is called.
        options.heloRestrictions = QStringLiteral("reject");
        options.delayReject = delayReject;
        PostfixServer postfix(options);
        QVERIFY2(postfix.start(), qPrintable(postfix.errorText()));
        QTemporaryDir dir;
        const QString file = writeFile(dir.filePath(QStringLiteral("A010.zip")), "zip");
        const QString name = expectedGreeting(QStringLiteral("[127.0.0.1]"));
        const QString server = QStringLiteral("127.0.0.1:") + QString::number(postfix.port());
        const QString reply
            = QStringLiteral("554 5.7.1 <%1>: Helo command rejected: Access denied").arg(name);
        SmtpClient client(kPatient);
        try {
            client.connectToHost(
                { QStringLiteral("127.0.0.1"), postfix.port(), MailEncryption::None, false, {}, {} });
            // With an immediate refusal connectToHost must already have thrown, so coming this far
            // is right only in the delayed row.
            QVERIFY(delayReject);
            client.send({ QStringLiteral("sender@example.test"), QStringLiteral("tester@example.test"),
                QStringLiteral("A010.zip"), QDateTime::currentDateTime(), file });
            QFAIL("the refusal went unnoticed");
        } catch (const Failure& failure) {
            // The two rows fail at different points. A delayed refusal arrives as the answer to
            // the recipient, yet the message must still blame the greeting. An immediate one meets
            // EHLO and then HELO, and since postfix gives both the same reply, %3 stands twice.
            const QString expected = delayReject
                ? QStringLiteral("Сервер %1 отклонил приветствие \"EHLO %2\" в ответ на адрес получателя "
                                 "tester@example.test: %3")
                      .arg(server, name, reply)
                : QStringLiteral("Сервер %1 отклонил приветствие \"EHLO %2\": %3; затем \"HELO %2\": %3")
                      .arg(server, name, reply);
            QCOMPARE(failure.text(), expected);
        }
        QCOMPARE(postfix.letters().size(), 0);
    }

    // Sends a ready-made message through sendMessage, so its bytes are known exactly and the dot
    // handling can be measured. A lone dot ends the letter in SMTP, so the client has to double
    // leading dots and the server removes the extra one; without that the letter would stop before
    // "last".
    void plainSessionWithoutAuthentication()
    {
        SmtpTlsServer smtp(SmtpTlsServer::Options {});
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        // Lines that begin with a dot, and a lone dot, reach the server unchanged.
        const QByteArray message
            = "From: a@localhost\r\nTo: b@localhost\r\nSubject: dots\r\n\r\n.first\r\n..second\r\n.\r\nlast";
        QBuffer buffer;
        // The data has to be set before the buffer is opened, because QBuffer ignores setData
        // while open.
        buffer.setData(message);
        buffer.open(QIODevice::ReadOnly);
        SmtpClient client(kPatient);
        client.connectToHost(
            { QStringLiteral("127.0.0.1"), smtp.port(), MailEncryption::None, false, {}, {} });
        client.sendMessage(QStringLiteral("a@localhost"), QStringLiteral("b@localhost"), buffer);
        const QList<QJsonObject> events = smtp.events();
        QCOMPARE(commandsOf(events),
            (QStringList { QStringLiteral("EHLO"), QStringLiteral("MAIL"), QStringLiteral("RCPT"),
                QStringLiteral("DATA") }));
        // The message doesn't end with a line break, and the client must add one before the
        // closing dot. The 78 bytes here therefore arrive as 80, with the doubled dots already
        // removed.
        QCOMPARE(events.last().value(QStringLiteral("size")).toInt(), message.size() + 2);
        QCOMPARE(events.last().value(QStringLiteral("subject")).toString(), QStringLiteral("dots"));
    }

    // Pairs each kind of bad certificate with both ways of starting TLS, and expects a message
    // that names the actual reason. Two more rows have no certificate at all: a plain server met
    // with TLS, and a server that doesn't offer STARTTLS.
    void untrustedServersAreRefused_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<MailEncryption>("encryption");
        QTest::addColumn<QString>("text");
        const auto& certs = TestCertificates::instance();
        // The date is read from the certificate itself, in UTC, so the expected text stays right
        // whenever the certificate was made.
        const QString expiry = QSslCertificate::fromPath(certs.expired().certificate)
                                   .value(0)
                                   .expiryDate()
                                   .toUTC()
                                   .toString(QStringLiteral("dd.MM.yyyy"));
        for (const MailEncryption encryption : { MailEncryption::Tls, MailEncryption::StartTls }) {
            const char* form = encryption == MailEncryption::Tls ? "SMTPS" : "STARTTLS";
            QTest::addRow("%s: self-signed", form) << certs.selfSigned().certificate << certs.selfSigned().key
                                                   << encryption << QStringLiteral("самоподписанный");
            QTest::addRow("%s: other name", form)
                << certs.wrongName().certificate << certs.wrongName().key << encryption
                << QStringLiteral("выдан на другое имя (other.example), а не на localhost");
            QTest::addRow("%s: unknown issuer", form)
                << certs.unknownIssuer().certificate << certs.unknownIssuer().key << encryption
                << QStringLiteral("его выдал неизвестный центр сертификации \"Meridex Unknown CA\"");
            QTest::addRow("%s: expired", form)
                << certs.expired().certificate << certs.expired().key << encryption
                << QStringLiteral("срок действия сертификата сервера истек ") + expiry;
        }
        QTest::newRow("SMTPS: plain server") << QString() << QString() << MailEncryption::Tls
                                             << QStringLiteral("Не удалось установить защищенное соединение");
        QTest::newRow("STARTTLS: server without it")
            << QString() << QString() << MailEncryption::StartTls
            << QStringLiteral(
                   "не предлагает STARTTLS: защищенное соединение не установлено, пароль не отправлен.");
    }

    void untrustedServersAreRefused()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(MailEncryption, encryption);
        QFETCH(QString, text);
        auto options = SmtpTlsServer::secureOptions();
        options.certificate = certificate;
        options.key = key;
        options.startTls = encryption == MailEncryption::StartTls;
        SmtpTlsServer smtp(options);
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        SmtpClient client(kPatient);
        auto settings = secureSettings(smtp.port());
        settings.encryption = encryption;
        try {
            client.connectToHost(settings);
            QFAIL("an untrusted server was accepted");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(text), qPrintable(failure.text()));
        }
        // A refused server must also leave the client disconnected, so that nothing can be sent on
        // the half-made session.
        QVERIFY(!client.isConnected());
        // Without TLS there is no AUTH: neither the name nor the password went out.
        QStringList expected;
        // How far the client may get depends on the row. With TLS from the start the handshake
        // fails before a single command, so the list stays empty. With STARTTLS and a bad
        // certificate it holds EHLO and STARTTLS, and when STARTTLS isn't offered it holds EHLO
        // alone.
        if (encryption == MailEncryption::StartTls)
            expected << QStringLiteral("EHLO");
        if (encryption == MailEncryption::StartTls && !certificate.isEmpty())
            expected << QStringLiteral("STARTTLS");
        QCOMPARE(commandsOf(smtp.events()), expected);
    }

    // The full path again, but with encryption switched on in mid-session and the letter fetched
    // over TLS as well, so both clients use it on the way.
    void sendsWithStartTls()
    {
        DovecotServer pop3;
        pop3.useTls(
            TestCertificates::instance().server().certificate, TestCertificates::instance().server().key);
        QVERIFY2(pop3.start(), qPrintable(pop3.errorText()));
        auto options = SmtpTlsServer::secureOptions(pop3.maildirRoot());
        options.startTls = true;
        SmtpTlsServer smtp(options);
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        QTemporaryDir dir;
        const QByteArray content = someBytes(300000, 13);
        const QString file = writeFile(dir.filePath(QStringLiteral("A010.zip")), content);
        SmtpClient client(kPatient);
        auto settings = secureSettings(smtp.port());
        settings.encryption = MailEncryption::StartTls;
        client.connectToHost(settings);
        client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
            QStringLiteral("A010.zip"), QDateTime::currentDateTime(), file });
        client.quit();
        const QList<QJsonObject> events = smtp.events();
        // The second EHLO is required: what the server announced in clear does not count after the
        // handshake, so the client has to ask again before it logs in. This puts AUTH at index 3.
        QCOMPARE(commandsOf(events),
            (QStringList { QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO"),
                QStringLiteral("AUTH"), QStringLiteral("MAIL"), QStringLiteral("RCPT"),
                QStringLiteral("DATA") }));
        QVERIFY(events[3].value(QStringLiteral("ok")).toBool());

        Pop3Client fetch(kPatient);
        fetch.connectToHost(QStringLiteral("localhost"), pop3.tlsPort(), QStringLiteral("tester"),
            QStringLiteral("secret"), MailEncryption::Tls);
        const auto got = fetch.retrieve(1);
        QVERIFY(got);
        const QString saved = dir.filePath(QStringLiteral("saved.zip"));
        got->saveAttachment(got->attachments().first(), saved);
        QCOMPARE(readFile(saved), content);
    }

    // Whatever goes wrong on the way to TLS, the session ends before AUTH.
    void startTlsNeverFallsBackToClearText_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("STARTTLS not offered")
            << QStringLiteral("nostls")
            << QStringLiteral(
                   "не предлагает STARTTLS: защищенное соединение не установлено, пароль не отправлен.");
        QTest::newRow("STARTTLS refused")
            << QStringLiteral("notls")
            << QStringLiteral("отказал в STARTTLS: 454 4.7.0 TLS not available. Пароль не отправлен.");
        // The port is known once the server runs, long after this table is filled, so %p holds its
        // place and the test puts the number in.
        QTest::newRow("line dropped in the handshake")
            << QStringLiteral("tlsdrop")
            << QStringLiteral("Не удалось установить защищенное соединение с сервером 127.0.0.1:%p: сервер "
                              "разорвал соединение.");
        // Bytes that arrive in clear after the reply to STARTTLS could later be taken for answers
        // sent under encryption, so the client must stop instead of keeping them.
        QTest::newRow("clear reply slipped in before the handshake")
            << QStringLiteral("inject") << QStringLiteral("лишние данные до начала шифрования");
    }

    void startTlsNeverFallsBackToClearText()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        FaultServer server({ QStringLiteral("smtp"), fault, {}, {}, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        SmtpClient client(kShort);
        auto settings = secureSettings(server.port());
        settings.host = QStringLiteral("127.0.0.1");
        settings.encryption = MailEncryption::StartTls;
        try {
            client.connectToHost(settings);
            QFAIL("the session went on without TLS");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(
                         QString(text).replace(QStringLiteral("%p"), QString::number(server.port()))),
                qPrintable(failure.text()));
        }
        QVERIFY(!client.isConnected());
        // The record has to begin with EHLO, which shows that the session really started;
        // otherwise the search for AUTH below would pass on an empty list. value(0) yields an
        // empty string when nothing was recorded.
        const QStringList commands = server.commands();
        QVERIFY2(commands.value(0).startsWith(QLatin1String("EHLO")), qPrintable(commands.join(u'|')));
        for (const QString& command : commands)
            QVERIFY2(!command.startsWith(QLatin1String("AUTH")), qPrintable(commands.join(u'|')));
    }

    // The other sessions over TLS reach this server as localhost. Here the name check has to
    // accept the numeric address too, although it still rejects a certificate for another name in
    // untrustedServersAreRefused.
    void trustsTheServerByItsAddressToo()
    {
        SmtpTlsServer smtp(SmtpTlsServer::secureOptions());
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        SmtpClient client(kPatient);
        auto settings = secureSettings(smtp.port());
        settings.host = QStringLiteral("127.0.0.1");
        client.connectToHost(settings);
        QVERIFY(client.isConnected());
    }

    void refusedLoginNeverShowsThePassword()
    {
        SmtpTlsServer smtp(SmtpTlsServer::secureOptions());
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        const auto pair = TestCertificates::instance().server();
        FaultServer echo({ QStringLiteral("smtp"), QStringLiteral("echo"), {}, pair.certificate, pair.key });
        QVERIFY2(echo.start(), qPrintable(echo.errorText()));
        // Six ASCII bytes come first, then Cyrillic. Base64 turns each 3 bytes into 4 characters,
        // so the first 8 characters encode exactly "Wr0ng-" and can be searched for without the
        // rest.
        const QString password = QStringLiteral("Wr0ng-Пароль");
        for (const quint16 port : { smtp.port(), echo.port() }) {
            SmtpClient client(kPatient);
            auto settings = secureSettings(port);
            settings.password = password;
            try {
                client.connectToHost(settings);
                QFAIL("a wrong password was accepted");
            } catch (const Failure& failure) {
                // The failure must name the refused login but show the password neither as typed
                // nor encoded. Looking for the beginning of each form also catches a password that
                // was cut short in the message.
                QVERIFY2(
                    failure.text().contains(QStringLiteral("отказал во входе")), qPrintable(failure.text()));
                QVERIFY2(!failure.text().contains(QStringLiteral("Wr0ng")), qPrintable(failure.text()));
                QVERIFY2(!failure.text().contains(QString::fromLatin1(password.toUtf8().toBase64().left(8))),
                    qPrintable(failure.text()));
            }
        }
        // Confirms that the encoded password did reach the second server. Without this, its
        // absence from the message would prove nothing, as it might never have been sent.
        QVERIFY(echo.commands().contains(QString::fromLatin1(password.toUtf8().toBase64())));
    }

    // The tls column decides whether the server gets a certificate, and with it which wait runs
    // out: the same silence is reported after 2 s during a handshake and after 0.5 s on a plain
    // line.
    void faultsEndWithinTheTimeout_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("text");
        QTest::newRow("silent during the handshake")
            << QStringLiteral("silent") << true << QStringLiteral("сервер не ответил за 2 с");
        QTest::newRow("silent plain")
            << QStringLiteral("silent") << false << QStringLiteral("не отвечает 0.5 с");
        QTest::newRow("garbage") << QStringLiteral("garbage") << true << QStringLiteral("непонятный ответ");
        QTest::newRow("flood") << QStringLiteral("flood") << false << QStringLiteral("строка длиннее");
        QTest::newRow("stops after the letter")
            << QStringLiteral("stall") << true << QStringLiteral("не отвечает 0.5 с");
        QTest::newRow("drops the line in the letter")
            << QStringLiteral("drop") << true << QStringLiteral("разорвал соединение");
    }

    void faultsEndWithinTheTimeout()
    {
        QFETCH(QString, fault);
        QFETCH(bool, tls);
        QFETCH(QString, text);
        const auto pair = TestCertificates::instance().server();
        FaultServer server({ QStringLiteral("smtp"), fault, {}, tls ? pair.certificate : QString(),
            tls ? pair.key : QString() });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTemporaryDir dir;
        // Encoded for mail, 3000000 bytes grow to 4000000 characters before line breaks, so the
        // letter is still under way for a good while after DATA has begun.
        const QString file = writeFile(dir.filePath(QStringLiteral("A010.zip")), someBytes(3000000, 5));
        SmtpClient client(kShort);
        auto settings = secureSettings(server.port());
        settings.encryption = tls ? MailEncryption::Tls : MailEncryption::None;
        QElapsedTimer timer;
        timer.start();
        try {
            // Depending on the fault either call may throw, so both stand in one try block and are
            // timed together.
            client.connectToHost(settings);
            client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
                QStringLiteral("A010.zip"), QDateTime::currentDateTime(), file });
            QFAIL("the fault went unnoticed");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(text), qPrintable(failure.text()));
        }
        QVERIFY(!client.isConnected());
        // The limit leaves room above the waits of 2 s and 0.5 s for a busy machine, but a client
        // that waits without end or starts its wait over and over would exceed it.
        QVERIFY2(timer.elapsed() < 6000, "the client waited past its time-out");
    }

    // A reader slower than the sender: what waits to go out, clear and encrypted together, stays
    // small however much is sent, and everything arrives.
    void aSlowReaderKeepsLittleWaiting()
    {
        const auto pair = TestCertificates::instance().server();
        FaultServer raw({ QStringLiteral("raw"), QStringLiteral("slow"), {}, pair.certificate, pair.key });
        QVERIFY2(raw.start(), qPrintable(raw.errorText()));
        // Declared before the socket that receives it, so it is destroyed after the socket.
        const SecretScrubber scrubber;
        LineSocket socket(QStringLiteral("localhost"), NetTimeouts { 5000, 5000 }, scrubber);
        socket.connectToHost(QStringLiteral("localhost"), raw.port(), true);
        const QByteArray piece = someBytes(1 << 20, 9);
        qint64 most = 0;
        for (int i = 0; i < 12; ++i) {
            socket.write(piece);
            // Measured straight after each write, when the backlog is at its highest. A socket
            // that merely queued the data could build up close to 12 MiB here, while the check
            // below allows 1 MiB, the size of a single piece.
            most = std::max(most, socket.waitingToSend());
        }
        // What is still waiting has to go out before the line closes, or the server's count would
        // fall short of the total.
        socket.closeAfterWriting();
        QVERIFY2(most <= 1024 * 1024, qPrintable(QString::number(most)));
        // The slow server finishes in its own time, so the check is repeated for up to 10 s. The
        // total is 12 pieces of 1048576 bytes, which makes 12582912.
        QTRY_VERIFY_WITH_TIMEOUT(raw.commands().contains(QStringLiteral("received 12582912")), 10000);

        // A whole letter to a slow SMTP server goes through.
        FaultServer smtp({ QStringLiteral("smtp"), QStringLiteral("slow"), {}, pair.certificate, pair.key });
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        QTemporaryDir dir;
        const QString file = writeFile(dir.filePath(QStringLiteral("A010.zip")), someBytes(4000000, 11));
        SmtpClient client(NetTimeouts { 5000, 5000 });
        client.connectToHost(secureSettings(smtp.port()));
        client.send({ QStringLiteral("sender@localhost"), QStringLiteral("tester@localhost"),
            QStringLiteral("A010.zip"), QDateTime::currentDateTime(), file });
        client.quit();
        qint64 received = 0;
        for (const QString& line : smtp.commands()) {
            // The digits start after the 9 characters of "received ". If there are several such
            // lines the last one counts, and if there are none the value stays 0 and the check
            // fails.
            if (line.startsWith(QStringLiteral("received ")))
                received = line.mid(9).toLongLong();
        }
        // Base64 alone makes 5333336 characters of the 4000000 bytes, and headers and line breaks
        // come on top, so a complete letter must exceed the 5333333 computed here.
        QVERIFY2(received > 4000000 * 4 / 3, qPrintable(QString::number(received)));
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc file has to be included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "TestSmtpClient.moc"
