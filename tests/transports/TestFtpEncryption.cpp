/*
 * Drives load and unload jobs of the test bases over FTP in clear, with AUTH TLS and with TLS from
 * the first byte, and checks the sessions that go through as well as the ones that must stop. Rows
 * of successful exchanges are whole FtpRoute values, which exchangeThroughFtp plays from end to
 * end. The refusal rows carry loose columns instead: refusalsEndTheJob builds an FtpWorld from
 * them, points base A01 at its server or at a relay before it, runs one job and compares the
 * history and the commands heard. The test CA has to be trusted before any of these sessions
 * starts.
 */
#include "platform/FtpEncryption.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/support/FtpProxyRelay.h"
#include "tests/support/TestCertificates.h"
#include "tests/transports/FtpStand.h"
#include "tests/transports/TransportStand.h"

#include <QFile>
#include <QSslCertificate>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// Loads and unloads over passive data connections and FTPS against the servers sites run, and the
// ways a protected session is refused.

namespace {

const QString kA01 = u"Филиал A01"_s;
const QString kProxyPassword = u"proxy-Secret"_s;
const QString kNotConnected = u"Ошибка! Не получается подключиться к FTP."_s;
// The modes are kept as int because the rows and the TLS fields of BaseRecord hold plain numbers;
// the casts keep them in step with the enum.
const int kNone = int(FtpEncryption::None);
const int kTls = int(FtpEncryption::Tls);
const int kAuthTls = int(FtpEncryption::AuthTls);

// The expected refusal quotes the end date of the certificate, so the date is read from the same
// file the server presents, in UTC. If no certificate can be read, value(0) gives a null one and
// the result is an empty string.
QString expiryDay()
{
    return QSslCertificate::fromPath(TestCertificates::instance().expired().certificate)
        .value(0)
        .expiryDate()
        .toUTC()
        .toString(u"dd.MM.yyyy"_s);
}

// A name that matches none of the three, the empty one included, gives an empty Pair, the same
// value FtpWorld takes by default.
TestCertificates::Pair certificateNamed(const QString& name)
{
    const TestCertificates& certificates = TestCertificates::instance();
    if (name == u"wrong name"_s)
        return certificates.wrongName();
    if (name == u"expired"_s)
        return certificates.expired();
    if (name == u"unknown issuer"_s)
        return certificates.unknownIssuer();
    return {};
}

} // namespace

