/*
 * Exchanges bases over FTP without encryption and compares the history line by line. One test
 * sends an FtpRoute for each way to the server through exchangeThroughFtp, where the relay's log
 * shows how the login was worded. The other builds its own FtpWorld and runs jobs in a fixed
 * order: folder unloads make the archives, loads over FTP meet missing files, and a last unload
 * depends on what those loads received.
 */
#include "tests/jobs/ExchangeStand.h"
#include "tests/transports/FtpStand.h"
#include "tests/transports/TransportStand.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCentral = u"ЦБ"_s;
const QString kNewTitle = u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s;
const QString kProxyPassword = u"proxy-Secret"_s;

} // namespace

class TestFtpTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void basesExchangeByFtp_data()
    {
        QTest::addColumn<FtpRoute>("route");
        const QString user = u"USER ftpuser"_s;
        const QString pass = u"PASS "_s + kFtpPassword;
        const QString proxyLogin = u"USER pxuser"_s;
        const QString proxyPass = u"PASS "_s + kProxyPassword;
        // Each route becomes two rows, first as given (active) and then with passive set, so
        // "Site" also yields "Site, passive". The route is taken by value, which keeps the change
        // out of the caller's object.
        const auto row = [](const char* name, FtpRoute route) {
            QTest::newRow(name) << route;
            route.passive = true;
            QTest::addRow("%s, passive", name) << route;
        };
        row("no proxy", {});
        row("UserSite through ftp-proxy", { u"pyftpdlib"_s, false, 0, 1, u"ftp-proxy"_s, {}, {}, {} });
        // The proxy login is a pair of its own here; the FTP server is then named inside the
        // second USER, after the @.
        row("UserSite with a proxy login",
            { u"pyftpdlib"_s, false, 0, 1, u"relay"_s, u"pxuser"_s, kProxyPassword,
                { proxyLogin, proxyPass, u"USER ftpuser@%site%"_s, pass } });
        row("Site",
            { u"pyftpdlib"_s, false, 0, 2, u"relay"_s, u"pxuser"_s, kProxyPassword,
                { proxyLogin, proxyPass, u"SITE %site%"_s, user, pass } });
        row("Open", { u"pyftpdlib"_s, false, 0, 3, u"relay"_s, {}, {}, { u"OPEN %site%"_s, user, pass } });
        // Both logins travel in a single pair: USER joins FTP user, proxy user and site, and PASS
        // joins the two passwords with @ in the same order.
        row("UserPass",
            { u"pyftpdlib"_s, false, 0, 4, u"relay"_s, u"pxuser"_s, kProxyPassword,
                { u"USER ftpuser@pxuser@%site%"_s, pass + u'@' + kProxyPassword } });
        // Two plain logins in a row, proxy first; no command names the FTP server.
        row("Transparent",
            { u"pyftpdlib"_s, false, 0, 5, u"relay"_s, u"pxuser"_s, kProxyPassword,
                { proxyLogin, proxyPass, user, pass } });
        row("Transparent without a proxy host: at the FTP host itself",
            { u"pyftpdlib"_s, false, 0, 5, u"relay as the FTP host"_s, u"pxuser"_s, kProxyPassword,
                { proxyLogin, proxyPass, user, pass } });
    }

    // Every proxy kind in both data modes, in clear as stored bases have it.
    void basesExchangeByFtp()
    {
        QFETCH(FtpRoute, route);
        exchangeThroughFtp(route);
    }

    // Both rows share the same expected lines, so a refusal at once and a 450 after the transfer
    // was announced must both count as an absent file.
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
        // Records are added before these unloads so that the archives contain them; useFtp comes
        // later, so the three runs still go by folder.
        s.run(u"unload"_s, s.centralId); // by folder: exchange/A010.zip
        s.run(u"unload"_s, s.a01Id);
        s.run(u"unload"_s, s.a02Id);
        w.take();
        // What earlier exchanges left in place.
        QVERIFY(QFile::copy(s.exchangeFile(u"A010.zip"_s), s.a01.incomingArchive()));
        // QFile::copy creates no folders, so the target folder must exist first.
        QDir().mkpath(s.central.folder() + u"/PC"_s);
        QVERIFY(QFile::copy(s.exchangeFile(u"A011.zip"_s), s.central.incomingArchive(u"A01"_s)));
        // Only A021.zip is put on the server; A010.zip and A011.zip stay absent there.
        w.server.putFile(u"in/A021.zip"_s, readAll(s.exchangeFile(u"A021.zip"_s)));
        w.useFtp(s.a01Id, u"/out/A010.zip"_s, u"/in/A011.zip"_s);
        // The central base gets folders, not file names: /in/ turns into /in/A011.zip and
        // /in/A021.zip, one per peripheral.
        w.useFtp(s.centralId, u"/in/"_s, u"/out/"_s);
        updateBase(s.a01Id, [](BaseRecord& b) { b.recCheckOldFile = false; });

        const QString a01 = u"Филиал A01"_s;
        s.run(u"load"_s, s.a01Id);
        QCOMPARE(w.take(),
            (QStringList { line(a01, u"Вход в процесс загрузки"_s) } + ftpOpening(a01, false)
                + ftpAbsent(a01, u"/out/A010.zip"_s) + ftpClosing(a01)
                + QStringList { run1C(a01, s.a01.folder()), line(a01, u"Автоообмен завершен без ошибок!"_s),
                    line(a01, u"Помечаем последнее время обновления"_s),
                    line(a01, u"Выход с процесса загрузки"_s) }));
        // The record can only have come from the archive copied into place, which proves that the
        // job went on after the absence.
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));

        s.run(u"load"_s, s.centralId);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s) } + ftpOpening(kCentral, false)
                + ftpAbsent(kCentral, u"/in/A011.zip"_s) + ftpDownload(kCentral, u"/in/A021.zip"_s, true)
                + ftpClosing(kCentral) // the central base ran before: no new title
                + QStringList { run1C(kCentral, s.central.folder()),
                    line(kCentral, u"Автоообмен завершен без ошибок!"_s),
                    line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        // One code, although an archive from A01 also lay in place: only the fetched A021.zip
        // counts as received.
        QCOMPARE(w.f.host->lists().receivedCodes().size(), 1);
        // The server's log covers both FTP loads, so a DELE sent for an absent file would raise
        // the count above 1.
        int deletions = 0;
        for (const QString& command : w.server.commands())
            deletions += command.startsWith(u"DELE"_s) ? 1 : 0;
        QCOMPARE(deletions, 1); // A021.zip only

        // The last argument limits the unload to bases something was received from: A02 gets
        // A020.zip, and no A010.zip is sent for A01.
        s.run(u"unload"_s, s.centralId, -1, true);
        QCOMPARE(w.take(),
            (QStringList { line(kCentral, u"Вход в процесс выгрузки"_s), run1C(kCentral, s.central.folder()) }
                + ftpUploads(kCentral, { u"/out/A020.zip"_s })
                + QStringList { line(kCentral, u"Помечаем последнее время обновления"_s),
                    line(kCentral, u"Выход с процесса выгрузки"_s) }));
        QCOMPARE(filesIn(w.server.home() + u"/out"_s), QStringList { u"A020.zip"_s });
        // The code received from A02 must be used up by this unload.
        QVERIFY(w.f.host->listsEmpty());
    }
};

QTEST_MAIN(TestFtpTransport)
#include "TestFtpTransport.moc"
