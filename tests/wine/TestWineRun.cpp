#include "WineStand.h"
#include "jobs/BatchFiles.h"
#include "jobs/OneSBatch.h"
#include "jobs/OneSRunner.h"
#include "jobs/OneSTitle.h"
#include "platform/CodePage.h"
#include "platform/ProcessRunner.h"
#include "platform/RegistryStore.h"
#include "platform/WineRegistry.h"
#include "platform/ZipArchive.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// The Windows form of a folder below /tmp, which drive Z: reaches; written out here rather than
// taken from the code under test.
void touch(const QString& path, const QByteArray& content = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString unloadParameters(const OneSRunner& runner)
{
    return OneSBatch::writeExchangePrm(u"A01"_s, true, Direction::Unload, false,
        [&runner](const QString& path) { return runner.pathFor1C(path); });
}

} // namespace

class TestWineRun : public QObject
{
    Q_OBJECT

    WineStand m_stand;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_stand.build());
        qInfo("The first run, in a new prefix, took %lld ms.", m_stand.buildMilliseconds());
    }

    void theCommandLineArrivesAsWritten()
    {
        TempProgramFolder folder;
        const QString base = m_stand.folder(u"Торговый дом/ЦБ база"_s);
        const QString password = u"пароль \\1 x"_s;
        const OneSRunner runner(m_stand.options());
        QVERIFY(runner.underWine());
        const QString prm = unloadParameters(runner);
        const QString log = BatchFiles::logPathFor(prm);
        // 1C reads the log's place from the parameter file, as a Windows path.
        QVERIFY(WineStand::read(prm).contains(
            QByteArray("\r\nOutput=" + CodePage::encode(WineStand::onZ(log)) + "\r\n")));

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runner.runBatch(base, u"Администратор"_s, password, prm, 20), 0);
        qInfo("One run of the stand-in through Wine took %lld ms.", timer.elapsed());

        const QString expected = u"\"C:\\Program Files\\1Cv77\\BIN\\1cv7s.exe\" CONFIG /D\""_s
            + WineStand::onZ(base) + u"\" /N\"Администратор\" /P\""_s + password + u"\" /@\""_s
            + WineStand::onZ(prm) + u"\""_s;
        QCOMPARE(WineStand::read(base + u"/cmdline.txt"_s), CodePage::encode(expected));
        QCOMPARE(runner.windowsCommandLine(base, u"Администратор"_s, password, prm), expected);
        // The Russian code page, a display (the stand-in opened a window), the log where 1C was told.
        QCOMPARE(WineStand::read(base + u"/acp.txt"_s), QByteArray("1251"));
        QVERIFY(!QFile::exists(base + u"/nowindow.txt"_s));
        QVERIFY(WineStand::read(log).contains("DistDnldSuc"));
        const ZipArchive archive(base + u"/CP/A010.zip"_s, ZipArchive::Mode::Read);
        QVERIFY(archive.indexOf(u"Exchange.dat"_s) >= 0);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("expected");
        QTest::newRow("normal end") << QByteArray() << 0;
        QTest::newRow("an error code") << QByteArray("7") << 7;
        // Unix keeps 8 bits of an exit status: 256 must not arrive as 0.
        QTest::newRow("a code of 256") << QByteArray("256") << 254;
    }

    void exitCodes()
    {
        QFETCH(QByteArray, code);
        QFETCH(int, expected);
        TempProgramFolder folder;
        const QString base = m_stand.folder(u"коды/"_s + QString::fromLatin1(QTest::currentDataTag()));
        if (!code.isEmpty())
            touch(base + u"/ExitCode"_s, code);
        const OneSRunner runner(m_stand.options());
        QCOMPARE(runner.runBatch(base, u"Администратор"_s, {}, unloadParameters(runner), 20), expected);
    }

    void theTimeLimitEndsTheRunWithAllItStarted()
    {
        TempProgramFolder folder;
        // One minute of limit lasts two seconds.
        TestClock clock(QDateTime::currentDateTime(), 30);
        const QString base = m_stand.folder(u"зависает"_s);
        touch(base + u"/Hang"_s);
        const QString password
            = u"секрет-"_s + QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));
        const OneSRunner runner(m_stand.options());
        const QString prm = unloadParameters(runner);
        int exitCode = 0;
        QThread* run = QThread::create(
            [&] { exitCode = runner.runBatch(base, u"Администратор"_s, password, prm, 1); });
        run->start();
        // While it hangs: the launcher's Unix command line does not carry the password.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(base + u"/cmdline.txt"_s), 60000);
        bool launcherSeen = false;
        for (int pid : WineStand::processesOf(m_stand.prefix())) {
            const QByteArray cmdline = WineStand::read(u"/proc/%1/cmdline"_s.arg(pid));
            launcherSeen = launcherSeen || cmdline.contains("meridex-launch.exe");
            if (cmdline.contains("meridex-launch.exe"))
                QVERIFY(!cmdline.contains(password.toUtf8()));
        }
        QVERIFY(launcherSeen);
        QVERIFY(run->wait(60000));
        delete run;
        QCOMPARE(exitCode, ProcessRunner::kTimedOut);
        // Nothing of the run is left: no Windows program, no launcher, and Wine's own server
        // leaves by itself once its last program has gone.
        QTRY_VERIFY_WITH_TIMEOUT(WineStand::processesOf(m_stand.prefix()).isEmpty(), 30000);
    }

    void titlesLiveInTheRegistryOfThePrefix()
    {
        TempProgramFolder folder;
        MainOptions options = m_stand.options();
        const QString base = m_stand.folder(u"Склад 2/база"_s);
        int announced = 0;
        const auto announce = [&announced] { ++announced; };
        OneSTitle::ensure(options, base, announce);
        QCOMPARE(announced, 1);
        OneSTitle::ensure(options, base, announce);
        QCOMPARE(announced, 1);
        QVERIFY(OneSTitle::baseFolders(options).contains(base));
        QVERIFY(RegistryStore().valueNames(OneSTitle::titlesKey()).isEmpty());

        // The Windows program finds the title in its own registry.
        const OneSRunner runner(options);
        QCOMPARE(runner.runBatch(base, u"Администратор"_s, {}, unloadParameters(runner), 20), 0);
        const QString title = WineStand::onZ(base).replace(QLatin1Char('\\'), QLatin1Char('_'));
        QVERIFY(WineStand::read(base + u"/titles.txt"_s)
                    .contains(CodePage::encode(WineStand::onZ(base) + u"\\="_s + title + u"\r\n"_s)));

        // A base that 1C listed in other letters is the same base; its configurator is put minimised.
        const WineRegistry registry(runner.wine());
        const QString other = m_stand.folder(u"Другая"_s);
        registry.setValue(
            OneSTitle::titlesKey(), WineStand::onZ(other).toUpper() + u"\\"_s, u"Другая база"_s);
        const QString windows = u"Software\\1C\\1Cv7\\7.7\\Другая база\\Config\\Windows"_s;
        registry.setValue(windows, u"Прочее"_s, u"1"_s);
        options.minimizeConf = true;
        OneSTitle::ensure(options, other, announce);
        QCOMPARE(announced, 1);
        QVERIFY(registry.values(windows).contains(
            qMakePair(u"Конфигуратор"_s, u"2,2,-32000,-32002,-1,-1,22,29,790,535"_s)));
        QVERIFY(OneSTitle::baseFolders(options).contains(other));
    }
};

QTEST_GUILESS_MAIN(TestWineRun)
#include "TestWineRun.moc"
