/*
 * Runs real load and unload jobs against servers that fail a session in a set way, and compares
 * the lines the job writes with the expected ones. A row of the data table gives the step, the
 * fault and the lines; the test then starts a matching server, writes its port into base A01, runs
 * the job and fills the port into the expected texts. The server has to run before the base is
 * updated, because its port is known only then. A second test takes a session that stalls while
 * the central base looks through its mailbox.
 */
#include "platform/NetTimeouts.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The name base A01 carries in its lines. The expected texts are built from it, so it has to match
// the name the stand gives that base.
const QString kA01 = u"Филиал A01"_s;
// Holds Cyrillic letters, so a login has to encode it. The echo check below looks for it both as
// plain text and as the Base64 of its UTF-8 bytes.
const QString kPassword = u"Секрет-base-7"_s;
// Bytes laid down as the incoming archive before the job runs. Finding the same bytes afterwards
// shows that the broken transfer did not overwrite them.
const QByteArray kGoodArchive = "the archive of the last exchange";

// A line without the error mark. In the FTP rows the reason for a failed connection, login or
// download comes in this form, followed by a marked {FTP} line.
QString plain(const QString& message)
{
    return line(kA01, message);
}

// The same line with the error mark in front. The mail rows and the FTP rows that fail during an
// upload give their reason in this form.
QString failure(const QString& message)
{
    return u'!' + line(kA01, message);
}

// A server that fails the session in one way, for the step of the row.
class Peer final
{
public:
    // Chooses the server by fault first. A wrong password or a wrong certificate name goes to an
    // ordinary server, which needs no script to fail the session; a drop or stall during a fetch
    // goes to BrokenTransferServer, which can be given a letter to send; the other rows go to
    // FaultServer. Returns false when the server did not start, and port() is of use only after
    // true.
    bool start(const QString& step, const QString& fault, const QString& letterFile)
    {
        // The step decides the protocol: "mail fetch" gives pop3, "mail send" gives smtp, and both
        // FTP steps fall through to ftp.
        const bool mailFetch = step == u"mail fetch"_s;
        const bool mailSend = step == u"mail send"_s;
        const QString protocol = mailFetch ? u"pop3"_s : mailSend ? u"smtp"_s : u"ftp"_s;
        // True for "mail fetch" and "ftp fetch", the two steps that receive a file.
        const bool fetch = !mailSend && step != u"ftp send"_s;
        const TestCertificates& certificates = TestCertificates::instance();
        // The table has "wrong name" for "mail send" only, so the Dovecot and FTP branches below
        // are reached with a wrong password alone.
        if (fault == u"wrong password"_s || fault == u"wrong name"_s) {
            if (mailFetch) {
                m_dovecot = std::make_unique<DovecotServer>();
                return started(*m_dovecot);
            }
            if (mailSend) {
                SmtpTlsServer::Options options = SmtpTlsServer::secureOptions();
                // The server is given the password the job will send, so the login cannot be a
                // second reason for the failure. In the "wrong password" row the options keep
                // their own password and the job sends another.
                if (fault == u"wrong name"_s) {
                    options.certificate = certificates.wrongName().certificate;
                    options.key = certificates.wrongName().key;
                    options.password = kPassword;
                }
                m_smtp = std::make_unique<SmtpTlsServer>(options);
                return started(*m_smtp);
            }
            m_ftp = std::make_unique<FtpServer>();
            return started(*m_ftp);
        }
        // A drop or stall while sending does not come here: "ftp send" with "drop", for example,
        // goes on to FaultServer.
        if (fetch && (fault == u"drop"_s || fault == u"stall"_s)) {
            m_broken = std::make_unique<BrokenTransferServer>(protocol, fault, letterFile);
            return started(*m_broken);
        }
        FaultServer::Options options;
        options.protocol = protocol;
        options.fault = fault;
        // The base sets sendTLS, so the SMTP fault server needs a certificate and its key. The
        // POP3 and FTP ones are started without them.
        if (mailSend) {
            options.certificate = certificates.server().certificate;
            options.key = certificates.server().key;
        }
        m_fault = std::make_unique<FaultServer>(options);
        return started(*m_fault);
    }

