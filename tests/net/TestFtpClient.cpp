/*
 * Runs FtpClient against local FTP servers and checks both what the caller gets back and what the
 * server heard. Most tests go the same way: start a server, build Settings from it, connect,
 * transfer, then compare files on disk and the server's command log with exact expectations.
 * FaultServer supplies replies and breakdowns on demand, while a relay and a real proxy stand
 * between client and server for the proxy logins. Errors reach the tests as Failure exceptions,
 * whose Russian text is matched by fragment, so rewording a message in the client breaks rows
 * here.
 */
#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "tests/support/FaultServer.h"
#include "tests/support/FtpProxyRelay.h"
#include "tests/support/FtpProxyServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/TestBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The values are milliseconds: faultsKeepTheGoodFile passes 500 as the second one and expects "не
// отвечает 0.5 с" in the error text.
const NetTimeouts kShort { 2000, 500 };
// The real servers can be slow to answer on a loaded machine; only the fault servers' stalls need
// the short waits.
const NetTimeouts kPatient { 10000, 10000 };

// Leaves the transfer mode, encryption and proxy fields at their defaults. The tests rely on that:
// the log in listsDownloadsUploadsAndDeletes shows PORT before each transfer and no AUTH, so the
// defaults mean active mode in clear. Proxy tests take this result and fill in the proxy fields on
// top.
FtpClient::Settings direct(const TestFtpServer& server)
{
    FtpClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.user = server.user();
    settings.password = server.password();
    return settings;
}

// The user and password are fixed here, not asked of the server as in direct(). Only host and port
// have to be right for the client to reach the fault.
FtpClient::Settings at(const FaultServer& server)
{
    FtpClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.user = QStringLiteral("ftpuser");
    settings.password = QStringLiteral("ftppw");
    return settings;
}

} // namespace

