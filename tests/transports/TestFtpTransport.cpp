#include "tests/jobs/ExchangeStand.h"
#include "tests/support/FtpProxyRelay.h"
#include "tests/support/FtpProxyServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCentral = u"ЦБ"_s;
const QString kNewTitle = u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s;
const QString kFtpPassword = u"ftp-пароль-9"_s;
const QString kProxyPassword = u"proxy-Secret"_s;

QString run1C(const QString& name, const QString& folder)
{
    return line(name, u"Запускаем 1С для автообмена ["_s + folder + u"]..."_s);
}

QStringList opening(const QString& name, bool unload)
{
    // The unload's "connecting" line carries no category.
    return { ftp(name, u"Подготавливаем подключение к FTP-серверу"_s),
        unload ? line(name, u"Подключаемся к FTP-серверу"_s) : ftp(name, u"Подключаемся к FTP-серверу"_s),
        ftp(name, u"Подключились к FTP-серверу"_s) };
}

QStringList closing(const QString& name)
{
    return { ftp(name, u"Отключаемся от FTP-сервера"_s), ftp(name, u"Отключились от FTP-сервера"_s) };
}

QStringList uploads(const QString& name, const QStringList& remotes)
{
    QStringList lines = opening(name, true);
    for (const QString& remote : remotes)
        lines << ftp(name, u"Отправляем файл "_s + quoted(remote) + u" на FTP-сервер"_s)
              << ftp(name, u"Файл загружен на FTP."_s);
    return lines + closing(name);
}

QStringList download(const QString& name, const QString& remote, bool remove)
{
    QStringList lines { ftp(name, u"Загружаем файл "_s + quoted(remote) + u" с FTP-сервера"_s),
        line(name, u"Файл загружен с FTP."_s) };
    if (remove)
        lines << ftp(name, u"Удаляем файл с FTP-сервера"_s);
    return lines;
}

QStringList absent(const QString& name, const QString& remote)
{
    return { ftp(name,
        u"Файл "_s + quoted(remote) + u" отсутствует на FTP-сервере. Проверим, есть ли файл на диске..."_s) };
}

QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

std::unique_ptr<TestFtpServer> makeServer(const QString& kind)
{
    if (kind == u"proftpd"_s)
        return std::make_unique<ProftpdServer>(u"ftpuser"_s, kFtpPassword);
    return std::make_unique<FtpServer>(u"ftpuser"_s, kFtpPassword);
}

struct FtpWorld
{
    JobFixture f;
    ExchangeStand s { f };
    std::unique_ptr<TestFtpServer> held;
    TestFtpServer& server;
    QStringList seen;

    explicit FtpWorld(const QString& kind = u"pyftpdlib"_s)
        : held(makeServer(kind))
        , server(*held)
    {
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
    }

    bool start()
    {
        if (!server.start()) {
            qWarning("%s", qPrintable(server.errorText()));
            return false;
        }
        server.makeFolder(u"in"_s);
        server.makeFolder(u"out"_s);
        return true;
    }

    // Both directions of the base over FTP; how the session reaches the server is set by route.
    void useFtp(qint32 id, const QString& recFile, const QString& sendFile,
        const std::function<void(BaseRecord&)>& route = {})
    {
        const quint16 port = server.port();
        updateBase(id, [&](BaseRecord& b) {
            for (auto* direction : { &b.recMailFTP, &b.sendMailFTP })
                *direction = 2;
            b.recFTPHost = b.sendFTPHost = u"127.0.0.1"_s;
            b.recFTPPort = b.sendFTPPort = QString::number(port);
            b.recFtpLogin = b.sendFTPLogin = u"ftpuser"_s;
            b.recFTPPsw = b.sendFTPPsw = kFtpPassword;
            b.recFTPFile = recFile;
            b.sendFTPFile = sendFile;
            b.recDelFile = true;
            if (route)
                route(b);
        });
    }

    QStringList take()
    {
        const QStringList lines = f.lines();
        seen += lines;
        f.host->clearRecords();
        return lines;
    }
};

} // namespace

class TestFtpTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void basesExchangeByFtp_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("proxy"); // none, ftp-proxy, relay, relay as the FTP host
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<QStringList>("login"); // what the relay hears first; %site% is the FTP server

        const QString user = u"USER ftpuser"_s;
        const QString pass = u"PASS "_s + kFtpPassword;
        const QString proxyLogin = u"USER pxuser"_s;
        const QString proxyPass = u"PASS "_s + kProxyPassword;
        QTest::newRow("no proxy") << 0 << u"none"_s << QString() << QString() << QStringList();
        QTest::newRow("UserSite through ftp-proxy")
            << 1 << u"ftp-proxy"_s << QString() << QString() << QStringList();
        QTest::newRow("UserSite with a proxy login")
            << 1 << u"relay"_s << u"pxuser"_s << kProxyPassword
            << QStringList { proxyLogin, proxyPass, u"USER ftpuser@%site%"_s, pass };
        QTest::newRow("Site") << 2 << u"relay"_s << u"pxuser"_s << kProxyPassword
                              << QStringList { proxyLogin, proxyPass, u"SITE %site%"_s, user, pass };
        QTest::newRow("Open") << 3 << u"relay"_s << QString() << QString()
                              << QStringList { u"OPEN %site%"_s, user, pass };
        QTest::newRow("UserPass") << 4 << u"relay"_s << u"pxuser"_s << kProxyPassword
                                  << QStringList { u"USER ftpuser@pxuser@%site%"_s,
                                         pass + u'@' + kProxyPassword };
        QTest::newRow("Transparent") << 5 << u"relay"_s << u"pxuser"_s << kProxyPassword
                                     << QStringList { proxyLogin, proxyPass, user, pass };
        QTest::newRow("Transparent without a proxy host: at the FTP host itself")
            << 5 << u"relay as the FTP host"_s << u"pxuser"_s << kProxyPassword
            << QStringList { proxyLogin, proxyPass, user, pass };
    }

    // The peripherals send to /in, the central base takes both and sends to /out, A01 takes its own:
    // each session through the route of the row.
    void basesExchangeByFtp()
    {
        QFETCH(int, kind);
        QFETCH(QString, proxy);
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(QStringList, login);
        FtpWorld w;
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        std::unique_ptr<FtpProxyServer> debianProxy;
        std::unique_ptr<FtpProxyRelay> relay;
        if (proxy == u"ftp-proxy"_s) {
            debianProxy = std::make_unique<FtpProxyServer>(w.server.port());
            QVERIFY2(debianProxy->start(), qPrintable(debianProxy->errorText()));
        } else if (proxy != u"none"_s) {
            relay = std::make_unique<FtpProxyRelay>(
                ftpProxyKindFromValue(kind), w.server.port(), proxyUser, proxyPassword);
            QVERIFY2(relay->start(), qPrintable(relay->errorText()));
        }
        const auto route = [&](BaseRecord& b) {
            b.recFTPProxyType = b.sendFTPProxyType = kind;
            b.recFTPProxyUser = b.sendFTPProxyUser = proxyUser;
            b.recFTPProxyPsw = b.sendFTPProxyPsw = proxyPassword;
            if (proxy == u"relay as the FTP host"_s) {
                b.recFTPProxyHost = b.sendFTPProxyHost = QString();
                b.recFTPPort = b.sendFTPPort = QString::number(relay->port());
            } else if (debianProxy || relay) {
                b.recFTPProxyHost = b.sendFTPProxyHost = u" 127.0.0.1 "_s;
                b.recFTPProxyPort = b.sendFTPProxyPort
                    = QString::number(debianProxy ? debianProxy->port() : relay->port());
            }
        };
        w.useFtp(s.centralId, u"/in/"_s, u"/out/"_s, route);
        w.useFtp(s.a01Id, u"/out/A010.zip"_s, u"/in/A011.zip"_s, route);
        w.useFtp(s.a02Id, u"/out/A020.zip"_s, u"/in/A021.zip"_s, route);
        s.a01.addRecord(u"заказ из A01"_s);
        s.a02.addRecord(u"заказ из A02"_s);
        s.central.addRecord(u"прайс ЦБ"_s);

        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const QString name = u"Филиал "_s + p->code();
            s.run(u"unload"_s, p == &s.a01 ? s.a01Id : s.a02Id);
            QCOMPARE(w.take(),
                (QStringList { line(name, u"Вход в процесс выгрузки"_s), line(name, kNewTitle),
                     run1C(name, p->folder()) }
                    + uploads(name, { u"/in/"_s + p->code() + u"1.zip"_s })
                    + QStringList { line(name, u"Помечаем последнее время обновления"_s),
                        line(name, u"Выход с процесса выгрузки"_s) }));
            QCOMPARE(
                readAll(w.server.home() + u"/in/"_s + p->code() + u"1.zip"_s), readAll(p->outgoingArchive()));
        }

        s.run(u"load"_s, s.centralId);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + opening(kCentral, false)
                + download(kCentral, u"/in/A011.zip"_s, true) + download(kCentral, u"/in/A021.zip"_s, true)
                + closing(kCentral)
                + QStringList { line(kCentral, kNewTitle), run1C(kCentral, s.central.folder()),
                    line(kCentral, u"Автоообмен завершен без ошибок!"_s),
                    line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        QCOMPARE(files(w.server.home() + u"/in"_s), QStringList());
        QCOMPARE(w.f.host->lists().receivedCodes().size(), 2);

        s.run(u"unload"_s, s.centralId);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), run1C(kCentral, s.central.folder()) }
                + uploads(kCentral, { u"/out/A010.zip"_s, u"/out/A020.zip"_s })
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QCOMPARE(files(w.server.home() + u"/out"_s), (QStringList { u"A010.zip"_s, u"A020.zip"_s }));

        const QString a01 = u"Филиал A01"_s;
        s.run(u"load"_s, s.a01Id);
        QCOMPARE(w.take(),
            (QStringList { line(a01, u"Вход в процесс загрузки"_s) } + opening(a01, false)
                + download(a01, u"/out/A010.zip"_s, true) + closing(a01)
                + QStringList { run1C(a01, s.a01.folder()), line(a01, u"Автоообмен завершен без ошибок!"_s),
                    line(a01, u"Помечаем последнее время обновления"_s),
                    line(a01, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
        QVERIFY(s.a01.hasRecord(u"заказ из A02"_s, u"A02"_s));
        QCOMPARE(files(w.server.home() + u"/out"_s), QStringList { u"A020.zip"_s });

        // Binary transfers over data connections the client announced.
        const QStringList commands = w.server.commands();
        QVERIFY(commands.contains(u"TYPE I"_s));
        QVERIFY(commands.contains(u"SYST"_s));
        bool active = false;
        for (const QString& command : commands) {
            QVERIFY2(!command.startsWith(u"PASV"_s) && !command.startsWith(u"EPSV"_s), qPrintable(command));
            active = active || command.startsWith(u"PORT "_s);
        }
        QVERIFY(active);
        if (relay) {
            const QString site = u"127.0.0.1:%1"_s.arg(w.server.port());
            for (QString& text : login)
                text.replace(u"%site%"_s, site);
            login << u"TYPE I"_s << u"SYST"_s;
            QCOMPARE(relay->commands().mid(0, login.size()), login);
        } else {
            QCOMPARE(commands.mid(0, 4),
                (QStringList { u"USER ftpuser"_s, u"PASS "_s + kFtpPassword, u"TYPE I"_s, u"SYST"_s }));
        }
        QVERIFY(w.f.host->listsEmpty());
        QString offending;
        QVERIFY2(freeOfSecrets(w.seen, { kFtpPassword, kProxyPassword }, &offending), qPrintable(offending));
    }

    void missingFilesAndUnloadOnlyWhereLoaded_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("pyftpdlib: 550") << u"pyftpdlib"_s;
        QTest::newRow("proftpd: 150, then 450") << u"proftpd"_s;
    }

    // A file missing on the server: the absence line, nothing deleted, and the job goes on with what
    // lies in place. Then the unload that sends only where something was loaded sends A02 alone.
    void missingFilesAndUnloadOnlyWhereLoaded()
    {
        QFETCH(QString, server);
        FtpWorld w(server);
        QVERIFY(w.start());
        ExchangeStand& s = w.s;
        s.central.addRecord(u"прайс ЦБ"_s);
        s.a02.addRecord(u"заказ из A02"_s);
        s.run(u"unload"_s, s.centralId); // by folder: exchange/A010.zip
        s.run(u"unload"_s, s.a01Id);
        s.run(u"unload"_s, s.a02Id);
        w.take();
        // What earlier exchanges left in place.
        QVERIFY(QFile::copy(s.exchangeFile(u"A010.zip"_s), s.a01.incomingArchive()));
        QDir().mkpath(s.central.folder() + u"/PC"_s);
        QVERIFY(QFile::copy(s.exchangeFile(u"A011.zip"_s), s.central.incomingArchive(u"A01"_s)));
        w.server.putFile(u"in/A021.zip"_s, readAll(s.exchangeFile(u"A021.zip"_s)));
        w.useFtp(s.a01Id, u"/out/A010.zip"_s, u"/in/A011.zip"_s);
        w.useFtp(s.centralId, u"/in/"_s, u"/out/"_s);
        updateBase(s.a01Id, [](BaseRecord& b) { b.recCheckOldFile = false; });

        const QString a01 = u"Филиал A01"_s;
        s.run(u"load"_s, s.a01Id);
        QCOMPARE(w.take(),
            (QStringList { line(a01, u"Вход в процесс загрузки"_s) } + opening(a01, false)
                + absent(a01, u"/out/A010.zip"_s) + closing(a01)
                + QStringList { run1C(a01, s.a01.folder()), line(a01, u"Автоообмен завершен без ошибок!"_s),
                    line(a01, u"Помечаем последнее время обновления"_s),
                    line(a01, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));

        s.run(u"load"_s, s.centralId);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + opening(kCentral, false)
                + absent(kCentral, u"/in/A011.zip"_s) + download(kCentral, u"/in/A021.zip"_s, true)
                + closing(kCentral) // the central base ran before: no new title
                + QStringList { run1C(kCentral, s.central.folder()),
                    line(kCentral, u"Автоообмен завершен без ошибок!"_s),
                    line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        QCOMPARE(w.f.host->lists().receivedCodes().size(), 1);
        int deletions = 0;
        for (const QString& command : w.server.commands())
            deletions += command.startsWith(u"DELE"_s) ? 1 : 0;
        QCOMPARE(deletions, 1); // A021.zip only

        s.run(u"unload"_s, s.centralId, -1, true);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), run1C(kCentral, s.central.folder()) }
                + uploads(kCentral, { u"/out/A020.zip"_s })
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QCOMPARE(files(w.server.home() + u"/out"_s), QStringList { u"A020.zip"_s });
        QVERIFY(w.f.host->listsEmpty());
    }
};

QTEST_MAIN(TestFtpTransport)
#include "TestFtpTransport.moc"