class TestFtpEncryption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the first data function and runs no test function if it fails, so
    // a missing CA shows up once with its reason, not as a certificate error in each TLS row.
    void initTestCase()
    {
        QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().errorText()));
    }

    void basesExchange_data()
    {
        QTest::addColumn<FtpRoute>("route");
        const QString proxyLogin = u"USER pxuser"_s;
        const QString proxyPass = u"PASS "_s + kProxyPassword;
        // Only three fields are set; kind 0, proxy "none" and the empty login list come from the
        // defaults of FtpRoute, which means a direct connection.
        const auto plain = [](const QString& server, bool passive, int encryption) {
            FtpRoute route;
            route.server = server;
            route.passive = passive;
            route.encryption = encryption;
            return route;
        };
        QTest::newRow("vsftpd, TLS required, AUTH TLS, passive")
            << plain(u"vsftpd, TLS required"_s, true, kAuthTls);
        QTest::newRow("vsftpd, TLS required, AUTH TLS, active")
            << plain(u"vsftpd, TLS required"_s, false, kAuthTls);
        QTest::newRow("vsftpd, TLS from the first byte, passive")
            << plain(u"vsftpd, TLS from the first byte"_s, true, kTls);
        QTest::newRow("vsftpd, TLS from the first byte, active")
            << plain(u"vsftpd, TLS from the first byte"_s, false, kTls);
        // The same server answers PORT with 550 in a row of refusalsEndTheJob, so this exchange
        // depends on the passive flag really reaching the session.
        QTest::newRow("vsftpd without active mode, passive") << plain(u"vsftpd, passive only"_s, true, kNone);
        // PORT and PASV can only express IPv4 addresses, so a server on ::1 needs the extended
        // commands in both modes.
        QTest::newRow("pure-ftpd on ::1, passive: EPSV") << plain(u"pure-ftpd on ::1"_s, true, kNone);
        QTest::newRow("pure-ftpd on ::1, active: EPRT") << plain(u"pure-ftpd on ::1"_s, false, kNone);
        QTest::newRow("proftpd, passive") << plain(u"proftpd"_s, true, kNone);
        QTest::newRow("pyftpdlib refusing EPSV: PASV, to the server's own address")
            << plain(u"pyftpdlib without EPSV, PASV naming 127.0.0.2"_s, true, kNone);
        // The braces fill FtpRoute by position (server, passive, encryption, kind, proxy, its user
        // and password, login), so a field inserted into the struct shifts these values. The login
        // list stops at SITE: the FTP server's own USER and PASS belong after AUTH TLS, where the
        // relay cannot read them.
        QTest::newRow("Site, AUTH TLS through the proxy, passive")
            << FtpRoute { u"vsftpd, TLS required"_s, true, kAuthTls, 2, u"relay"_s, u"pxuser"_s,
                   kProxyPassword, { proxyLogin, proxyPass, u"SITE %site%"_s } };
        QTest::newRow("Open, AUTH TLS through the proxy, active") << FtpRoute { u"vsftpd, TLS required"_s,
            false, kAuthTls, 3, u"relay"_s, {}, {}, { u"OPEN %site%"_s } };
        QTest::newRow("Transparent with a proxy login, AUTH TLS, passive")
            << FtpRoute { u"vsftpd, TLS required"_s, true, kAuthTls, 5, u"relay"_s, u"pxuser"_s,
                   kProxyPassword, { proxyLogin, proxyPass } };
        // With TLS from the first byte the relay sees no readable command, hence the empty login
        // list.
        QTest::newRow("Transparent forwarding, TLS from the first byte, passive")
            << FtpRoute { u"vsftpd, TLS from the first byte"_s, true, kTls, 5, u"forwarding relay"_s, {}, {},
                   {} };
    }

    // Unload then load of every base, each session in the mode of the row.
    void basesExchange()
    {
        QFETCH(FtpRoute, route);
        exchangeThroughFtp(route);
    }

    // A row holds only the lines between the connecting lines and the closing one;
    // refusalsEndTheJob adds the rest. An empty heard list is a check too: it demands that not one
    // command was logged.
    void refusalsEndTheJob_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("load");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<int>("kind"); // through the relay when not 0
        QTest::addColumn<QStringList>("lines"); // after the connecting lines; %p is the server's port
        QTest::addColumn<QStringList>("heard"); // the server's (or the relay's) whole log; "*" not checked

        const QString server = u"127.0.0.1:%p"_s;
        const QString secure = u"Не удалось установить защищенное соединение с сервером 127.0.0.1:%p: "_s;
        // The certificate is judged in the handshake after AUTH TLS, so on a refusal the server
        // has logged this one command and no QUIT.
        const QStringList auth { u"AUTH TLS"_s };
        // Here the 530 comes before any handshake, the control connection is still readable, and
        // the session closes with QUIT without having sent USER.
        QTest::newRow("AUTH TLS refused")
            << u"vsftpd"_s << QString() << true << kAuthTls << true << 0
            << QStringList { line(kA01,
                                 u"Сервер %1 отказал в шифровании (AUTH TLS): 530 Please login with USER and "
                                 u"PASS. — "
                                 u"вход без шифрования не выполняется."_s.arg(server)),
                   ftp(kA01, kNotConnected, true) }
            << QStringList { u"AUTH TLS"_s, u"QUIT"_s };
        QTest::newRow("certificate for another name")
            << u"vsftpd, TLS required"_s << u"wrong name"_s << false << kAuthTls << true << 0
            << QStringList { line(kA01,
                                 secure
                                     + u"сертификат сервера выдан на другое имя (other.example), а не на 127.0.0.1."_s),
                   ftp(kA01, kNotConnected, true) }
            << auth;
        QTest::newRow("expired certificate")
            << u"vsftpd, TLS required"_s << u"expired"_s << true << kAuthTls << false << 0
            << QStringList { line(kA01,
                                 secure + u"срок действия сертификата сервера истек "_s + expiryDay() + u'.'),
                   ftp(kA01, kNotConnected, true) }
            << auth;
        // The handshake precedes every FTP command in this mode, so a rejected certificate leaves
        // the log empty.
        QTest::newRow("certificate of an unknown issuer, TLS from the first byte")
            << u"vsftpd, TLS from the first byte"_s << u"unknown issuer"_s << false << kTls << true << 0
            << QStringList { line(kA01,
                                 secure
                                     + u"сертификат сервера не заверен доверенным центром: его выдал "
                                       u"неизвестный "
                                       u"центр сертификации \"Meridex Unknown CA\"."_s),
                   ftp(kA01, kNotConnected, true) }
            << QStringList();
        // As kind is not 0, heard is compared with the relay's log: the job has to stop before the
        // proxy receives even a user name.
        QTest::newRow("UserSite cannot carry TLS")
            << u"vsftpd, TLS required"_s << QString() << true << kAuthTls << true << 1
            << QStringList { line(kA01,
                                 u"Шифрование FTP невозможно через прокси вида UserSite: прокси узнает "
                                 u"FTP-сервер из "
                                 u"имени пользователя, которое ушло бы к нему без шифрования. Вход не "
                                 u"выполнен, "
                                 u"пароль не отправлен."_s),
                   ftp(kA01, kNotConnected, true) }
            << QStringList();
        // The server refuses at USER, so PASS must not follow it.
        QTest::newRow("a clear login to a server that requires TLS")
            << u"vsftpd, TLS required"_s << QString() << false << kNone << true << 0
            << QStringList { line(kA01,
                                 u"Сервер %1 отказал во входе: 530 Non-anonymous sessions must use encryption."_s
                                     .arg(server)),
                   ftp(kA01, kNotConnected, true) }
            << QStringList { u"USER ftpuser"_s };
        // The only row whose login succeeds: the connected line comes first and the failure
        // belongs to the file transfer, not to the connect step.
        QTest::newRow("active mode to a server without it")
            << u"vsftpd, passive only"_s << QString() << true << kNone << false << 0
            << QStringList { ftp(kA01, u"Подключились к FTP-серверу"_s),
                   // The history words the system's "Permission denied." in Russian.
                   line(kA01, u"Сервер %1 отклонил команду PORT: 550 отказано в доступе."_s.arg(server)),
                   ftp(kA01, u"Ошибка! Невозможно загрузить файл с FTP"_s, true) }
            << QStringList { u"*"_s };
        // The row is a load, so the message names the field of that direction, RecFTPTLS. The
        // value is rejected before any command is sent, and the job ends with the general FTP
        // error instead of kNotConnected.
        QTest::newRow("a form of encryption the program does not know")
            << u"vsftpd, TLS required"_s << QString() << true << 7 << true << 0
            << QStringList { line(kA01,
                                 u"Неизвестный способ шифрования соединения с FTP-сервером (RecFTPTLS = 7)."_s),
                   ftp(kA01, u"Ошибка! Проблемы при работе с FTP..."_s, true) }
            << QStringList();
    }

    // A refused session ends the job at its connect step, with the reason first; no user name or
    // password goes in clear, and none reaches the history.
    void refusalsEndTheJob()
    {
        QFETCH(QString, server);
        QFETCH(QString, certificate);
        QFETCH(bool, load);
        QFETCH(int, encryption);
        QFETCH(bool, passive);
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, heard);
        FtpWorld w(server, certificateNamed(certificate));
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        std::unique_ptr<FtpProxyRelay> relay;
        if (kind != 0) {
            relay = std::make_unique<FtpProxyRelay>(
                ftpProxyKindFromValue(kind), w.server.port(), u"pxuser"_s, kProxyPassword);
            QVERIFY2(relay->start(), qPrintable(relay->errorText()));
        }
        // Both directions get the same settings, so the row's load flag alone decides which set
        // the job uses.
        w.useFtp(s.a01Id, u"/out/A010.zip"_s, u"/in/A011.zip"_s, [&](BaseRecord& b) {
            b.recFTPTLS = b.sendFTPTLS = encryption;
            b.recFTPPassive = b.sendFTPPassive = passive;
            if (relay) {
                b.recFTPProxyType = b.sendFTPProxyType = kind;
                b.recFTPProxyHost = b.sendFTPProxyHost = u"127.0.0.1"_s;
                b.recFTPProxyPort = b.sendFTPProxyPort = QString::number(relay->port());
                b.recFTPProxyUser = b.sendFTPProxyUser = u"pxuser"_s;
                b.recFTPProxyPsw = b.sendFTPProxyPsw = kProxyPassword;
            }
        });
        // Gives a load that wrongly got past the refusal something to fetch; the check that no
        // incoming archive exists would then fail.
        w.server.putFile(u"out/A010.zip"_s, "an archive nobody may fetch");

        s.run(load ? u"load"_s : u"unload"_s, s.a01Id);
        QStringList expected { line(
            kA01, load ? u"Вход в процесс загрузки"_s : u"Вход в процесс выгрузки"_s) };
        // An unload runs 1C to make its archive before it connects, so these lines come ahead of
        // the FTP ones; a load connects first.
        if (!load)
            expected << line(kA01, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s)
                     << run1C(kA01, s.a01.folder());
        expected << ftp(kA01, u"Подготавливаем подключение к FTP-серверу"_s)
                 << (load ? ftp(kA01, u"Подключаемся к FTP-серверу"_s)
                          : line(kA01, u"Подключаемся к FTP-серверу"_s));
        // replace() changes the string in place, hence the copy of the const text. The server's
        // port is right even with a relay, as the UserSite lines contain no %p.
        for (const QString& text : lines)
            expected << QString(text).replace(u"%p"_s, QString::number(w.server.port()));
        expected << line(kA01, load ? u"Выход с процесса загрузки"_s : u"Выход с процесса выгрузки"_s);
        // take() also stores the lines in w.seen, which the search for passwords below reads, so
        // it has to come first.
        QCOMPARE(w.take(), expected);

        QVERIFY(!QFile::exists(s.a01.incomingArchive()));
        QVERIFY(w.f.host->listsEmpty());
        QString offending;
        QVERIFY2(freeOfSecrets(w.seen, { kFtpPassword, kProxyPassword }, &offending), qPrintable(offending));
        // With a relay in the way its log is the one that tells what left the program; otherwise
        // the server's own log does.
        if (heard != QStringList { u"*"_s })
            QCOMPARE(relay ? relay->commands() : w.server.commands(), heard);
    }
};

QTEST_MAIN(TestFtpEncryption)
#include "TestFtpEncryption.moc"