// QTest runs each private slot as a test and calls a slot named with the suffix _data first to get
// the rows for its namesake. The QVERIFY, QCOMPARE and QFAIL macros return from the slot on
// failure, so a QFAIL inside a try block does not end up in the catch below it.
class TestFtpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One session goes through every operation, and the command log at the end proves that nothing
    // extra was sent. The order matters: the archive is downloaded before it is deleted, and the
    // second deletion needs the first to have worked.
    void listsDownloadsUploadsAndDeletes()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // 3 MiB plus 17 bytes, 3145745 in all, is no multiple of a power-of-two block, so the last
        // read is a short one and a lost tail would show in the comparison.
        const QByteArray remote = TestBytes::pattern(3 * 1024 * 1024 + 17, 1);
        TestBytes::write(server.home() + QStringLiteral("/PC/A011.zip"), remote);
        TestBytes::write(server.home() + QStringLiteral("/CP/A010.zip"), "old archive");
        QTemporaryDir dir;
        // The download target already exists with other content, so the test also covers replacing
        // a file. The old A010.zip on the server does the same for the upload.
        const QString local
            = TestBytes::write(dir.filePath(QStringLiteral("A011.zip")), "the archive from before");
        const QByteArray upload = TestBytes::pattern(2 * 1024 * 1024 + 5, 2);
        const QString outgoing = TestBytes::write(dir.filePath(QStringLiteral("A010.zip")), upload);

        FtpClient client(kPatient);
        client.connectToHost(direct(server));
        QVERIFY(client.isConnected());
        const QStringList listing = client.list(QStringLiteral("/PC/A011.zip"));
        QCOMPARE(listing.size(), 1);
        QVERIFY2(listing.first().endsWith(QStringLiteral("A011.zip")), qPrintable(listing.first()));
        // A missing file gives an empty list, not an exception, and so does a missing folder on
        // the next line. Callers can ask whether a file is there without catching anything.
        QCOMPARE(client.list(QStringLiteral("/PC/A021.zip")), QStringList());
        QCOMPARE(client.list(QStringLiteral("/nowhere/A011.zip")), QStringList());
        client.download(QStringLiteral("/PC/A011.zip"), local);
        QCOMPARE(TestBytes::read(local), remote);
        client.upload(outgoing, QStringLiteral("/CP/A010.zip"));
        QCOMPARE(TestBytes::read(server.home() + QStringLiteral("/CP/A010.zip")), upload);
        client.remove(QStringLiteral("/PC/A011.zip"));
        QVERIFY(!QFile::exists(server.home() + QStringLiteral("/PC/A011.zip")));
        // Deletion differs from listing: a missing file is an error here, and the text must name
        // the full remote path.
        try {
            client.remove(QStringLiteral("/PC/A011.zip"));
            QFAIL("deleting a missing file succeeded");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("не удалил файл /PC/A011.zip")),
                qPrintable(failure.text()));
        }
        // A refused DELE costs only that command; the control connection stays usable, and quit()
        // can still end it in order.
        QVERIFY(client.isConnected());
        client.quit();
        QVERIFY(!client.isConnected());
        // Hidden files are counted too, so a temporary file left behind by the download would make
        // three. The two expected are the downloaded A011.zip and the A010.zip that was sent.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        const QStringList commands = server.commands();
        QCOMPARE(commands.mid(0, 4),
            (QStringList { QStringLiteral("USER ftpuser"), QStringLiteral("PASS ftppw"),
                QStringLiteral("TYPE I"), QStringLiteral("SYST") }));
        // The first four commands are the login checked above. From the rest only the first word
        // is kept, because the argument of PORT changes with the local port of every run.
        QStringList verbs;
        for (const QString& command : commands.mid(4))
            verbs.append(command.section(QLatin1Char(' '), 0, 0));
        // Three listings, one download and one upload make five PORT commands, each right before
        // its transfer. The two DELE need no data connection and so have no PORT.
        QCOMPARE(verbs,
            (QStringList { QStringLiteral("PORT"), QStringLiteral("LIST"), QStringLiteral("PORT"),
                QStringLiteral("LIST"), QStringLiteral("PORT"), QStringLiteral("LIST"),
                QStringLiteral("PORT"), QStringLiteral("RETR"), QStringLiteral("PORT"),
                QStringLiteral("STOR"), QStringLiteral("DELE"), QStringLiteral("DELE"),
                QStringLiteral("QUIT") }));
        QVERIFY(commands.contains(QStringLiteral("RETR /PC/A011.zip")));
        QVERIFY(commands.contains(QStringLiteral("STOR /CP/A010.zip")));
    }

    // proftpd answers a listing of what is not there with 150 and then 450.
    void missingFileOnProftpd()
    {
        // The two absent listings come first on purpose: the listing and the download after them
        // show that the late 450 leaves no stale reply behind to be taken for the answer to the
        // next command.
        ProftpdServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray content = TestBytes::pattern(300000, 5);
        server.putFile(QStringLiteral("out/A010.zip"), content);
        FtpClient client(kPatient);
        client.connectToHost(direct(server));
        QCOMPARE(client.list(QStringLiteral("/out/A020.zip")), QStringList());
        QCOMPARE(client.list(QStringLiteral("/nowhere/A010.zip")), QStringList());
        const QStringList listing = client.list(QStringLiteral("/out/A010.zip"));
        QCOMPARE(listing.size(), 1);
        QVERIFY2(listing.first().endsWith(QStringLiteral("A010.zip")), qPrintable(listing.first()));
        QTemporaryDir dir;
        client.download(QStringLiteral("/out/A010.zip"), dir.filePath(QStringLiteral("A010.zip")));
        QCOMPARE(TestBytes::read(dir.filePath(QStringLiteral("A010.zip"))), content);
        QVERIFY(client.isConnected());
        client.quit();
        // The path goes to the server as the argument of LIST itself, with no change of folder
        // before it.
        QVERIFY(server.commands().contains(QStringLiteral("LIST /out/A020.zip")));
    }

    void listingReplies_data()
    {
        // The value picks the behaviour of FaultServer by name, so the strings in the rows must
        // match the ones that server knows.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // empty: the file is taken for absent
        QTest::newRow("550 at once") << QStringLiteral("gone") << QString();
        QTest::newRow("150, no data connection, 450") << QStringLiteral("gone-late") << QString();
        // 451 comes at the same point as the 450 of the row before, yet it must raise an error:
        // the code of the final reply decides, not the fact that the listing broke off.
        QTest::newRow("150, then 451")
            << QStringLiteral("list-error") << QStringLiteral("прервал передачу (LIST): 451");
        QTest::newRow("425 at once") << QStringLiteral("list-refused")
                                     << QStringLiteral("отклонил команду LIST: 425");
    }

    // "No such file" in either form means absent; every other refusal stays an error.
    void listingReplies()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        FaultServer server({ QStringLiteral("ftp"), fault, {}, {}, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const FtpClient::Settings settings = at(server);
        FtpClient client(kPatient);
        client.connectToHost(settings);
        // Both outcomes are checked against the same column. A normal return is right only when
        // error is empty, and then the list must be empty too; an exception is right only when
        // error holds text, and its message must contain that text.
        try {
            const QStringList listing = client.list(QStringLiteral("/out/A010.zip"));
            QVERIFY2(error.isEmpty(), "a failed listing was taken for an absent file");
            QCOMPARE(listing, QStringList());
        } catch (const Failure& failure) {
            QVERIFY2(!error.isEmpty(), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(error), qPrintable(failure.text()));
        }
        if (error.isEmpty()) {
            // The session goes on after an absent file.
            QCOMPARE(client.list(QStringLiteral("/out/A020.zip")), QStringList());
            QVERIFY(client.isConnected());
        }
    }

    // The client is created, used and destroyed on the worker thread. QThread::create runs the
    // function without starting an event loop there, so the client's calls have to complete by
    // themselves.
    void worksOnAJobThread()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray content = TestBytes::pattern(1024 * 1024, 4);
        TestBytes::write(server.home() + QStringLiteral("/A011.zip"), content);
        QTemporaryDir dir;
        // Written on the worker and read on the test thread only after wait() has returned true,
        // so no lock is needed. The test macros stay out of the lambda; this string carries the
        // result instead.
        QString error;
        std::unique_ptr<QThread> job(QThread::create([&] {
            // An exception must not leave the thread function, as that would end the whole test
            // program.
            try {
                FtpClient client(kPatient);
                client.connectToHost(direct(server));
                client.download(QStringLiteral("/A011.zip"), dir.filePath(QStringLiteral("A011.zip")));
                client.upload(dir.filePath(QStringLiteral("A011.zip")), QStringLiteral("/A010.zip"));
            } catch (const Failure& failure) {
                error = failure.text();
            }
        }));
        job->start();
        // Half a minute is the limit for the whole job. The bytes make a round trip, down as
        // A011.zip and up again as A010.zip, so the comparison below covers both directions.
        QVERIFY(job->wait(30000));
        QCOMPARE(error, QString());
        QCOMPARE(TestBytes::read(server.home() + QStringLiteral("/A010.zip")), content);
    }

    // Each row gives the exact login a proxy kind needs, with %site% standing for the host and
    // port that are known only once the server runs. The numbers 1 to 5 go through
    // ftpProxyKindFromValue, so the rows also fix which value means which kind.
    void proxyLogins_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<QStringList>("expected");
        const QString user = QStringLiteral("USER ftpuser");
        const QString pass = QStringLiteral("PASS ftppw");
        QTest::newRow("UserSite, proxy login")
            << 1 << QStringLiteral("pxuser") << QStringLiteral("pxpw")
            << (QStringList { QStringLiteral("USER pxuser"), QStringLiteral("PASS pxpw"),
                   QStringLiteral("USER ftpuser@%site%"), pass });
        // With an empty proxy password no PASS follows the proxy's user name; the next command is
        // already the login at the site.
        QTest::newRow("UserSite, proxy user without password")
            << 1 << QStringLiteral("pxuser") << QString()
            << (QStringList { QStringLiteral("USER pxuser"), QStringLiteral("USER ftpuser@%site%"), pass });
        QTest::newRow("UserSite, no proxy login")
            << 1 << QString() << QString() << (QStringList { QStringLiteral("USER ftpuser@%site%"), pass });
        QTest::newRow("Site, proxy login")
            << 2 << QStringLiteral("pxuser") << QStringLiteral("pxpw")
            << (QStringList { QStringLiteral("USER pxuser"), QStringLiteral("PASS pxpw"),
                   QStringLiteral("SITE %site%"), user, pass });
        QTest::newRow("Site, no proxy login")
            << 2 << QString() << QString() << (QStringList { QStringLiteral("SITE %site%"), user, pass });
        QTest::newRow("Open, proxy login")
            << 3 << QStringLiteral("pxuser") << QStringLiteral("pxpw")
            << (QStringList { QStringLiteral("USER pxuser"), QStringLiteral("PASS pxpw"),
                   QStringLiteral("OPEN %site%"), user, pass });
        QTest::newRow("Open, no proxy login")
            << 3 << QString() << QString() << (QStringList { QStringLiteral("OPEN %site%"), user, pass });
        // UserPass packs both logins into one pair of commands: FTP user, proxy user and site
        // joined by @ in USER, FTP password and proxy password in PASS. Without a proxy password,
        // as in the next row, PASS carries the FTP password alone and no trailing @.
        QTest::newRow("UserPass, proxy password")
            << 4 << QStringLiteral("pxuser") << QStringLiteral("pxpw")
            << (QStringList {
                   QStringLiteral("USER ftpuser@pxuser@%site%"), QStringLiteral("PASS ftppw@pxpw") });
        QTest::newRow("UserPass, no proxy password")
            << 4 << QStringLiteral("pxuser") << QString()
            << (QStringList { QStringLiteral("USER ftpuser@pxuser@%site%"), pass });
        QTest::newRow("Transparent, proxy login")
            << 5 << QStringLiteral("pxuser") << QStringLiteral("pxpw")
            << (QStringList { QStringLiteral("USER pxuser"), QStringLiteral("PASS pxpw"), user, pass });
        // With no login of its own this kind adds nothing, and the commands are the same as in a
        // direct session.
        QTest::newRow("Transparent, no proxy login")
            << 5 << QString() << QString() << (QStringList { user, pass });
    }

    void proxyLogins()
    {
        QFETCH(int, kind);
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(QStringList, expected);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray content = TestBytes::pattern(500000, 3);
        TestBytes::write(server.home() + QStringLiteral("/A011.zip"), content);
        // The relay gets the same kind and proxy login as the client settings below. If the two
        // differ, the row tests a refused login instead of the sequence it lists.
        FtpProxyRelay relay(ftpProxyKindFromValue(kind), server.port(), proxyUser, proxyPassword);
        QVERIFY2(relay.start(), qPrintable(relay.errorText()));

        FtpClient::Settings settings = direct(server);
        settings.proxyKind = ftpProxyKindFromValue(kind);
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = relay.port();
        settings.proxyUser = proxyUser;
        settings.proxyPassword = proxyPassword;
        QTemporaryDir dir;
        FtpClient client(kPatient);
        client.connectToHost(settings);
        client.download(QStringLiteral("/A011.zip"), dir.filePath(QStringLiteral("A011.zip")));
        client.quit();
        QCOMPARE(TestBytes::read(dir.filePath(QStringLiteral("A011.zip"))), content);

        const QString site = QStringLiteral("127.0.0.1:%1").arg(server.port());
        for (QString& line : expected)
            line.replace(QStringLiteral("%site%"), site);
        expected << QStringLiteral("TYPE I") << QStringLiteral("SYST");
        QCOMPARE(relay.commands().mid(0, expected.size()), expected);
    }

    void debianProxy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("UserSite") << int(FtpProxyKind::UserSite);
        QTest::newRow("Transparent") << int(FtpProxyKind::Transparent);
    }

    // No proxy user or password is set, so the client sends only the site login in the form of the
    // row's kind. The file goes down and up again under another name, which takes data connections
    // in both directions through the proxy.
    void debianProxy()
    {
        QFETCH(int, kind);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        TestBytes::write(server.home() + QStringLiteral("/A011.zip"), "through the proxy");
        FtpProxyServer proxy(server.port());
        QVERIFY2(proxy.start(), qPrintable(proxy.errorText()));
        FtpClient::Settings settings = direct(server);
        settings.proxyKind = ftpProxyKindFromValue(kind);
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = proxy.port();
        QTemporaryDir dir;
        FtpClient client(kPatient);
        client.connectToHost(settings);
        QCOMPARE(client.list(QStringLiteral("/A011.zip")).size(), 1);
        client.download(QStringLiteral("/A011.zip"), dir.filePath(QStringLiteral("A011.zip")));
        client.upload(dir.filePath(QStringLiteral("A011.zip")), QStringLiteral("/copy.zip"));
        client.quit();
        QCOMPARE(
            TestBytes::read(server.home() + QStringLiteral("/copy.zip")), QByteArray("through the proxy"));
        // The server sees a plain user name for both kinds: with UserSite the proxy has taken the
        // @site part off before passing the login on.
        QCOMPARE(server.commands().mid(0, 2),
            (QStringList { QStringLiteral("USER ftpuser"), QStringLiteral("PASS ftppw") }));
    }

    // proxyHost stays empty here while the kind is set. The client then connects to the FTP host
    // itself but still writes the login in the form of the kind, which an ordinary FTP server
    // refuses.
    void proxyKindWithoutProxyHostLogsInAtTheFtpHost()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        FtpClient::Settings settings = direct(server);
        settings.proxyKind = FtpProxyKind::UserPass;
        settings.proxyUser = QStringLiteral("pxuser");
        settings.proxyPassword = QStringLiteral("pxpw");
        FtpClient client(kPatient);
        try {
            client.connectToHost(settings);
            QFAIL("the FTP server took a proxy login");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("отказал во входе")), qPrintable(failure.text()));
            // Both passwords went out joined in one PASS, so the error text is searched for each
            // of them.
            QVERIFY2(!failure.text().contains(QStringLiteral("ftppw"))
                    && !failure.text().contains(QStringLiteral("pxpw")),
                qPrintable(failure.text()));
        }
        // The whole log is compared: after the refusal the client says QUIT and sends neither TYPE
        // nor SYST.
        QCOMPARE(server.commands(),
            (QStringList { QStringLiteral("USER ftpuser@pxuser@127.0.0.1:%1").arg(server.port()),
                QStringLiteral("PASS ftppw@pxpw"), QStringLiteral("QUIT") }));
    }

    // Two halves: first a server that lets the user in by name alone, then two servers that refuse
    // the password. The settings are shared, so the password set at the start is the wrong one in
    // the loop as well.
    void passwordGoesOnlyAfter331AndNeverIntoErrors()
    {
        FaultServer nopass({ QStringLiteral("ftp"), QStringLiteral("nopass"), {}, {}, {} });
        QVERIFY2(nopass.start(), qPrintable(nopass.errorText()));
        FtpClient::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = nopass.port();
        settings.user = QStringLiteral("anonymous");
        settings.password = QStringLiteral("S3cret-Пароль");
        FtpClient client(kShort);
        client.connectToHost(settings);
        QVERIFY(client.isConnected());
        client.quit();
        // No PASS in the log, although the settings hold a password: the client sends it only when
        // the server asks.
        QCOMPARE(nopass.commands(),
            (QStringList { QStringLiteral("USER anonymous"), QStringLiteral("TYPE I"), QStringLiteral("SYST"),
                QStringLiteral("QUIT") }));

        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        FaultServer echo({ QStringLiteral("ftp"), QStringLiteral("echo"), {}, {}, {} });
        QVERIFY2(echo.start(), qPrintable(echo.errorText()));
        // An ordinary server and the echo fault must both lead to the same 530 text. The port and
        // user change per pass; the password stays.
        for (const quint16 port : { server.port(), echo.port() }) {
            settings.port = port;
            settings.user = server.user();
            FtpClient refused(kPatient);
            try {
                refused.connectToHost(settings);
                QFAIL("a wrong password was accepted");
            } catch (const Failure& failure) {
                QVERIFY2(failure.text().contains(QStringLiteral("отказал во входе: 530")),
                    qPrintable(failure.text()));
                // The password has a Latin and a Cyrillic part, searched for separately, so a leak
                // shows even if the other part was garbled by an encoding.
                QVERIFY2(!failure.text().contains(QStringLiteral("S3cret")), qPrintable(failure.text()));
                QVERIFY2(!failure.text().contains(QStringLiteral("Пароль")), qPrintable(failure.text()));
            }
        }
        // Proves that the password did reach the echo server whole, Cyrillic letters included.
        // Without this, its absence from the error text would say little.
        QVERIFY(echo.commands().contains(QStringLiteral("PASS S3cret-Пароль")));
    }

    // The operation column says how far the session gets before the fault must show. For "login"
    // it is connectToHost itself; the other values need a login that works and fail in the
    // transfer.
    void faultsKeepTheGoodFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::newRow("accepts and never answers")
            << QStringLiteral("silent") << QStringLiteral("login") << QStringLiteral("не отвечает 0.5 с");
        QTest::newRow("answers garbage")
            << QStringLiteral("garbage") << QStringLiteral("login") << QStringLiteral("непонятный ответ");
        QTest::newRow("endless line")
            << QStringLiteral("flood") << QStringLiteral("login") << QStringLiteral("строка длиннее");
        QTest::newRow("drops the line in a download")
            << QStringLiteral("drop") << QStringLiteral("download") << QStringLiteral("разорвал соединение");
        QTest::newRow("stops in a download")
            << QStringLiteral("stall") << QStringLiteral("download") << QStringLiteral("не отвечает 0.5 с");
        QTest::newRow("aborts a download") << QStringLiteral("abort") << QStringLiteral("download")
                                           << QStringLiteral("прервал передачу (RETR): 426");
        QTest::newRow("data from a foreign address") << QStringLiteral(
            "foreign") << QStringLiteral("download") << QStringLiteral("чужого адреса 127.0.0.2");
        QTest::newRow("listing from a foreign address") << QStringLiteral("foreign") << QStringLiteral("list")
                                                        << QStringLiteral("чужого адреса 127.0.0.2");
        QTest::newRow("drops the line in an upload")
            << QStringLiteral("drop") << QStringLiteral("upload") << QStringLiteral("разорвал соединение");
    }

    void faultsKeepTheGoodFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, operation);
        QFETCH(QString, text);
        FaultServer server({ QStringLiteral("ftp"), fault, {}, {}, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTemporaryDir dir;
        const QString local = TestBytes::write(dir.filePath(QStringLiteral("A011.zip")), "the good archive");
        // Written for every row, although only the upload sends it. The file count at the end
        // therefore is two in each row.
        const QString big = TestBytes::write(
            dir.filePath(QStringLiteral("big.zip")), TestBytes::pattern(8 * 1024 * 1024, 9));
        const FtpClient::Settings settings = at(server);
        // The second value must stay 500, since the rows for a silent and a stalled server look
        // for "0.5 с" in the message.
        FtpClient client({ 1000, 500 });
        QElapsedTimer timer;
        // Started after the server is up and the files are written, so only the client's own time
        // counts.
        timer.start();
        // A "login" row matches none of the branches: connectToHost has to throw, or the row
        // reaches QFAIL.
        try {
            client.connectToHost(settings);
            if (operation == QStringLiteral("download"))
                client.download(QStringLiteral("/A011.zip"), local);
            else if (operation == QStringLiteral("list"))
                client.list(QStringLiteral("/A011.zip"));
            else if (operation == QStringLiteral("upload"))
                client.upload(big, QStringLiteral("/A010.zip"));
            QFAIL("the fault went unnoticed");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(text), qPrintable(failure.text()));
        }
        // Well above the waits of 1 s and 0.5 s, so a slow machine passes, but a client that hangs
        // or keeps starting its wait anew does not.
        QVERIFY2(timer.elapsed() < 6000, "the client waited past its time-out");
        // A download that breaks off must leave the earlier file as it was, and the count below
        // shows that no partial file stays beside it.
        QCOMPARE(TestBytes::read(local), QByteArray("the good archive"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a .cpp file, which is why the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "TestFtpClient.moc"
