#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "platform/NetTimeouts.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FaultServer.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kA01 = u"Филиал A01"_s;
// Not a real archive, just bytes to recognise: a failed load must leave them exactly as they are.
const QByteArray kGoodArchive = "the archive of the last exchange";

QString plain(const QString& message)
{
    return line(kA01, message);
}

// The leading exclamation mark is how f.lines() shows a line recorded as an error.
QString failure(const QString& message)
{
    return u'!' + line(kA01, message);
}

} // namespace

// Servers that try to hold a job for ever or to make it write without bounds: each load ends with the
// step's lines, keeps the archive that was there and leaves no partial file.
class TestHostileServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The 1000 ms is the "1 с" quoted in the
    // expected slow line, so the two have to change together.
    void initTestCase()
    {
        // Silence and slowness are both judged over one second here.
        NetTimeouts::setDefaults({ 2000, 1000 });
    }

    void loadEnds_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines"); // after the job's first line; %p is the server's port

        // arg() fills in only numbered places such as %1, so %p passes through it and is replaced
        // once the port is known.
        const QString server = u"127.0.0.1:%p"_s;
        const QString connected = mail(kA01, u"Подключились к почтовому серверу!"_s);
        const QString slow
            = u"Сервер %1 передаёт данные медленнее 100 байт/с в течение 1 с, сеанс прерван."_s.arg(server);
        const QString tooLong
            = u"Сервер %1 прислал непонятный ответ: строка длиннее 65536 байт."_s.arg(server);
        const QString mailSession = u"Ошибка! При работе с почтовым сервером."_s;
        QTest::newRow("mail: STAT trickled")
            << u"pop3"_s << u"trickle"_s
            << QStringList { connected, failure(slow), mail(kA01, mailSession, true) };
        // The count is refused before any letter is looked at: 2147483647 is far above the limit
        // of 100000.
        QTest::newRow("mail: a box of 2^31-1 letters")
            << u"pop3"_s << u"huge-count"_s
            << QStringList { connected,
                   failure(u"Почтовый ящик на сервере %1 сообщает о 2147483647 письмах, больше допустимых "
                           u"100000 (MailMaxLetters); письма не просматриваются."_s.arg(server)),
                   mail(kA01, mailSession, true) };
        QTest::newRow("mail: a letter of 4 GiB that drops")
            << u"pop3"_s << u"huge-letter"_s
            << QStringList { connected,
                   failure(u"Сервер %1 разорвал соединение при передаче письма 1."_s.arg(server)),
                   mail(kA01, u"Ошибка! Письмо не доставленно."_s, true) };
        // The greeting never completes, so there is no connected line; the reader gives up once
        // the line passes 65536 bytes.
        QTest::newRow("mail: an endless greeting")
            << u"pop3"_s << u"endless"_s
            << QStringList { failure(tooLong),
                   mail(kA01, u"Ошибка! Невозможно подключились к почтовому серверу."_s, true) };
        // In the FTP rows the reason is a plain line, while the mail rows record it as an error;
        // the closing line is an error in both.
        QTest::newRow("ftp: download trickled")
            << u"ftp"_s << u"trickle"_s
            << QStringList { plain(slow), ftp(kA01, u"Ошибка! Невозможно загрузить файл с FTP"_s, true) };
        QTest::newRow("ftp: an endless greeting")
            << u"ftp"_s << u"endless"_s
            << QStringList { plain(tooLong), ftp(kA01, u"Ошибка! Проблемы при работе с FTP..."_s, true) };
    }

    void loadEnds()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        JobFixture f;
        ExchangeStand s(f);

        // The header a hostile POP3 server shows for its letter.
        DovecotServer maker;
        QTemporaryDir dir;
        const QDateTime date = QDateTime::fromSecsSinceEpoch(f.clock->now().toSecsSinceEpoch() - 600);
        QVERIFY(maker.addLetters(
            { letter(u"A010.zip"_s, date, { attachment(u"A010.zip"_s, markerFile(dir, u"A010.zip"_s)) }) }));
        FaultServer::Options options;
        options.protocol = protocol;
        options.fault = fault;
        options.letterFile = maildirFiles(maker.maildir()).value(0);
        FaultServer server(options);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QString port = QString::number(server.port());

        updateBase(s.a01Id, [&](BaseRecord& b) {
            b.recMailFTP = protocol == u"pop3"_s ? 1 : 2;
            b.recPOP = u"127.0.0.1"_s;
            b.recPort = port;
            b.recLogin = u"tester"_s;
            b.recPsw = u"secret"_s;
            b.recHeader = u"A010.zip"_s;
            b.recDelFile = true;
            b.recFTPHost = u"127.0.0.1"_s;
            b.recFTPPassive = false; // the fault server knows active mode only
            b.recFTPPort = port;
            b.recFtpLogin = u"ftpuser"_s;
            b.recFTPPsw = u"secret"_s;
            b.recFTPFile = u"/out/A010.zip"_s;
        });
        JobFixture::writeFile(s.a01.incomingArchive(), kGoodArchive);
        const QString cp = QFileInfo(s.a01.incomingArchive()).absolutePath();
        const QStringList before = QDir(cp).entryList(QDir::Files | QDir::Hidden);

        s.run(u"load"_s, s.a01Id);
        QStringList expected { plain(u"Вход в процесс загрузки"_s) };
        for (const QString& text : lines)
            expected << QString(text).replace(u"%p"_s, port);
        expected << plain(u"Выход с процесса загрузки"_s);
        QCOMPARE(f.lines(), expected);
        QCOMPARE(readAll(s.a01.incomingArchive()), kGoodArchive);
        QCOMPARE(QDir(cp).entryList(QDir::Files | QDir::Hidden), before);
        // The letter cut off lay in the scratch folder, and is gone with the job.
        QVERIFY(QDir(f.file(u"TempFiles"_s)).entryList({ u"*.eml"_s }, QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(f.host->listsEmpty());
    }

    // The speed is judged per command: a server that takes 0.6 s for every one of its short answers
    // (two for a transfer) is slow, not hostile, and the session of several times the 2 s goes through.
    void slowAnswersAreNoTrickle()
    {
        FaultServer::Options options;
        options.protocol = u"ftp"_s;
        options.fault = u"slow"_s;
        options.pause = 0.6;
        FaultServer server(options);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // Has its own limits, so the one-second default set above does not apply. Two answers of
        // 0.6 s make 1.2 s for a transfer, which is over one second but within the 2 s given here.
        FtpClient client(NetTimeouts { 2000, 2000 });
        FtpClient::Settings settings;
        settings.host = u"127.0.0.1"_s;
        settings.port = server.port();
        settings.user = u"ftpuser"_s;
        settings.password = u"secret"_s;
        // A Failure is turned into a test failure that shows its text, instead of leaving the test
        // function as an exception.
        try {
            client.connectToHost(settings);
            QVERIFY(!client.list(u"/out"_s).isEmpty());
        } catch (const Failure& failure) {
            QFAIL(qPrintable(failure.text()));
        }
        // The session must also survive the listing, not merely deliver it.
        QVERIFY(client.isConnected());
    }
};

QTEST_MAIN(TestHostileServers)
#include "TestHostileServers.moc"
