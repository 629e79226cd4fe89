#include "WineStand.h"
#include "jobs/BatchFiles.h"
#include "platform/CodePage.h"
#include "platform/PrivateDisplay.h"
#include "platform/WineRunner.h"
#include "platform/ZipArchive.h"
#include "tests/jobs/ExchangeStand.h"
#include "tests/jobs/JobFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// QDir::Time puts the newest file first, so a leftover parameter file loses to a later one. The
// result is an empty string when the folder holds none.
QString onlyParameterFile(const JobFixture& f)
{
    const QDir dir(f.file(u"TempFiles"_s));
    const QStringList files = dir.entryList({ u"*.prm"_s }, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : dir.filePath(files.first());
}

// The wineserver of the prefix that holds file open; 0 when none does.
qint64 wineServerHolding(const QString& prefix, const QString& file, QString* name = nullptr)
{
    // The links in /proc/<pid>/fd show resolved paths, so the file must be resolved too before the
    // two are compared.
    const QString target = QFileInfo(file).canonicalFilePath();
    for (const int pid : WineStand::processesOf(prefix)) {
        const QString process = u"/proc/%1"_s.arg(pid);
        // Compares the start of the executable's own name, so wineserver64 matches as well. A
        // process whose exe link cannot be read gives an empty name and is passed over.
        if (!QFileInfo(process + u"/exe"_s).symLinkTarget().section(u'/', -1).startsWith(u"wineserver"_s))
            continue;
        const QDir fds(process + u"/fd"_s);
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
                continue;
            // The job's log message names the process, so the caller needs the kernel's name for
            // it, without the line feed that ends comm.
            if (name)
                *name = QString::fromUtf8(WineStand::read(process + u"/comm"_s).trimmed());
            return pid;
        }
    }
    return 0;
}

bool running(qint64 pid)
{
    const QByteArray stat = WineStand::read(u"/proc/%1/stat"_s.arg(pid));
    // The name in brackets may itself hold blanks or brackets, so the state is looked up after the
    // last one. In "812 (wineserver) S 1" the bracket is at 15 and the state at 17. A process that
    // has gone reads as empty, which gives -1 and false; a zombie (Z) counts as ended.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

} // namespace

class TestWineExchange : public QObject
{
    Q_OBJECT

    WineStand m_stand;

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions, so they may rely on a built
    // prefix.
    void initTestCase() { QVERIFY(m_stand.build()); }

