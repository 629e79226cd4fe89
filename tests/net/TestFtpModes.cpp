/*
 * Drives FtpClient through passive and active transfers, in clear and under TLS, and reads the
 * servers' logs to prove what was and was not sent. Data tables choose a server by name, a mode
 * and a form of encryption; the slots turn these into a running server and Settings, then compare
 * results, error texts and logs. Sessions that cannot be protected must end in LoginRefused before
 * the user name goes out in clear. The TLS tests depend on the test CA being trusted first, which
 * the set-up slot does once for the whole run. The last tests put a relay or a real proxy in
 * between.
 */
#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "platform/LoginRefused.h"
#include "tests/support/FtpProxyRelay.h"
#include "tests/support/FtpProxyServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestBytes.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFtpServers.h"
#include "tests/support/VsftpdServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Passive mode and FTPS against the FTP servers sites run, and what a protected session refuses.

namespace {

// Ten seconds for both waits. No test here expects a time-out, so a larger value would slow down
// only failures.
const NetTimeouts kPatient { 10000, 10000 };

using Tls = VsftpdServer::Tls;

// The name selects both the program and its configuration, so the strings in the tables must match
// what TestFtpServers::make knows. The caller owns the server and must keep it alive until its log
// and files have been read.
std::unique_ptr<TestFtpServer> makeServer(const QString& name, const TestCertificates::Pair& certificate = {})
{
    return TestFtpServers::make(name, QStringLiteral("ftpuser"), QStringLiteral("ftppw"), certificate);
}

// Host comes from the server and is not fixed, because one of them listens on ::1. Mode and
// encryption are set every time, so no test here hangs on the defaults; the proxy fields stay
// empty for the proxy tests to fill.
FtpClient::Settings settingsFor(const TestFtpServer& server, bool passive, FtpEncryption encryption)
{
    FtpClient::Settings settings;
    settings.host = server.host();
    settings.port = server.port();
    settings.user = server.user();
    settings.password = server.password();
    settings.passive = passive;
    settings.encryption = encryption;
    return settings;
}

// "EPSV" and "epsv 1" both give "EPSV": the argument is cut off and the case evened out, so the
// counts do not depend on how a log writes a command.
QStringList verbs(const QStringList& commands)
{
    QStringList result;
    for (const QString& command : commands)
        result.append(command.section(QLatin1Char(' '), 0, 0).toUpper());
    return result;
}

// The whole command (with its argument) for the commands that set up a session.
QStringList sessionCommands(const QStringList& commands)
{
    QStringList result;
    for (const QString& command : commands) {
        // Only the copy used for the look-up is upper-cased; the command is returned as logged.
        // From AUTH TLS, USER ftpuser, SYST, EPSV this keeps the first two. Dropping SYST and the
        // transfer commands is what lets the expected lists end with TYPE I.
        const QString verb = command.section(QLatin1Char(' '), 0, 0).toUpper();
        if (QStringList { QStringLiteral("AUTH"), QStringLiteral("USER"), QStringLiteral("PASS"),
                QStringLiteral("PBSZ"), QStringLiteral("PROT"), QStringLiteral("TYPE") }
                .contains(verb))
            result.append(command);
    }
    return result;
}

} // namespace

