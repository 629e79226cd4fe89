/*
 * Drives a POP3 client against a real Dovecot server and against a server that misbehaves on
 * purpose, checking both what it returns and what its error texts say. A typical test fills the
 * mailbox from JSON, logs in, and compares headers, letters or saved attachments with what was put
 * in. A broken session surfaces as a Failure whose Russian wording is part of the expectation,
 * while a refused request for one letter gives an empty or false result and leaves the session
 * open. Tests start their own servers and share just the certificates and the SSL_CERT_FILE
 * variable, which has to be set before the first TLS session.
 */
#include "platform/Failure.h"
#include "platform/Pop3Client.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Malformed JSON gives an empty array, not an error, so a typo in a row's text shows up only
// later, in the test that uses the row.
QJsonArray letters(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).array();
}

// Repeatable pseudo-random content: the same size and seed give the same bytes, so a failed
// comparison can be reproduced. The unsigned arithmetic wraps at 32 bits by design.
QByteArray someBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps. With seed 3 the first state is 3 * 1103515245 + 12345 = 3310558080, which shifted
        // right by 16 is 0xC553, so the first byte is 0x53.
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

// Returns the full path. The QFile closes as the function returns, so the content is flushed
// before a server is told to read the file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

// A file that can't be opened reads as empty, so comparing it with non-empty content fails the
// test instead of stopping it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const NetTimeouts kShort { 2000, 500 };
// The real servers can be slow to answer on a loaded machine; only the fault servers' stalls need
// the short waits.
const NetTimeouts kPatient { 10000, 10000 };

// Used for row labels. Whatever isn't Tls is called STLS, so another encryption value would need
// its own case here.
QString encryptionName(MailEncryption encryption)
{
    return encryption == MailEncryption::Tls ? QStringLiteral("POP3S") : QStringLiteral("STLS");
}