    // Zero until start() has run.
    quint16 port() const { return m_port; }
    /// What a fault server heard (the password a login sent reaches it).
    QStringList heard() const { return m_fault ? m_fault->commands() : QStringList(); }

private:
    // A template, so that the differing server classes can share it: it needs start(), errorText()
    // and port() and nothing else. The port is copied even after a failed start, so the caller
    // must look at the result.
    template<class Server> bool started(Server& server)
    {
        const bool ok = server.start();
        if (!ok)
            qWarning("%s", qPrintable(server.errorText()));
        m_port = server.port();
        return ok;
    }

    // start() fills one of these five. The pointer keeps the server alive as long as the Peer,
    // which therefore has to outlive the job that talks to it.
    std::unique_ptr<DovecotServer> m_dovecot;
    std::unique_ptr<SmtpTlsServer> m_smtp;
    std::unique_ptr<FtpServer> m_ftp;
    std::unique_ptr<BrokenTransferServer> m_broken;
    std::unique_ptr<FaultServer> m_fault;
    quint16 m_port = 0;
};

} // namespace

// The test functions share no fields: each builds its own fixture and stand. What carries over
// from one to the next is the time-outs that initTestCase sets for the process.
class TestTransportFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Without the certificates the TLS rows would fail for the wrong reason. A failure in
        // initTestCase makes Qt Test skip the test functions.
        QVERIFY2(
            TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorText()));
        // In milliseconds. The expected texts repeat both values: "за 2 с" for setting up the
        // secure connection and "1 с" for a silent server. A change here needs the same change in
        // those texts.
        NetTimeouts::setDefaults({ 2000, 1000 });
    }

    // Lists the lines of each row in the order the job writes them: what it reported before the
    // fault, the reason naming the server, and the closing error of the step. The texts are
    // compared whole, so a reworded job message has to be changed here too.
    void faultEndsTheJob_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines"); // after the job's first lines; %p is the server's port

        const QString pop = u"127.0.0.1:%p"_s;
        const QString notConnected = u"Ошибка! Невозможно подключились к почтовому серверу."_s;
        const QString connectedMail = mail(kA01, u"Подключились к почтовому серверу!"_s);
        const QString notDelivered = mail(kA01, u"Ошибка! Письмо не доставленно."_s, true);
        const QString silent = u"Сервер %1 не отвечает 1 с, сеанс прерван."_s;
        // The job is expected to quote the line the server sent in place of a proper reply.
        const QString garbage = u"Сервер %1 прислал непонятный ответ: \"HTTP/1.1 400 Bad Request\"."_s;
        // The load and the unload word this error differently: three dots at the end here, one in
        // the text for the unload.
        const QString ftpSession = u"Ошибка! Проблемы при работе с FTP..."_s;
        const QString ftpUnloadSession = u"Ошибка! Проблемы при работе с FTP."_s;
        const QString ftpNotConnected = u"Ошибка! Не получается подключиться к FTP."_s;

        // The server never greets the client, so no "connected" line comes before the error.
        QTest::newRow("mail fetch: silent")
            << u"mail fetch"_s << u"silent"_s
            << QStringList { failure(silent.arg(pop)), mail(kA01, notConnected, true) };
        QTest::newRow("mail fetch: garbage")
            << u"mail fetch"_s << u"garbage"_s
            << QStringList { failure(garbage.arg(pop)), mail(kA01, notConnected, true) };
        // The server puts the password into its refusal. The job has to show the refusal but with
        // *** in place of the password.
        QTest::newRow("mail fetch: login refused with the password repeated")
            << u"mail fetch"_s << u"echo"_s
            << QStringList {
                   failure(u"Сервер %1 отказал во входе: [AUTH] Authentication failed for password ***"_s.arg(
                       pop)),
                   mail(kA01, notConnected, true)
               };
        QTest::newRow("mail fetch: wrong password")
            << u"mail fetch"_s << u"wrong password"_s
            << QStringList { failure(u"Сервер %1 отказал во входе: [AUTH] Authentication failed."_s.arg(pop)),
                   mail(kA01, notConnected, true) };
        // The login has passed, so the "connected" line comes first. The reason names the number
        // of the letter, and the closing error speaks of delivery instead of connection.
        QTest::newRow("mail fetch: dropped during the letter")
            << u"mail fetch"_s << u"drop"_s
            << QStringList { connectedMail,
                   failure(u"Сервер %1 разорвал соединение при передаче письма 1."_s.arg(pop)),
                   notDelivered };
        QTest::newRow("mail fetch: stalled during the letter")
            << u"mail fetch"_s << u"stall"_s
            << QStringList { connectedMail, failure(silent.arg(pop)), notDelivered };

        // A host name instead of the address used for POP3 and FTP, because the certificate is
        // checked against the name the client connected to.
        const QString smtp = u"localhost:%p"_s;
        const QString notSent = mail(kA01, u"Ошибка! Невозможно отправить письмо."_s, true);
        const QString sending
            = mail(kA01, u"Отправка письма с темой \"A011.zip\" на \"central@example.test\""_s);
        // The silence falls into the setup of the secure connection, so the 2 s limit applies and
        // the text differs from that of the other silent rows.
        QTest::newRow("mail send: silent")
            << u"mail send"_s << u"silent"_s
            << QStringList {
                   failure(
                       u"Не удалось установить защищенное соединение с сервером %1: сервер не ответил за 2 с."_s
                           .arg(smtp)),
                   mail(kA01, notConnected, true)
               };
        QTest::newRow("mail send: garbage")
            << u"mail send"_s << u"garbage"_s
            << QStringList { failure(garbage.arg(smtp)), mail(kA01, notConnected, true) };
        // Two masked places are expected in one reply, so masking must not stop at the first.
        QTest::newRow("mail send: login refused with the password repeated")
            << u"mail send"_s << u"echo"_s
            << QStringList {
                   failure(
                       u"Сервер %1 отказал во входе: 535 5.7.8 Authentication failed: *** (***)"_s.arg(smtp)),
                   mail(kA01, notConnected, true)
               };
        QTest::newRow("mail send: wrong password")
            << u"mail send"_s << u"wrong password"_s
            << QStringList {
                   failure(u"Сервер %1 отказал во входе: 535 5.7.8 Authentication credentials invalid"_s.arg(
                       smtp)),
                   mail(kA01, notConnected, true)
               };
        // The message has to give both names, the one in the certificate and the one the job asked
        // for.
        QTest::newRow("mail send: certificate of another name")
            << u"mail send"_s << u"wrong name"_s
            << QStringList { failure(u"Не удалось установить защищенное соединение с сервером %1: сертификат "
                                     u"сервера выдан на другое имя (other.example), а не на localhost."_s.arg(
                                         smtp)),
                   mail(kA01, notConnected, true) };
        // The connection and the sending are reported before the fault. The server goes quiet
        // after that, so the 1 s limit ends the session and the letter counts as not sent.
        QTest::newRow("mail send: stalled after the letter")
            << u"mail send"_s << u"stall"_s
            << QStringList { mail(kA01, u"Подключились к почтовому серверу!"_s), sending,
                   failure(silent.arg(smtp)), notSent };

        const QString ftpServer = u"127.0.0.1:%p"_s;
        // The path is the recFTPFile that the test writes into the base.
        const QString loading = ftp(kA01, u"Загружаем файл \"/out/A010.zip\" с FTP-сервера"_s);
        const QString notLoaded = ftp(kA01, u"Ошибка! Невозможно загрузить файл с FTP"_s, true);
        // The session breaks before the login, which gives the general FTP error. A refused login
        // gives ftpNotConnected instead.
        QTest::newRow("ftp fetch: silent")
            << u"ftp fetch"_s << u"silent"_s
            << QStringList { plain(silent.arg(ftpServer)), ftp(kA01, ftpSession, true) };
        QTest::newRow("ftp fetch: garbage")
            << u"ftp fetch"_s << u"garbage"_s
            << QStringList { plain(garbage.arg(ftpServer)), ftp(kA01, ftpSession, true) };
        QTest::newRow("ftp fetch: login refused with the password repeated")
            << u"ftp fetch"_s << u"echo"_s
            << QStringList {
                   plain(u"Сервер %1 отказал во входе: 530 Login incorrect: user password was ***"_s.arg(
                       ftpServer)),
                   ftp(kA01, ftpNotConnected, true)
               };
        QTest::newRow("ftp fetch: wrong password")
            << u"ftp fetch"_s << u"wrong password"_s
            << QStringList { plain(
                                 u"Сервер %1 отказал во входе: 530 Authentication failed."_s.arg(ftpServer)),
                   ftp(kA01, ftpNotConnected, true) };
        // The login has passed, so the line about the file comes before the reason.
        QTest::newRow("ftp fetch: dropped during the download")
            << u"ftp fetch"_s << u"drop"_s
            << QStringList { loading, plain(u"Сервер %1 разорвал соединение."_s.arg(ftpServer)), notLoaded };
        QTest::newRow("ftp fetch: stalled during the download")
            << u"ftp fetch"_s << u"stall"_s
            << QStringList { loading, plain(silent.arg(ftpServer)), notLoaded };

        const QString notUploaded = ftp(kA01, u"Ошибка! Невозможно загрузить файл на FTP."_s, true);
        QTest::newRow("ftp send: silent")
            << u"ftp send"_s << u"silent"_s
            << QStringList { plain(silent.arg(ftpServer)), ftp(kA01, ftpUnloadSession, true) };
        QTest::newRow("ftp send: login refused with the password repeated")
            << u"ftp send"_s << u"echo"_s
            << QStringList {
                   plain(u"Сервер %1 отказал во входе: 530 Login incorrect: user password was ***"_s.arg(
                       ftpServer)),
                   ftp(kA01, ftpNotConnected, true)
               };
        QTest::newRow("ftp send: wrong password")
            << u"ftp send"_s << u"wrong password"_s
            << QStringList { plain(
                                 u"Сервер %1 отказал во входе: 530 Authentication failed."_s.arg(ftpServer)),
                   ftp(kA01, ftpNotConnected, true) };
        // Unlike the download rows, no line about the file comes first, and the reason carries the
        // error mark.
        QTest::newRow("ftp send: dropped during the upload")
            << u"ftp send"_s << u"drop"_s
            << QStringList { failure(u"Сервер %1 разорвал соединение."_s.arg(ftpServer)), notUploaded };
        QTest::newRow("ftp send: stalled after the upload")
            << u"ftp send"_s << u"stall"_s << QStringList { failure(silent.arg(ftpServer)), notUploaded };
    }

    // Each fault ends the job with the step's lines within the short time-outs set above, keeps the
    // archive in place, names no password and leaves the running lists empty.
    void faultEndsTheJob()
    {
        QFETCH(QString, step);
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        // Declared before the fixture and the server, so it is destroyed after them and the test
        // CA stays in place for the whole job.
        TrustTestCa trust;
        JobFixture f;
        ExchangeStand s(f);
        // "mail fetch" gives load and byMail both true; "ftp send" gives both false.
        const bool load = step.endsWith(u"fetch"_s);
        const bool byMail = step.startsWith(u"mail"_s);

        // The letter a broken POP3 server starts to send.
        DovecotServer maker;
        QTemporaryDir dir;
        // Ten minutes before the fixture's clock, cut to whole seconds because the Date header
        // carries no fractions.
        const QDateTime date = QDateTime::fromSecsSinceEpoch(f.clock->now().toSecsSinceEpoch() - 600);
        // This server is never started. It serves to compose a letter in its Maildir, whose file
        // is then handed to the broken server.
        QVERIFY(maker.addLetters(
            { letter(u"A010.zip"_s, date, { attachment(u"A010.zip"_s, markerFile(dir, u"A010.zip"_s)) }) }));
        const QString letterFile = maildirFiles(maker.maildir()).value(0);

        Peer peer;
        QVERIFY(peer.start(step, fault, letterFile));
        // The one port goes into the mail and FTP fields of both directions and into the expected
        // lines.
        const QString port = QString::number(peer.port());
        // Only the "wrong password" rows send another password. Both values are searched for in
        // the lines at the end.
        const QString password = fault == u"wrong password"_s ? u"wrong-пароль"_s : kPassword;
        updateBase(s.a01Id, [&](BaseRecord& b) {
            // 1 selects mail and 2 selects FTP. The fields of both are filled for every row, so
            // this value and the kind of job decide which are used.
            b.recMailFTP = b.sendMailFTP = byMail ? 1 : 2;
            b.recPOP = u"127.0.0.1"_s;
            b.recPort = port;
            b.recLogin = u"tester"_s;
            b.recPsw = fault == u"wrong password"_s ? password : kPassword;
            b.recHeader = u"A010.zip"_s;
            // Deletion after loading is on, yet no expected line tells of a deletion session: a
            // failed load must not go on to delete letters.
            b.recDelFile = true;
            b.sendSMTP = u"localhost"_s;
            b.sendPort = port;
            b.sendTLS = true;
            b.sendAuth = true;
            b.sendLogin = u"sender"_s;
            b.sendPsw = password;
            b.sendEmail = u"central@example.test"_s;
            b.sendHeader = u"A011.zip"_s;
            b.recFTPHost = b.sendFTPHost = u"127.0.0.1"_s;
            b.recFTPPassive = b.sendFTPPassive = false; // the fault server knows active mode only
            b.recFTPPort = b.sendFTPPort = port;
            b.recFtpLogin = b.sendFTPLogin = u"ftpuser"_s;
            b.recFTPPsw = b.sendFTPPsw = password;
            b.recFTPFile = u"/out/A010.zip"_s;
            b.sendFTPFile = u"/in/A011.zip"_s;
        });
        const QString cp = s.a01.folder() + u"/CP"_s;
        // Written before the job, so that there is an earlier archive to lose.
        JobFixture::writeFile(s.a01.incomingArchive(), kGoodArchive);

        s.run(load ? u"load"_s : u"unload"_s, s.a01Id);
        QStringList expected { plain(load ? u"Вход в процесс загрузки"_s : u"Вход в процесс выгрузки"_s) };
        // An unload first creates the infobase and starts 1С, so two more lines come before those
        // of the transport.
        if (!load)
            expected << plain(u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s)
                     << plain(u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s);
        for (const QString& text : lines)
            expected << QString(text).replace(u"%p"_s, port);
        expected << plain(load ? u"Выход с процесса загрузки"_s : u"Выход с процесса выгрузки"_s);
        // The whole list is compared, so an additional, missing or misplaced line fails the row.
        QCOMPARE(f.lines(), expected);

        QCOMPARE(readAll(s.a01.incomingArchive()), kGoodArchive);
        // Hidden files are listed too, so a partly received file left under a dotted name would
        // also fail the row.
        QCOMPARE(QDir(cp).entryList(QDir::Files | QDir::Hidden), QStringList { u"A010.zip"_s });
        QVERIFY(f.host->listsEmpty());
        QString offending;
        QVERIFY2(freeOfSecrets(f.lines(), { kPassword, password }, &offending), qPrintable(offending));
        // Finding no password in the lines proves little unless the server had it to repeat, so
        // the commands it heard are checked as well.
        if (fault == u"echo"_s) {
            // The password did reach the server, which repeated it.
            bool sent = false;
            for (const QString& heard : peer.heard())
                sent = sent || heard.contains(kPassword)
                    || heard.contains(QString::fromLatin1(kPassword.toUtf8().toBase64()));
            QVERIFY(sent);
        }
    }

    // With several codes a letter that cannot be read is passed over, but a session that broke while
    // the box was scanned would fail every letter left: the job ends at the first.
    void brokenSessionEndsTheScan()
    {
        JobFixture f;
        ExchangeStand s(f);
        DovecotServer maker;
        QTemporaryDir dir;
        const QDateTime date = QDateTime::fromSecsSinceEpoch(f.clock->now().toSecsSinceEpoch() - 600);
        QVERIFY(maker.addLetters(
            { letter(u"A011.zip"_s, date, { attachment(u"A011.zip"_s, markerFile(dir, u"A011.zip"_s)) }) }));
        // The letters are to number three and the stall comes at "top", the POP3 command that
        // reads the head of a letter. Letters are thus left over when the session breaks.
        BrokenTransferServer server(u"pop3"_s, u"stall"_s, maildirFiles(maker.maildir()).value(0),
            { u"--count"_s, u"3"_s, u"--at"_s, u"top"_s });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        updateBase(s.centralId, [&](BaseRecord& b) {
            b.recMailFTP = 1;
            b.recPOP = u"127.0.0.1"_s;
            b.recPort = QString::number(server.port());
            b.recLogin = u"central"_s;
            b.recPsw = kPassword;
        });
        s.run(u"load"_s, s.centralId);
        const QString name = u"ЦБ"_s;
        // One line about the silence is expected. A job that went on to the remaining letters
        // would add more before the closing error.
        QCOMPARE(f.lines(),
            (QStringList { line(name, u"Вход в процесс загрузки"_s),
                mail(name, u"Подключились к почтовому серверу!"_s),
                u'!'
                    + line(name, u"Сервер 127.0.0.1:%1 не отвечает 1 с, сеанс прерван."_s.arg(server.port())),
                mail(name, u"Ошибка! При поиске нужного письма."_s, true),
                line(name, u"Выход с процесса загрузки"_s) }));
        QVERIFY(f.host->listsEmpty());
    }
};

QTEST_MAIN(TestTransportFaults)
#include "TestTransportFaults.moc"