// Encryption travels through the tables as int and is cast back in the slots, which spares
// registering the enum as a metatype for QTest.
class TestFtpModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this slot once before the others and skips them all if it fails. Without the
    // trusted CA every TLS row that should succeed would end as an unknown issuer.
    void initTestCase()
    {
        QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().errorText()));
    }

    void transfers_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QString>("announce"); // the command before each transfer; empty: no log
        QTest::addColumn<QStringList>("session"); // what the log shows of the login, in order

        // The password is written here the way vsftpd's log shows it, masked. The proftpd row has
        // its own mask and the pyftpdlib row the password itself, so each list fits only the
        // server it is used with.
        const QStringList clear { QStringLiteral("USER ftpuser"), QStringLiteral("PASS <password>"),
            QStringLiteral("TYPE I") };
        // PBSZ has to come before PROT, and PROT P before the first transfer, or the data would
        // travel in clear. AUTH TLS is left out, because only the rows that start in clear send it
        // and put it in front themselves.
        const QStringList protectedLogin { QStringLiteral("USER ftpuser"), QStringLiteral("PASS <password>"),
            QStringLiteral("PBSZ 0"), QStringLiteral("PROT P"), QStringLiteral("TYPE I") };
        const int none = int(FtpEncryption::None);
        const int authTls = int(FtpEncryption::AuthTls);
        const int tls = int(FtpEncryption::Tls);
        QTest::newRow("vsftpd, TLS required, AUTH TLS, passive")
            << QStringLiteral("vsftpd, TLS required") << true << authTls << QStringLiteral("EPSV")
            << QStringList { QStringLiteral("AUTH TLS") } + protectedLogin;
        QTest::newRow("vsftpd, TLS required, AUTH TLS, active")
            << QStringLiteral("vsftpd, TLS required") << false << authTls << QStringLiteral("PORT")
            << QStringList { QStringLiteral("AUTH TLS") } + protectedLogin;
        // TLS is up before the first command here, so the log begins with USER and has no AUTH.
        QTest::newRow("vsftpd, TLS from the first byte, passive")
            << QStringLiteral("vsftpd, TLS from the first byte") << true << tls << QStringLiteral("EPSV")
            << protectedLogin;
        QTest::newRow("vsftpd, TLS from the first byte, active")
            << QStringLiteral("vsftpd, TLS from the first byte") << false << tls << QStringLiteral("PORT")
            << protectedLogin;
        QTest::newRow("vsftpd without active mode, passive")
            << QStringLiteral("vsftpd, passive only") << true << none << QStringLiteral("EPSV") << clear;
        QTest::newRow("vsftpd, active, in clear")
            << QStringLiteral("vsftpd") << false << none << QStringLiteral("PORT") << clear;
        // An IPv6 address does not fit the arguments of PORT or PASV, hence EPSV and EPRT in the
        // names. The empty announce column skips the log checks, and these two rows rest on the
        // transfers alone.
        QTest::newRow("pure-ftpd on ::1, passive: EPSV")
            << QStringLiteral("pure-ftpd on ::1") << true << none << QString() << QStringList();
        QTest::newRow("pure-ftpd on ::1, active: EPRT")
            << QStringLiteral("pure-ftpd on ::1") << false << none << QString() << QStringList();
        QTest::newRow("proftpd, passive")
            << QStringLiteral("proftpd") << true << none << QStringLiteral("EPSV")
            << QStringList { QStringLiteral("USER ftpuser"), QStringLiteral("PASS (hidden)"),
                   QStringLiteral("TYPE I") };
        // The PASV reply of this server names 127.0.0.2. The row expects the client to keep to the
        // address it already talks to and take only the port from the reply.
        QTest::newRow("pyftpdlib refusing EPSV: PASV, to the server's own address")
            << QStringLiteral("pyftpdlib without EPSV, PASV naming 127.0.0.2") << true << none
            << QStringLiteral("PASV")
            << QStringList { QStringLiteral("USER ftpuser"), QStringLiteral("PASS ftppw"),
                   QStringLiteral("TYPE I") };
    }

    // Listing, a listing of a missing file, download, upload and deletion, each data connection in
    // the mode of the row; with TLS the server requires every data connection to resume the control
    // connection's session.
    void transfers()
    {
        QFETCH(QString, server);
        QFETCH(bool, passive);
        QFETCH(int, encryption);
        QFETCH(QString, announce);
        QFETCH(QStringList, session);
        // Held until the end of the slot, because the files and the log are read after the client
        // has quit.
        const std::unique_ptr<TestFtpServer> ftp = makeServer(server);
        QVERIFY2(ftp->start(), qPrintable(ftp->errorText()));
        // The odd 11 bytes here and 7 in the upload make the last block a short one. The two files
        // differ in size as well, so a mix-up of directions cannot pass.
        const QByteArray remote = TestBytes::pattern(2 * 1024 * 1024 + 11, 21);
        ftp->putFile(QStringLiteral("out/A010.zip"), remote);
        ftp->makeFolder(QStringLiteral("in"));
        QTemporaryDir dir;
        const QByteArray upload = TestBytes::pattern(3 * 1024 * 1024 + 7, 22);
        const QString outgoing = TestBytes::write(dir.filePath(QStringLiteral("A011.zip")), upload);

        FtpClient client(kPatient);
        client.connectToHost(settingsFor(*ftp, passive, FtpEncryption(encryption)));
        QVERIFY(client.isConnected());
        // Here begin the four data connections that the log check counts: two listings, the
        // download and the upload. Add a transfer and that number has to change with it.
        QCOMPARE(client.list(QStringLiteral("/out/A010.zip")).size(), 1);
        QCOMPARE(client.list(QStringLiteral("/out/A020.zip")), QStringList());
        client.download(QStringLiteral("/out/A010.zip"), dir.filePath(QStringLiteral("A010.zip")));
        QCOMPARE(TestBytes::read(dir.filePath(QStringLiteral("A010.zip"))), remote);
        client.upload(outgoing, QStringLiteral("/in/A011.zip"));
        QCOMPARE(TestBytes::read(ftp->home() + QStringLiteral("/in/A011.zip")), upload);
        client.remove(QStringLiteral("/out/A010.zip"));
        QVERIFY(!QFile::exists(ftp->home() + QStringLiteral("/out/A010.zip")));
        // Checked after all the operations: neither the absent file nor the end of any data
        // connection may have closed the control connection.
        QVERIFY(client.isConnected());
        client.quit();

        if (announce.isEmpty())
            return;
        const QStringList commands = ftp->commands();
        // Compared as a whole and in order, so a USER ahead of AUTH TLS, or a PROT P that is
        // missing, fails the row.
        QCOMPARE(sessionCommands(commands), session);
        const QStringList used = verbs(commands);
        for (const QString& other : { QStringLiteral("PORT"), QStringLiteral("EPRT"), QStringLiteral("EPSV"),
                 QStringLiteral("PASV") }) {
            // In an EPSV row the log must hold four EPSV and no PORT, EPRT or PASV. The listing of
            // the missing file counts as well, as the mode command goes out before the server can
            // say that the file is absent. In the PASV row EPSV is let through here and counted
            // below.
            if (other == announce)
                QCOMPARE(used.count(other), 4);
            else if (!(announce == QStringLiteral("PASV") && other == QStringLiteral("EPSV")))
                QVERIFY2(!used.contains(other), qPrintable(used.join(QLatin1Char(' '))));
        }
        // A server that refuses EPSV is asked once; PASV serves the rest of the session.
        if (announce == QStringLiteral("PASV"))
            QCOMPARE(used.count(QStringLiteral("EPSV")), 1);
    }

    // The login succeeds, because the mode first matters when a data connection is due. The
    // refusal therefore comes from list(), and the error names PORT, not LIST.
    void activeModeRefused()
    {
        const std::unique_ptr<TestFtpServer> ftp = makeServer(QStringLiteral("vsftpd, passive only"));
        QVERIFY2(ftp->start(), qPrintable(ftp->errorText()));
        FtpClient client(kPatient);
        client.connectToHost(settingsFor(*ftp, false, FtpEncryption::None));
        try {
            // A 550 to PORT must not be mistaken for the 550 that means an absent file; an empty
            // list here would hide a server that cannot be used in this mode.
            client.list(QStringLiteral("/A010.zip"));
            QFAIL("a refused PORT went unnoticed");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("отклонил команду PORT: 550")),
                qPrintable(failure.text()));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("certificate"); // of the vsftpd with TLS
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("heard"); // all the server's log holds; empty: no log

        const int authTls = int(FtpEncryption::AuthTls);
        const int tls = int(FtpEncryption::Tls);
        // The certificate rows end inside the TLS handshake: AUTH TLS was accepted, the client
        // then rejects the certificate, and no further command reaches the log, not even QUIT.
        const QStringList authOnly { QStringLiteral("AUTH TLS") };
        // When AUTH TLS itself is refused, the connection is still a working one in clear, and the
        // client takes its leave with QUIT.
        const QStringList refused { QStringLiteral("AUTH TLS"), QStringLiteral("QUIT") };
        QTest::newRow("AUTH TLS refused")
            << QStringLiteral("vsftpd") << QString() << authTls
            << QStringLiteral("отказал в шифровании (AUTH TLS): 530 Please login with USER and PASS. — вход "
                              "без шифрования не выполняется.")
            << refused;
        // A different server answers with a different code, 500 where vsftpd says 530. Both must
        // end the session the same way.
        QTest::newRow("AUTH TLS refused by pyftpdlib")
            << QStringLiteral("pyftpdlib") << QString() << authTls
            << QStringLiteral("отказал в шифровании (AUTH TLS): 500") << refused;
        // The fragment stops at the colon because the port that follows differs from run to run.
        // No log is compared, but the search for USER and PASS below still runs over whatever was
        // heard.
        QTest::newRow("TLS from the first byte to a clear server")
            << QStringLiteral("pyftpdlib") << QString() << tls
            << QStringLiteral("Не удалось установить защищенное соединение с сервером 127.0.0.1:")
            << QStringList();
        QTest::newRow("certificate for another name")
            << QStringLiteral("vsftpd, TLS required") << QStringLiteral("wrong name") << authTls
            << QStringLiteral("сертификат сервера выдан на другое имя (other.example), а не на 127.0.0.1")
            << authOnly;
        QTest::newRow("expired certificate")
            << QStringLiteral("vsftpd, TLS required") << QStringLiteral("expired") << authTls
            << QStringLiteral("срок действия сертификата сервера истек") << authOnly;
        QTest::newRow("certificate of an unknown issuer")
            << QStringLiteral("vsftpd, TLS required") << QStringLiteral("unknown issuer") << authTls
            << QStringLiteral("его выдал неизвестный центр сертификации \"Meridex Unknown CA\"") << authOnly;
        QTest::newRow("certificate for another name, TLS from the first byte")
            << QStringLiteral("vsftpd, TLS from the first byte") << QStringLiteral("wrong name") << tls
            << QStringLiteral("сертификат сервера выдан на другое имя (other.example), а не на 127.0.0.1")
            << QStringList();
    }

    // A session that asks for TLS ends before its login when TLS cannot be had, and never sends its
    // user or password in clear.
    void refusals()
    {
        QFETCH(QString, server);
        QFETCH(QString, certificate);
        QFETCH(int, encryption);
        QFETCH(QString, text);
        QFETCH(QStringList, heard);
        const TestCertificates& certificates = TestCertificates::instance();
        // Stays empty for the rows without a certificate, which use servers in clear. A name in a
        // row that none of the branches knows would leave it empty too, without any warning.
        TestCertificates::Pair pair;
        if (certificate == QStringLiteral("wrong name"))
            pair = certificates.wrongName();
        else if (certificate == QStringLiteral("expired"))
            pair = certificates.expired();
        else if (certificate == QStringLiteral("unknown issuer"))
            pair = certificates.unknownIssuer();
        const std::unique_ptr<TestFtpServer> ftp = makeServer(server, pair);
        QVERIFY2(ftp->start(), qPrintable(ftp->errorText()));
        FtpClient client(kPatient);
        try {
            client.connectToHost(settingsFor(*ftp, true, FtpEncryption(encryption)));
            QFAIL("the session went on without TLS");
        } catch (const LoginRefused& refusal) {
            QVERIFY2(refusal.text().contains(text), qPrintable(refusal.text()));
        }
        QVERIFY(!client.isConnected());
        const QStringList commands = ftp->commands();
        if (!heard.isEmpty())
            QCOMPARE(commands, heard);
        // Runs for every row, with or without an expected log, and holds the rule that matters
        // most here: neither user name nor password before TLS.
        for (const QString& command : commands) {
            QVERIFY2(
                !command.startsWith(QStringLiteral("USER")) && !command.startsWith(QStringLiteral("PASS")),
                qPrintable(command));
        }
    }

    // A server that will not protect the data connections ends the session before any of them.
    void refusedProtectionOfTheData()
    {
        // The server gets a good certificate, so that AUTH TLS and the handshake succeed and the
        // refusal can only come from PROT.
        const TestCertificates::Pair pair = TestCertificates::instance().server();
        FtpServer server(QStringLiteral("ftpuser"), QStringLiteral("ftppw"),
            { QStringLiteral("--cert"), pair.certificate, QStringLiteral("--key"), pair.key,
                QStringLiteral("--refuse-prot") });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        FtpClient client(kPatient);
        try {
            client.connectToHost(settingsFor(server, true, FtpEncryption::AuthTls));
            QFAIL("the session went on with clear data connections");
        } catch (const LoginRefused& refusal) {
            QVERIFY2(refusal.text().contains(QStringLiteral("отклонил команду PROT P: 536")),
                qPrintable(refusal.text()));
            QVERIFY2(refusal.text().contains(QStringLiteral("данные без шифрования не передаются")),
                qPrintable(refusal.text()));
        }
        // USER and PASS are in the log because the login already ran under TLS. After the refused
        // PROT comes QUIT at once: no TYPE and no command that would open a data connection.
        QCOMPARE(verbs(server.commands()),
            (QStringList { QStringLiteral("AUTH"), QStringLiteral("USER"), QStringLiteral("PASS"),
                QStringLiteral("PBSZ"), QStringLiteral("PROT"), QStringLiteral("QUIT") }));
    }

    // A server that requires TLS turns a clear login away at its user name: no password follows.
    void clearLoginToAServerRequiringTls()
    {
        const std::unique_ptr<TestFtpServer> ftp = makeServer(QStringLiteral("vsftpd, TLS required"));
        QVERIFY2(ftp->start(), qPrintable(ftp->errorText()));
        FtpClient client(kPatient);
        try {
            client.connectToHost(settingsFor(*ftp, true, FtpEncryption::None));
            QFAIL("a clear login was taken");
        } catch (const LoginRefused& refusal) {
            QVERIFY2(
                refusal.text().contains(QStringLiteral("530 Non-anonymous sessions must use encryption.")),
                qPrintable(refusal.text()));
        }
        // The log holds a single line. The 530 to the user name ends the session, and here no QUIT
        // is logged, unlike after a refused AUTH TLS.
        QCOMPARE(ftp->commands(), QStringList { QStringLiteral("USER ftpuser") });
    }

    // The clear column is everything the relay may hear. Once AUTH TLS is through, the login and
    // the transfers pass the relay encrypted, so the lists stop there.
    void proxies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QStringList>("clear"); // what the relay heard in clear; empty: no connection
        QTest::addColumn<QString>("refusal"); // empty: the session works

        const int authTls = int(FtpEncryption::AuthTls);
        const int tls = int(FtpEncryption::Tls);
        const QStringList proxyLogin { QStringLiteral("USER pxuser"), QStringLiteral("PASS pxpw") };
        QTest::newRow("Site, AUTH TLS through the proxy")
            << 2 << QStringLiteral("pxuser") << authTls
            << proxyLogin + QStringList { QStringLiteral("SITE %site%"), QStringLiteral("AUTH TLS") }
            << QString();
        // No proxy user here, though proxies() always sets a proxy password. The list has no PASS,
        // so a password without its user is not sent.
        QTest::newRow("Open, AUTH TLS through the proxy")
            << 3 << QString() << authTls
            << QStringList { QStringLiteral("OPEN %site%"), QStringLiteral("AUTH TLS") } << QString();
        QTest::newRow("Transparent with a proxy login, AUTH TLS")
            << 5 << QStringLiteral("pxuser") << authTls
            << proxyLogin + QStringList { QStringLiteral("AUTH TLS") } << QString();
        // The list is empty although the session works: with TLS from the first byte the relay
        // never hears a command in clear.
        QTest::newRow("Transparent forward, TLS from the first byte")
            << 5 << QString() << tls << QStringList() << QString();
        // This kind and UserPass name the site inside the USER command, so there is no connection
        // to the server yet on which AUTH TLS could go ahead of the user name. They are ruled out
        // for either form of TLS.
        QTest::newRow("UserSite cannot carry TLS")
            << 1 << QStringLiteral("pxuser") << authTls << QStringList()
            << QStringLiteral("Шифрование FTP невозможно через прокси вида UserSite");
        QTest::newRow("UserPass cannot carry TLS")
            << 4 << QStringLiteral("pxuser") << tls << QStringList()
            << QStringLiteral("Шифрование FTP невозможно через прокси вида UserPass");
        // The proxy needs its SITE command in clear before it connects anywhere, which leaves no
        // room for TLS at the first byte. The Transparent row below fails for the same reason, its
        // proxy login.
        QTest::newRow("Site cannot take TLS from the first byte")
            << 2 << QString() << tls << QStringList()
            << QStringLiteral("Шифрование SSL/TLS с первого байта невозможно через прокси вида Site");
        QTest::newRow("Transparent with a proxy login cannot take TLS from the first byte")
            << 5 << QStringLiteral("pxuser") << tls << QStringList()
            << QStringLiteral("Шифрование SSL/TLS с первого байта невозможно через прокси вида Transparent");
    }

    // Through a proxy TLS runs to the FTP server itself, with the server's name checked; the proxy
    // hears in clear only its own login and where to go. Where the kind cannot carry TLS, nothing
    // is sent at all.
    void proxies()
    {
        QFETCH(int, kind);
        QFETCH(QString, proxyUser);
        QFETCH(int, encryption);
        QFETCH(QStringList, clear);
        QFETCH(QString, refusal);
        const FtpEncryption form = FtpEncryption(encryption);
        // The server has to match the client's form: one that expects TLS at once cannot hear AUTH
        // TLS, and the other way round both sides would wait for each other.
        VsftpdServer server({ form == FtpEncryption::Tls ? Tls::Implicit : Tls::Required, false, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray content = TestBytes::pattern(700000, 23);
        server.putFile(QStringLiteral("A010.zip"), content);
        FtpProxyRelay relay(ftpProxyKindFromValue(kind), server.port(), proxyUser, QStringLiteral("pxpw"));
        // A transparent proxy without a login of its own passes every byte, TLS from the first one.
        if (kind == int(FtpProxyKind::Transparent) && proxyUser.isEmpty())
            relay.forwardBytes();
        QVERIFY2(relay.start(), qPrintable(relay.errorText()));

        FtpClient::Settings settings = settingsFor(server, true, form);
        settings.proxyKind = ftpProxyKindFromValue(kind);
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = relay.port();
        settings.proxyUser = proxyUser;
        settings.proxyPassword = QStringLiteral("pxpw");
        QTemporaryDir dir;
        FtpClient client(kPatient);
        // The refusal column decides which way out is right. Rows with text must throw with that
        // text; rows without it must finish the download and compare equal.
        try {
            client.connectToHost(settings);
            client.download(QStringLiteral("/A010.zip"), dir.filePath(QStringLiteral("A010.zip")));
            client.quit();
            QVERIFY2(refusal.isEmpty(), "the session went through a proxy that cannot carry TLS");
            QCOMPARE(TestBytes::read(dir.filePath(QStringLiteral("A010.zip"))), content);
        } catch (const LoginRefused& failure) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(refusal), qPrintable(failure.text()));
            // Beside the reason, the message must tell the user that the password was not sent.
            QVERIFY2(
                failure.text().contains(QStringLiteral("пароль не отправлен")), qPrintable(failure.text()));
        }
        const QString site = QStringLiteral("127.0.0.1:%1").arg(server.port());
        for (QString& line : clear)
            line.replace(QStringLiteral("%site%"), site);
        // An exact comparison, not one of the beginning. For the refused rows it means an empty
        // log: the client has to reject the combination from its settings alone, before any
        // command.
        QCOMPARE(relay.commands(), clear);
    }

    // Debian's ftp-proxy speaks no TLS: the session ends at its refusal of AUTH TLS.
    void debianProxyRefusesTls()
    {
        VsftpdServer server({ Tls::Required, false, {} });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        FtpProxyServer proxy(server.port());
        QVERIFY2(proxy.start(), qPrintable(proxy.errorText()));
        FtpClient::Settings settings = settingsFor(server, true, FtpEncryption::AuthTls);
        // Transparent without a proxy login can carry AUTH TLS as far as the client knows, so the
        // session starts, and it is the proxy's answer that ends it.
        settings.proxyKind = FtpProxyKind::Transparent;
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = proxy.port();
        FtpClient client(kPatient);
        try {
            client.connectToHost(settings);
            QFAIL("the session went on without TLS");
        } catch (const LoginRefused& refusal) {
            QVERIFY2(refusal.text().contains(QStringLiteral("отказал в шифровании (AUTH TLS)")),
                qPrintable(refusal.text()));
        }
        // The server's log is searched, not compared, because it is open how much the proxy passes
        // on before it refuses. Whatever arrived, the login must not be in it.
        for (const QString& command : server.commands()) {
            QVERIFY2(
                !command.startsWith(QStringLiteral("USER")) && !command.startsWith(QStringLiteral("PASS")),
                qPrintable(command));
        }
    }

    // Passive data through Debian's ftp-proxy, which knows PASV only.
    void passiveThroughDebianProxy()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray content = TestBytes::pattern(400000, 24);
        server.putFile(QStringLiteral("A010.zip"), content);
        FtpProxyServer proxy(server.port());
        QVERIFY2(proxy.start(), qPrintable(proxy.errorText()));
        // Passive mode is asked for, and the file is fetched and then sent back under a new name,
        // so the proxy has to carry passive data both ways.
        FtpClient::Settings settings = settingsFor(server, true, FtpEncryption::None);
        settings.proxyKind = FtpProxyKind::UserSite;
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = proxy.port();
        QTemporaryDir dir;
        FtpClient client(kPatient);
        client.connectToHost(settings);
        client.download(QStringLiteral("/A010.zip"), dir.filePath(QStringLiteral("A010.zip")));
        client.upload(dir.filePath(QStringLiteral("A010.zip")), QStringLiteral("/copy.zip"));
        client.quit();
        QCOMPARE(TestBytes::read(server.home() + QStringLiteral("/copy.zip")), content);
        // Equal content alone would not prove the mode. PASV in the server's own log shows that
        // the data connections behind the proxy were passive too.
        QVERIFY(verbs(server.commands()).contains(QStringLiteral("PASV")));
    }
};

QTEST_GUILESS_MAIN(TestFtpModes)
#include "TestFtpModes.moc"