// Dovecot with TLS: the port for the form asked.
quint16 portFor(const DovecotServer& server, MailEncryption encryption)
{
    // STLS begins in clear text on the ordinary POP3 port and switches to encryption there; POP3S
    // has a port of its own.
    return encryption == MailEncryption::Tls ? server.tlsPort() : server.port();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without the suffix, which then runs once per row.
// A failed QVERIFY or QCOMPARE returns from the current function, so the steps after it are
// skipped.
class TestPop3Client : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots, and a failure here keeps them from running, so broken
    // certificates are reported once instead of in a string of TLS tests.
    void initTestCase()
    {
        QVERIFY2(
            TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorText()));
        // The trusted roots are read once, at the first TLS session of the process.
        qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
    }

    // Jobs of several bases may open their first TLS sessions at the same moment: each is checked
    // against the same roots, built once.
    void tlsSessionsOnSeveralThreadsAtOnce()
    {
        DovecotServer server;
        server.useTls(
            TestCertificates::instance().server().certificate, TestCertificates::instance().server().key);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(server.addLetters(letters(R"([{"subject": "A011.zip"}])")));
        constexpr int kThreads = 6;
        // Sized before the threads start, so that each thread writes just its own element and the
        // list never grows meanwhile. The main thread reads it after the waits.
        QStringList results(kThreads);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < kThreads; ++i) {
            // Odd numbers take POP3S and even ones STLS, three threads of each, so both ways into
            // TLS compete for the first session.
            const MailEncryption encryption = i % 2 ? MailEncryption::Tls : MailEncryption::StartTls;
            // The loop's values are captured by copy because they are gone or changed by the time
            // the thread runs. The server and the results are captured by reference, so they have
            // to outlive the threads.
            threads.emplace_back(QThread::create([&, i, encryption] {
                try {
                    Pop3Client client(kPatient);
                    client.connectToHost(QStringLiteral("localhost"), portFor(server, encryption),
                        QStringLiteral("tester"), QStringLiteral("secret"), encryption);
                    results[i] = client.header(1)->subject();
                } catch (const Failure& failure) {
                    // An exception leaving the thread function would end the whole process. Stored
                    // in place of the subject, the error text appears in the final comparison and
                    // tells which thread failed and why.
                    results[i] = failure.text();
                }
            }));
        }
        // Creating a thread doesn't start it. Starting them in a loop of their own brings the
        // first handshakes as close together as possible.
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(30000));
        QCOMPARE(results, QStringList(kThreads, QStringLiteral("A011.zip")));
    }

    void fetchesOverTlsAndStls_data()
    {
        QTest::addColumn<MailEncryption>("encryption");
        QTest::addColumn<QString>("host");
        QTest::newRow("TLS from the first byte") << MailEncryption::Tls << QStringLiteral("localhost");
        QTest::newRow("STLS") << MailEncryption::StartTls << QStringLiteral("localhost");
        QTest::newRow("STLS to the address") << MailEncryption::StartTls << QStringLiteral("127.0.0.1");
    }

    // Takes a letter through its whole life over an encrypted session: delivered, fetched, saved,
    // compared byte for byte, then deleted.
    void fetchesOverTlsAndStls()
    {
        QFETCH(MailEncryption, encryption);
        QFETCH(QString, host);
        QTemporaryDir dir;
        // Half a megabyte is far more than the 16 KB a single TLS record can hold, so the letter
        // has to be put together from many records.
        const QByteArray content = someBytes(500000, 21);
        const QString source = writeFile(dir, QStringLiteral("A011.zip"), content);
        DovecotServer server;
        server.useTls(
            TestCertificates::instance().server().certificate, TestCertificates::instance().server().key);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The first raw string stops just after the opening quote of the path value and the second
        // begins with its closing quote, so the source path lands inside a JSON string.
        QVERIFY(server.addLetters(
            letters(R"([{"subject": "A011.zip", "attachments": [{"name": "A011.zip", "path": ")"
                + source.toUtf8() + R"("}]}])")));
        Pop3Client client(kPatient);
        client.connectToHost(host, portFor(server, encryption), QStringLiteral("tester"),
            QStringLiteral("secret"), encryption);
        QVERIFY(client.isConnected());
        QCOMPARE(client.messageCount(), 1);
        const auto letter = client.retrieve(1);
        QVERIFY(letter);
        const QString target = dir.filePath(QStringLiteral("saved.zip"));
        letter->saveAttachment(letter->attachments().first(), target);
        QCOMPARE(readFile(target), content);
        QVERIFY(client.remove(1));
        // POP3 only marks a letter on DELE and removes it when the session ends with QUIT, so the
        // count on the server is checked after this call.
        client.quit();
        QCOMPARE(server.letterCount(), 0);
    }

    // Whatever goes wrong on the way to TLS, the session ends before USER and PASS.
    void stlsNeverFallsBackToClearText_data()
    {
        QTest::addColumn<QString>("fault");
        // Part of the expected message. "%p" stands for the server's port, which isn't known until
        // the server has started, so the test fills it in.
        QTest::addColumn<QString>("text");
        QTest::newRow("STLS not offered")
            << QStringLiteral("nostls")
            << QStringLiteral(
                   "не предлагает STLS: защищенное соединение не установлено, пароль не отправлен.");
        QTest::newRow("STLS refused") << QStringLiteral(
            "notls") << QStringLiteral("отказал в STLS: \"TLS not available now\". Пароль не отправлен.");
        QTest::newRow("line dropped in the handshake")
            << QStringLiteral("tlsdrop")
            << QStringLiteral("Не удалось установить защищенное соединение с сервером 127.0.0.1:%p: сервер "
                              "разорвал соединение.");
        QTest::newRow("clear reply slipped in before the handshake")
            << QStringLiteral("inject") << QStringLiteral("лишние данные до начала шифрования");
    }

    // Checks three things after the failed connection: the message gives the right reason, the
    // client is disconnected, and the server's own record of commands holds no login.
    void stlsNeverFallsBackToClearText()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        // The third field is the path of a letter to serve, as in faultsEndWithinTheTimeout. It
        // stays empty because these sessions end before a letter could be asked for.
        FaultServer server({ QStringLiteral("pop3"), fault, {}, {}, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Pop3Client client(kShort);
        try {
            client.connectToHost(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"),
                QStringLiteral("secret"), MailEncryption::StartTls);
            // Reached if connectToHost returns normally, which would mean that the login went
            // through in spite of the fault.
            QFAIL("the session went on without TLS");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(
                         QString(text).replace(QStringLiteral("%p"), QString::number(server.port()))),
                qPrintable(failure.text()));
        }
        QVERIFY(!client.isConnected());
        const QStringList commands = server.commands();
        // value(0) gives an empty string when the server saw no command, so that case fails the
        // comparison instead of reading past the end. CAPA has to come first, since its answer
        // tells whether STLS is offered.
        QCOMPARE(commands.value(0), QStringLiteral("CAPA"));
        // Looks at what arrived at the server and not at what the client reports, so a login sent
        // in clear text is caught even if the client fails afterwards.
        for (const QString& command : commands) {
            QVERIFY2(!command.startsWith(QLatin1String("USER")) && !command.startsWith(QLatin1String("PASS")),
                qPrintable(command));
        }
    }

    // Three bad certificates in both forms of encryption make six rows, such as "POP3S: expired"
    // and "STLS: unknown issuer". The expected text is the same for both forms.
    void certificateProblemsAreNamed_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<MailEncryption>("encryption");
        QTest::addColumn<QString>("text");
        const auto& certs = TestCertificates::instance();
        const QString otherName
            = QStringLiteral("сертификат сервера выдан на другое имя (other.example), а не на localhost");
        // The date is read from the certificate itself, so the expectation follows the file in
        // use. It is taken in UTC, which keeps the day from shifting with the machine's time zone;
        // the client's message has to use UTC as well.
        const QString expired = QStringLiteral("срок действия сертификата сервера истек ")
            + QSslCertificate::fromPath(certs.expired().certificate)
                  .value(0)
                  .expiryDate()
                  .toUTC()
                  .toString(QStringLiteral("dd.MM.yyyy"));
        const QString unknown = QStringLiteral("сертификат сервера не заверен доверенным центром: его выдал "
                                               "неизвестный центр сертификации \"Meridex Unknown CA\"");
        for (const MailEncryption encryption : { MailEncryption::Tls, MailEncryption::StartTls }) {
            const QString form = encryptionName(encryption);
            QTest::addRow("%s: other name", qPrintable(form))
                << certs.wrongName().certificate << certs.wrongName().key << encryption << otherName;
            QTest::addRow("%s: expired", qPrintable(form))
                << certs.expired().certificate << certs.expired().key << encryption << expired;
            QTest::addRow("%s: unknown issuer", qPrintable(form))
                << certs.unknownIssuer().certificate << certs.unknownIssuer().key << encryption << unknown;
        }
    }

    // Unlike the fault tests, this one compares the whole message, so a change to its wording, its
    // host and port or its final full stop has to be made here too.
    void certificateProblemsAreNamed()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(MailEncryption, encryption);
        QFETCH(QString, text);
        DovecotServer server;
        server.useTls(certificate, key);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(server.addLetters(letters(R"([{"subject": "A011.zip"}])")));
        Pop3Client client(kPatient);
        const quint16 port = portFor(server, encryption);
        try {
            client.connectToHost(QStringLiteral("localhost"), port, QStringLiteral("tester"),
                QStringLiteral("secret"), encryption);
            QFAIL("an untrusted certificate was accepted");
        } catch (const Failure& failure) {
            // The reason is inserted last, so a percent sign inside it would not be taken for
            // another placeholder.
            QCOMPARE(failure.text(),
                QStringLiteral("Не удалось установить защищенное соединение с сервером localhost:%1: %2.")
                    .arg(port)
                    .arg(text));
        }
        QVERIFY(!client.isConnected());
        QCOMPARE(server.letterCount(), 1);
    }

    void headerGivesDecodedSubjectAndDate_data()
    {
        QTest::addColumn<QByteArray>("letter");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QDateTime>("date");
        // The same moment as the header text in the next line: 10:30:05 at +0300 is 07:30:05 UTC.
        const QDateTime date(QDate(2026, 12, 14), QTime(7, 30, 5), Qt::UTC);
        // A JSON fragment without braces. The rows put it after their own fields, which end in a
        // comma, and then close the object.
        const QByteArray dated = R"("date": "Mon, 14 Dec 2026 10:30:05 +0300")";
        QTest::newRow("code archive")
            << R"({"subject": "A021.zip", )" + dated + "}" << QStringLiteral("A021.zip") << date;
        QTest::newRow("code after bar")
            << R"({"subject": "Обмен|A01", )" + dated + "}" << QStringLiteral("Обмен|A01") << date;
        QTest::newRow("koi8-r words")
            << R"({"subject": "Пакет обмена A01", "subject_charset": "koi8-r", )" + dated + "}"
            << QStringLiteral("Пакет обмена A01") << date;
        QTest::newRow("windows-1251 words")
            << R"({"subject": "Пакет обмена Ёё", "subject_charset": "windows-1251", )" + dated + "}"
            << QStringLiteral("Пакет обмена Ёё") << date;
        QTest::newRow("bare 8-bit windows-1251")
            << R"({"subject": "Пакет", "subject_charset": "raw8", )" + dated + "}" << QStringLiteral("Пакет")
            << date;
        // Dovecot sends the dotted line stuffed ("..later"); the subject and date come after it.
        QTest::newRow("a header line that begins with a dot")
            << R"({"subject": "A021.zip", "raw_header": "X-Note: from a mail program\r\n.later\r\n", )"
                + dated + "}"
            << QStringLiteral("A021.zip") << date;
        // A default QDateTime is invalid and stands for "no date expected". A missing date and an
        // unreadable one have to give the same result, and the subject must still be read.
        QTest::newRow("no date") << QByteArray(R"({"subject": "A01", "no_date": true})")
                                 << QStringLiteral("A01") << QDateTime();
        QTest::newRow("broken date") << QByteArray(R"({"subject": "A01", "broken_date": true})")
                                     << QStringLiteral("A01") << QDateTime();
    }

    // Fetches headers only and never the whole letter, so the subject has to be decoded from the
    // header lines alone.
    void headerGivesDecodedSubjectAndDate()
    {
        QFETCH(QByteArray, letter);
        QFETCH(QString, subject);
        QFETCH(QDateTime, date);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(server.addLetters(letters("[" + letter + "]")));

        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        QVERIFY(client.isConnected());
        QCOMPARE(client.messageCount(), 1);
        const auto header = client.header(1);
        QVERIFY(header.has_value());
        QCOMPARE(header->subject(), subject);
        // Validity is compared first, for the rows with and without a date alike; the moment
        // itself is compared only where one is expected.
        QCOMPARE(header->date().isValid(), date.isValid());
        if (date.isValid())
            QCOMPARE(header->date().toUTC(), date);
        // A header carries no body, so attachments must not be reported from it.
        QVERIFY(header->attachments().isEmpty());
    }

    // Message numbers must follow delivery and not the Date header.
    void lettersAreNumberedInDeliveryOrder()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QJsonArray box;
        for (int i = 1; i <= 5; ++i) {
            // The dates are 11, 12, 1, 14 and 15 December. The third letter is older than the
            // rest, so sorting by date would move it to the front and the test would fail.
            const QDateTime date(QDate(2026, 12, i == 3 ? 1 : 10 + i), QTime(12, 0), Qt::UTC);
            box.append(QJsonObject { { QStringLiteral("subject"), QStringLiteral("Письмо %1").arg(i) },
                { QStringLiteral("date"), date.toString(Qt::RFC2822Date) } });
        }
        QVERIFY(server.addLetters(box));
        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        QCOMPARE(client.messageCount(), 5);
        // Asks from the last number to the first, so a client that simply handed out the next
        // letter in sequence would be caught.
        for (int i = 5; i >= 1; --i) {
            const auto header = client.header(i);
            QVERIFY(header);
            QCOMPARE(header->subject(), QStringLiteral("Письмо %1").arg(i));
            QCOMPARE(header->date().toUTC().date().day(), i == 3 ? 1 : 10 + i);
        }
    }

    // The expected name is what remains after decoding and after dropping folders. Both kinds of
    // path separator count, whatever system the test runs on. An empty name means that nothing
    // usable was left.
    void attachmentsAreSavedUnderSafeNames_data()
    {
        QTest::addColumn<QByteArray>("attachment");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QByteArray(R"({"name": "A021.zip", "style": "plain"})")
                               << QStringLiteral("A021.zip");
        QTest::newRow("rfc2231 utf-8")
            << QByteArray(R"({"name": "Обмен А01.zip"})") << QStringLiteral("Обмен А01.zip");
        QTest::newRow("rfc2231 koi8-r")
            << QByteArray(R"({"name": "Обмен.zip", "charset": "koi8-r"})") << QStringLiteral("Обмен.zip");
        QTest::newRow("rfc2231 windows-1251")
            << QByteArray(R"({"name": "Выгрузка Ёж.zip", "charset": "windows-1251"})")
            << QStringLiteral("Выгрузка Ёж.zip");
        QTest::newRow("rfc2047 utf-8")
            << QByteArray(R"({"name": "Пакет.zip", "style": "rfc2047"})") << QStringLiteral("Пакет.zip");
        QTest::newRow("rfc2047 windows-1251")
            << QByteArray(R"({"name": "Пакет.zip", "style": "rfc2047", "charset": "windows-1251"})")
            << QStringLiteral("Пакет.zip");
        QTest::newRow("unix path") << QByteArray(R"({"name": "../../etc/cron.d/evil.zip", "style": "plain"})")
                                   << QStringLiteral("evil.zip");
        // JSON turns each double backslash into a single one, so the name in the letter is
        // C:\Обмен\..\A01.zip, of which only the last part may remain.
        QTest::newRow("windows path")
            << QByteArray(R"({"name": "C:\\Обмен\\..\\A01.zip"})") << QStringLiteral("A01.zip");
        QTest::newRow("only dots") << QByteArray(R"({"name": "..", "style": "plain"})") << QString();
        QTest::newRow("inline with name")
            << QByteArray(R"({"name": "A011.zip", "disposition": "inline"})") << QStringLiteral("A011.zip");
    }

    // The cleaned name becomes part of a real path here, so the test covers both the name and the
    // writing of the file under it.
    void attachmentsAreSavedUnderSafeNames()
    {
        QFETCH(QByteArray, attachment);
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        const QByteArray content = someBytes(300000, 7);
        const QString source = writeFile(dir, QStringLiteral("source.bin"), content);
        // The row describes the attachment without its content; the path is added here because the
        // temporary folder exists only while the test runs.
        QJsonObject item = QJsonDocument::fromJson(attachment).object();
        item.insert(QStringLiteral("path"), source);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(
            server.addLetters(QJsonArray { QJsonObject { { QStringLiteral("subject"), QStringLiteral("A01") },
                { QStringLiteral("attachments"), QJsonArray { item } } } }));

        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        const auto letter = client.retrieve(1);
        QVERIFY(letter);
        QVERIFY(letter->hasParts());
        QCOMPARE(letter->attachments().size(), 1);
        QCOMPARE(letter->attachments().first().fileName, fileName);
        // A separate, empty folder, so that the source file next to it doesn't enter the count at
        // the end.
        QDir out(dir.filePath(QStringLiteral("out")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        // The client leaves the choice of a name to its caller when none is usable, as for "..",
        // so the test supplies one.
        const QString target = out.filePath(fileName.isEmpty() ? QStringLiteral("unnamed") : fileName);
        letter->saveAttachment(letter->attachments().first(), target);
        QCOMPARE(readFile(target), content);
        // Hidden files are counted too, so a temporary file left beside the saved one would make
        // the count 2.
        QCOMPARE(out.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    void retrievedLetterKeepsLinesThatStartWithDots()
    {
        // Lines starting with "." travel dot-stuffed; a single "." line must not end the letter.
        QTemporaryDir dir;
        // On the wire each leading dot gets a second one: ".first" travels as "..first",
        // "..second" as "...second" and the lone "." as "..". The client has to take off exactly
        // one.
        const QByteArray text = ".first\r\n..second\r\n.\r\nmiddle\r\n. spaced\r\n";
        const QString source = writeFile(dir, QStringLiteral("dots.txt"), text);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The attachment has to travel as text for this test to mean anything: base64 has no dots,
        // so no encoded line could begin with one.
        QVERIFY(server.addLetters(letters(
            R"([{"subject": "dots", "attachments": [{"name": "dots.txt", "style": "plain", "text": true, "path": ")"
            + source.toUtf8() + R"("}]}])")));
        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        const auto letter = client.retrieve(1);
        QVERIFY(letter);
        QCOMPARE(letter->attachments().size(), 1);
        const QString target = dir.filePath(QStringLiteral("saved.txt"));
        letter->saveAttachment(letter->attachments().first(), target);
        QCOMPARE(readFile(target), text);
    }

    // hasParts and the number of attachments are separate questions: a MIME letter with nothing
    // but text has parts and no attachments, while a letter that is itself the file has one.
    void letterShapes_data()
    {
        QTest::addColumn<QByteArray>("letter");
        QTest::addColumn<bool>("hasParts");
        QTest::addColumn<int>("attachments");
        QTest::newRow("no MIME parts") << QByteArray(R"({"subject": "A01", "mime": false})") << false << 0;
        QTest::newRow("text part only") << QByteArray(R"({"subject": "A01", "body": "hello"})") << true << 0;
        QTest::newRow("the letter is the file") << QByteArray(
            R"({"subject": "A01", "single": true, "attachments": [{"name": "A011.zip", "content": "x"}]})")
                                                << true << 1;
        QTest::newRow("two files") << QByteArray(
            R"({"subject": "A01", "attachments": [{"name": "1.zip", "content": "a"}, {"name": "2.zip", "content": "b"}]})")
                                   << true << 2;
    }

    void letterShapes()
    {
        QFETCH(QByteArray, letter);
        QFETCH(bool, hasParts);
        QFETCH(int, attachments);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(server.addLetters(letters("[" + letter + "]")));
        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        const auto got = client.retrieve(1);
        QVERIFY(got);
        QCOMPARE(got->subject(), QStringLiteral("A01"));
        QCOMPARE(got->hasParts(), hasParts);
        QCOMPARE(got->attachments().size(), attachments);
    }

    // A refusal that concerns one letter must not end the session, unlike the faults that throw:
    // after five refusals the client is still connected and quits normally.
    void deletesOnlyTheChosenLetterAndRefusalsGiveNothing()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(
            server.addLetters(letters(R"([{"subject": "one"}, {"subject": "two"}, {"subject": "three"}])")));
        {
            Pop3Client client(kPatient);
            client.connectToHost(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"),
                QStringLiteral("secret"));
            QVERIFY(client.remove(2));
            // A letter already marked for deletion is refused within the same session, though its
            // number isn't given to another letter until the next one.
            QVERIFY(!client.remove(2));
            QVERIFY(!client.remove(9));
            QVERIFY(!client.header(9));
            QVERIFY(!client.retrieve(9));
            QVERIFY(client.isConnected());
            client.quit();
            QVERIFY(!client.isConnected());
        }
        QCOMPARE(server.letterCount(), 2);
        Pop3Client client(kPatient);
        client.connectToHost(
            QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QStringLiteral("secret"));
        QCOMPARE(client.messageCount(), 2);
        // With the second letter gone, "three" has moved from number 3 to number 2, which is why
        // numbers can't be kept between sessions.
        QCOMPARE(client.header(2)->subject(), QStringLiteral("three"));
    }

    // A letter identified in one session is found in a later one, after other letters came and went
    // and the numbers moved; one deleted meanwhile is not found.
    void findsALetterAgainInALaterSession_data()
    {
        QTest::addColumn<bool>("byUid");
        QTest::newRow("by its unique id") << true;
        QTest::newRow("by its headers, as from a server without ids") << false;
    }

    // Trace: the 11:00 "two" is identified as number 2. Deleting "one" makes it number 1, and
    // "four" arrives as number 3, so find gives 1. After it is deleted the 12:00 "two" takes
    // number 1; find must then give nothing, although the subject is the same.
    void findsALetterAgainInALaterSession()
    {
        QFETCH(bool, byUid);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(server.addLetters(letters(R"([{"subject": "one", "date": "Mon, 05 Jan 2026 10:00:00 +0000"},
            {"subject": "two", "date": "Mon, 05 Jan 2026 11:00:00 +0000"},
            {"subject": "two", "date": "Mon, 05 Jan 2026 12:00:00 +0000"}])")));
        // Opens a fresh, logged-in session. The callers keep it in a block of its own, because a
        // POP3 server may lock the mailbox for one session at a time and applies deletions only at
        // the end of it.
        const auto session = [&] {
            auto client = std::make_unique<Pop3Client>(kPatient);
            client->connectToHost(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"),
                QStringLiteral("secret"));
            return client;
        };
        Pop3Client::LetterId id;
        {
            auto client = session();
            id = client->identify(2, *client->header(2));
            QVERIFY(client->quit());
        }
        QCOMPARE(id.uid.isEmpty(), false);
        QVERIFY(id.size > 0);
        QCOMPARE(id.subject, QStringLiteral("two"));
        // Without the uid, find has to go by what else was recorded from the letter. The two
        // letters called "two" have different dates, so the subject alone isn't enough.
        if (!byUid)
            id.uid.clear();
        {
            auto client = session();
            QVERIFY(client->remove(1));
            QVERIFY(client->quit());
        }
        QVERIFY(server.addLetters(letters(R"([{"subject": "four"}])")));
        {
            auto client = session();
            QCOMPARE(client->find(id), std::optional<qint64>(1));
            QVERIFY(client->remove(1));
            QVERIFY(client->quit());
        }
        auto client = session();
        // Giving the other "two" here would be the worst outcome, since a caller might go on to
        // delete the wrong letter.
        QCOMPARE(client->find(id), std::optional<qint64>());
        QCOMPARE(client->messageCount(), 2);
        QCOMPARE(client->header(1)->date(), QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC));
    }

    void refusedLoginNeverShowsThePassword()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        FaultServer echo({ QStringLiteral("pop3"), QStringLiteral("echo"), {}, {}, {} });
        QVERIFY2(echo.start(), qPrintable(echo.errorText()));
        for (const quint16 port : { server.port(), echo.port() }) {
            // The 500 ms of kShort would run out at about the moment the refusal arrives, and the
            // failure would then speak of a time-out.
            Pop3Client client({ 2000, 5000 }); // dovecot delays a refusal by half a second
            try {
                client.connectToHost(QStringLiteral("127.0.0.1"), port, QStringLiteral("tester"),
                    QStringLiteral("Wr0ng-Пароль"));
                QFAIL("a wrong password was accepted");
            } catch (const Failure& failure) {
                QVERIFY2(
                    failure.text().contains(QStringLiteral("отказал во входе")), qPrintable(failure.text()));
                // The two halves of the password are looked for separately, so a text showing just
                // one of them, for instance with the Cyrillic half garbled, still fails.
                QVERIFY2(!failure.text().contains(QStringLiteral("Wr0ng")), qPrintable(failure.text()));
                QVERIFY2(!failure.text().contains(QStringLiteral("Пароль")), qPrintable(failure.text()));
            }
            QVERIFY(!client.isConnected());
        }
        // Proves that the password did reach this server, so its absence from the message is the
        // client's doing and not the result of a login never tried.
        QVERIFY(echo.commands().contains(QStringLiteral("PASS Wr0ng-Пароль")));
    }

    // The faults strike at different stages: some at the greeting, others in the middle of a
    // letter. "0.5 с" is the answer time-out of kShort as the client words it.
    void faultsEndWithinTheTimeout_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("accepts and never answers")
            << QStringLiteral("silent") << QStringLiteral("не отвечает 0.5 с");
        QTest::newRow("answers garbage")
            << QStringLiteral("garbage") << QStringLiteral("непонятный ответ: \"HTTP/1.1 400 Bad Request\"");
        QTest::newRow("endless line") << QStringLiteral("flood") << QStringLiteral("строка длиннее");
        QTest::newRow("drops the line in a letter")
            << QStringLiteral("drop") << QStringLiteral("разорвал соединение");
        QTest::newRow("stops in a letter") << QStringLiteral("stall") << QStringLiteral("не отвечает 0.5 с");
    }

    // Connecting and fetching stand in one try block because the row decides which of them fails.
    // Wherever it happens, the message has to name the server's address and port.
    void faultsEndWithinTheTimeout()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QTemporaryDir dir;
        // A complete letter with one attachment. Its 60000 bytes become 80000 characters of
        // base64, which leaves plenty of letter to be cut off in the middle.
        const QString letter = writeFile(dir, QStringLiteral("letter.eml"),
            "Subject: A01\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
            "Content-Type: application/zip; name=A011.zip\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                + someBytes(60000, 3).toBase64() + "\r\n--b--\r\n");
        FaultServer server({ QStringLiteral("pop3"), fault, letter, {}, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Pop3Client client(kShort);
        QElapsedTimer timer;
        timer.start();
        try {
            client.connectToHost(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"),
                QStringLiteral("secret"));
            QCOMPARE(client.messageCount(), 1);
            client.retrieve(1);
            QFAIL("the fault went unnoticed");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(text), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(QStringLiteral("127.0.0.1:%1").arg(server.port())),
                qPrintable(failure.text()));
        }
        QVERIFY(!client.isConnected());
        // Well above the 2.5 seconds that the two waits of kShort add up to, to leave room for a
        // busy machine, yet low enough to catch a client that hangs.
        QVERIFY2(timer.elapsed() < 5000, "the client waited past its time-out");
        // Calling quit on a session that has already failed must do no harm: a Failure thrown from
        // here would have no handler and the test would fail.
        client.quit();
    }
};

// Provides a main function with an event loop but no GUI, so the tests run without a display. The
// .moc file has to be included after it because the Q_OBJECT class is defined in a source file,
// not in a header.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "TestPop3Client.moc"