    // Sends one base through both directions. The Cyrillic letters and blanks in the paths and the
    // password show that quoting and the code page survive the way into the Windows program.
    void unloadThenLoadRunTheWindows1C()
    {
        JobFixture f(5);
        const QString name = u"ЦБ"_s;
        const QString base = m_stand.folder(u"Торговый дом/ЦБ база"_s);
        const QString exchange = m_stand.folder(u"обмен"_s);
        f.setOptions([this](MainOptions& o) { o.pathTo1C = m_stand.program(); });
        BaseRecord record = f.folderBase(name, base);
        record.oneSPsw = u"пароль 1"_s;
        record.baseCode = u"A01"_s;
        record.sendFile = base + u"/CP/A010.zip"_s;
        record.sendLocalFilename = exchange + u"/A010.zip"_s;
        record.recLocalFilename = exchange + u"/A011.zip"_s;
        record.recDir = base + u"/PC/"_s;
        QDir().mkpath(record.recDir);
        const qint32 id = f.addBase(record);

        f.host->startUnload(id, false, -1);
        QVERIFY(f.runIdle(180000));
        const QString sent = exchange + u"/A010.zip"_s;
        QCOMPARE(f.lines(),
            (QStringList { line(name, u"Вход в процесс выгрузки"_s),
                line(name, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
                line(name, u"Запускаем 1С для автообмена ["_s + base + u"]..."_s),
                local(name,
                    u"Копируем файл из "_s + quoted(record.sendFile) + u" в "_s + quoted(sent) + u"..."_s),
                local(name, u"Файл скопирован."_s), line(name, u"Выход с процесса выгрузки"_s) }));
        const QString prm = onlyParameterFile(f);
        QCOMPARE(WineStand::read(base + u"/cmdline.txt"_s),
            CodePage::encode(u"\"C:\\Program Files\\1Cv77\\BIN\\1cv7s.exe\" CONFIG /D\""_s
                + WineStand::onZ(base) + u"\" /N\"Администратор\" /P\"пароль 1\" /@\""_s + WineStand::onZ(prm)
                + u"\""_s));
        QVERIFY(WineStand::read(base + u"/titles.txt"_s)
                    .contains(CodePage::encode(WineStand::onZ(base) + u"\\="_s)));
        QCOMPARE(readAll(sent), readAll(record.sendFile));
        QVERIFY(ZipArchive(sent, ZipArchive::Mode::Read).indexOf(u"Exchange.dat"_s) >= 0);

        f.host->clearRecords();
        // With the unload's file gone, the lookup after the load can find just the load's own
        // parameter file, and from it the right log.
        QFile::remove(prm);
        ZipArchive incoming(record.recLocalFilename, ZipArchive::Mode::Create);
        incoming.addData(
            u"Exchange.dat"_s, QByteArray("From=A01\r\n"), QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        incoming.save();
        f.host->startLoad(id, -1);
        QVERIFY(f.runIdle(180000));
        const QString fetched = base + u"/PC/A011.zip"_s;
        // The line about creating a new base is absent here: the unload has already put its title
        // in the prefix's registry.
        QCOMPARE(f.lines(),
            (QStringList { line(name, u"Вход в процесс загрузки"_s),
                local(name, u"Копируем файл "_s + quoted(record.recLocalFilename) + u"..."_s),
                local(name, u"Скопировали файл "_s + quoted(record.recLocalFilename)),
                line(name, u"Запускаем 1С для автообмена ["_s + base + u"]..."_s),
                line(name, u"Автоообмен завершен без ошибок!"_s),
                line(name, u"Выход с процесса загрузки"_s) }));
        QVERIFY(QFile::exists(fetched));
        QVERIFY(WineStand::read(BatchFiles::logPathFor(onlyParameterFile(f))).contains("DistUplSuc"));
    }

    // Wine's server holds every file that a Windows program of its prefix opens: ending it would end
    // every 1C of the prefix, this program's own runs included.
    void wineServerSurvivesTheExclusiveLoad()
    {
        JobFixture f(20);
        const QString name = u"Склад"_s;
        const QString base = m_stand.folder(u"монопольно/склад"_s);
        const QString exchange = m_stand.folder(u"монопольно/обмен"_s);
        JobFixture::writeFile(base + u"/1Cv7.DD"_s, QByteArray());
        JobFixture::writeFile(base + u"/SYSLOG/links.tmp"_s, "1;Kladovshik\r\n");
        f.setOptions([this](MainOptions& o) {
            o.pathTo1C = m_stand.program();
            o.exclusiveWait = 2;
        });
        BaseRecord record = f.folderBase(name, base);
        record.baseCode = u"A01"_s;
        record.recLocalFilename = exchange + u"/A011.zip"_s;
        record.recDir = base + u"/PC/"_s;
        record.recMono = true;
        record.recHardFreeUsers = true;
        record.recCheckOldFile = false;
        QDir().mkpath(record.recDir);
        const qint32 id = f.addBase(record);
        ZipArchive incoming(record.recLocalFilename, ZipArchive::Mode::Create);
        const QDateTime made(QDate(2024, 3, 5), QTime(9, 0));
        incoming.addData(u"Exchange.dat"_s, QByteArray("From=CB\r\n"), made);
        incoming.addData(u"1Cv7.MD"_s, QByteArray("configuration"), made);
        incoming.save();

        // A user's 1C in the same prefix, which this program did not start, keeps the base open.
        JobFixture::writeFile(base + u"/Hold"_s, QByteArray());
        // WINEPREFIX puts this program under the same wineserver as the job's runs. The Russian
        // locale gives it code page 1251, in which the command line below is encoded. The stand
        // has removed DISPLAY, so the private display is applied here too.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"WINEPREFIX"_s, m_stand.prefix());
        environment.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
        environment.insert(u"WINEDEBUG"_s, u"-all"_s);
        PrivateDisplay::apply(environment);
        QProcess user;
        user.setProcessEnvironment(environment);
        user.start(u"wine"_s, { WineRunner::launcherPath() });
        QVERIFY(user.waitForStarted(30000));
        user.write(CodePage::encode(u"\"C:\\Program Files\\1Cv77\\BIN\\1cv7s.exe\" ENTERPRISE /D\""_s
            + WineStand::onZ(base) + u"\" /@\""_s + WineStand::onZ(base + u"/none.prm"_s) + u"\"\n"_s));
        user.closeWriteChannel();
        QString serverName;
        const QString marker = base + u"/1Cv7.DD"_s;
        QTRY_VERIFY_WITH_TIMEOUT(wineServerHolding(m_stand.prefix(), marker, &serverName) > 0, 120000);
        const qint64 server = wineServerHolding(m_stand.prefix(), marker);
        // Must come after that wait and before the load: the job's own 1C runs in the same base
        // and would also sleep for ever if it found Hold. The user's copy is already asleep and
        // keeps its handle.
        QVERIFY(QFile::remove(base + u"/Hold"_s));

        f.host->startLoad(id, -1);
        QVERIFY(f.runIdle(180000));
        const QStringList lines = f.lines();
        // The name and the path go in through one arg call, so a percent sign in the first cannot
        // be taken for the place of the second.
        const QString spared = line(name,
            u"Не завершаем процесс %1 (%2), открыт файл %3: это сервер Wine, с ним завершились бы все "
            u"программы Windows его префикса."_s.arg(server)
                .arg(serverName, quoted(QFileInfo(base + u"/1Cv7.DD"_s).canonicalFilePath())));
        // Checks that these lines are present, not their order or what else was logged; a failure
        // prints the whole log.
        for (const QString& expected : { line(name, u"Найден MD-файл!"_s),
                 line(name, u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s), spared,
                 line(name, u"Автоообмен завершен без ошибок!"_s) })
            QVERIFY2(lines.contains(expected), qPrintable(expected + u"\n\n"_s + lines.join(u'\n')));
        // The same process must still be alive, since a server started afresh would have another
        // pid.
        QVERIFY(running(server));
        QVERIFY(!QFileInfo::exists(base + u"/SYSLOG/links.tmp"_s));
        // The user's program sleeps without end, so it has to be ended here.
        user.kill();
        user.waitForFinished(10000);
    }

    // 1C's data unload of the archive job, with the archive and its log in the prefix's Windows form.
    void archiveRunsTheWindows1C()
    {
        JobFixture f(5);
        const QString name = u"Архивация"_s;
        const QString base = m_stand.folder(u"Склад база"_s);
        const QString folder = m_stand.folder(u"архивы 1С"_s);
        f.setOptions([this](MainOptions& o) { o.pathTo1C = m_stand.program(); });
        ArcOptions arc;
        arc.dbPath = base;
        arc.login = u"Администратор"_s;
        arc.password = u"пароль 2"_s;
        arc.path = folder + u'/';
        f.host->setArcOptions(arc);

        f.host->startArchive();
        QVERIFY(f.runIdle(180000));
        const QStringList archives = QDir(folder).entryList({ u"*.zip"_s }, QDir::Files);
        // The job picks the archive's name, so the test finds it in the folder; this check must
        // precede first(), which needs a non-empty list.
        QCOMPARE(archives.size(), 1);
        const QString archive = folder + u'/' + archives.first();
        QCOMPARE(f.lines(),
            (QStringList { line(name, u"Вход в процесс архивации ИБ."_s) + u" {Arc}"_s,
                line(name, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
                line(name, u"Запускаем 1С для выгрузки данных ["_s + base + u"]..."_s),
                line(name, u"Файл выгрузки: ["_s + archive + u']'),
                line(name, u"Выход с процесса архивации ИБ."_s) + u" {Arc}"_s }));
        const QString prm = onlyParameterFile(f);
        QCOMPARE(WineStand::read(base + u"/cmdline.txt"_s),
            CodePage::encode(u"\"C:\\Program Files\\1Cv77\\BIN\\1cv7s.exe\" CONFIG /D\""_s
                + WineStand::onZ(base) + u"\" /N\"Администратор\" /P\"пароль 2\" /@\""_s + WineStand::onZ(prm)
                + u"\""_s));
        QVERIFY(readAll(prm).contains(
            CodePage::encode(u"\r\nUnloadToFile="_s + WineStand::onZ(archive) + u"\r\n"_s)));
        QVERIFY(readAll(prm).contains(
            CodePage::encode(u"\r\nOutput="_s + WineStand::onZ(BatchFiles::logPathFor(prm)) + u"\r\n"_s)));
        QVERIFY(WineStand::read(base + u"/titles.txt"_s)
                    .contains(CodePage::encode(WineStand::onZ(base) + u"\\="_s)));
        ZipArchive::verify(archive);
    }

    // Both jobs must report the unreachable path and stop before 1C is started. Nothing executes
    // the two-byte program file; it is there for pathTo1C to name.
    void aPathNoDriveReachesIsAClearError()
    {
        JobFixture f;
        // A prefix whose only drive is C:, so nothing under /tmp is reachable.
        const QString prefix = m_stand.folder(u"без диска Z/prefix"_s);
        QDir(prefix).mkpath(u"dosdevices"_s);
        QDir(prefix).mkpath(u"drive_c/1Cv77"_s);
        // Wine finds its drives through the links in dosdevices. This one is relative to that
        // folder, and no z: is made beside it.
        QVERIFY(QFile::link(u"../drive_c"_s, prefix + u"/dosdevices/c:"_s));
        JobFixture::writeFile(prefix + u"/drive_c/1Cv77/1cv7s.exe"_s, "MZ");
        f.setOptions([&prefix](MainOptions& o) { o.pathTo1C = prefix + u"/drive_c/1Cv77/1cv7s.exe"_s; });
        const QString base = m_stand.folder(u"вне дисков"_s);
        const qint32 id = f.addBase(f.folderBase(u"Вне"_s, base));

        f.host->startUnload(id, false, -1);
        QVERIFY(f.runIdle());
        const QStringList unload = f.lines();
        QCOMPARE(unload.size(), 4);
        // The unload already fails on its parameter file, whose name is generated, so the check
        // stops at the folder. The load's message below names the base folder and can be compared
        // in full.
        QVERIFY2(unload.at(1).startsWith(u"![Вне] - Путь \""_s + f.file(u"TempFiles/"_s))
                && unload.at(1).contains(u"не виден 1С под Wine"_s),
            qPrintable(unload.at(1)));
        QCOMPARE(unload.at(2), error(u"Вне"_s, u"Ошибка! Невозможно содлать пакетный файл 1С"_s));

        f.host->clearRecords();
        f.host->startLoad(id, -1);
        QVERIFY(f.runIdle());
        QVERIFY(f.lines().contains(error(u"Вне"_s,
            u"Путь \""_s + base + u"\" не виден 1С под Wine: ни один диск префикса \""_s + prefix
                + u"\" (папка dosdevices) не ведет к нему."_s)));
        QVERIFY(!f.lines().join(u"\n"_s).contains(u"Запускаем 1С"_s));
        // No process carries this prefix in its environment, so neither job left a Wine program or
        // server behind.
        QVERIFY(WineStand::processesOf(prefix).isEmpty());
    }
};

// A core application is enough: the windows belong to the Windows programs, not to this process.
QTEST_GUILESS_MAIN(TestWineExchange)
#include "TestWineExchange.moc"
