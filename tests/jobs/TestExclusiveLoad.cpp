/*
 * Tests how a load that carries a new 1C configuration gets a base to itself: users are warned
 * through a stop file, given a pause, then evicted if they stay, before 1C is run. ExclusiveStand
 * first runs an unload on the central base so that A01 has a package to load. A test then puts
 * users or other file holders in place and starts the load. It compares the whole history, built
 * from opening(), warning() and success() or failure(), with what was logged. The history alone is
 * not enough, so tests also look at process states, the stop file and the SharedMode value handed
 * to 1C.
 */
#include "ExchangeStand.h"
#include "platform/CodePage.h"
#include "tests/support/FileHolder.h"
#include "tests/support/OwnRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pattern in lines() spells this name out again, so the two have to change together.
const QString kPeripheral = u"Филиал A01"_s;

// waitForFinished() answers false for a process that has already ended.
bool ends(QProcess* process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(5000);
}

QString p(const QString& message)
{
    return line(kPeripheral, message);
}

// A central base whose unload carries a configuration, and A01 ready to load it exclusively.
struct ExclusiveStand
{
    // The unload has to run here, after the WriteMD knob is set, because its package is what A01
    // will load. Clearing the records afterwards keeps its lines out of the histories compared
    // later, and the discarded newParameterFiles() call keeps its parameter file out of the count
    // in sharedMode().
    explicit ExclusiveStand(JobFixture& fixture)
        : f(fixture)
        , s(fixture)
    {
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        for (const qint32 id : { s.centralId, s.a01Id })
            f.setColumn(id, u"RecCheckOldFile"_s, u"n"_s);
        s.central.setKnob(u"WriteMD"_s, u"1"_s, u"Unload"_s);
        s.central.addRecord(u"новая конфигурация"_s);
        s.run(u"unload"_s, s.centralId);
        f.host->clearRecords();
        s.newParameterFiles();
    }

    // A user session that ignores the stop file, as a user who does not answer would.
    std::unique_ptr<QProcess> stubbornUser()
    {
        s.a01.setKnob(u"Stubborn"_s, u"1"_s, u"User"_s);
        auto user = s.a01.startUser();
        // The knob is cleared once this user has started, so that a user started next, like the
        // polite one in usersAreWarnedThenEvicted(), does heed the stop file.
        s.a01.setKnob(u"Stubborn"_s, QString(), u"User"_s);
        return user;
    }

    // Exactly one new parameter file is expected, from one load. Other outcomes come back as text,
    // such as "0 parameter files", so a failed comparison shows the reason.
    QString sharedMode()
    {
        const QStringList files = s.newParameterFiles();
        if (files.size() != 1)
            return u"%1 parameter files"_s.arg(files.size());
        const QString text = CodePage::decode(readAll(files.first()));
        const qsizetype at = text.indexOf(u"SharedMode="_s);
        // "SharedMode=" is 11 characters long, so 12 takes in the one digit after it, giving
        // "SharedMode=0" or "SharedMode=1".
        return at < 0 ? u"no SharedMode"_s : text.mid(at, 12);
    }

    // The opening lines of A01's load, up to the configuration found.
    QStringList opening(bool first = true) const
    {
        const QString source = s.exchangeFile(u"A010.zip"_s);
        QStringList lines { p(u"Вход в процесс загрузки"_s),
            local(kPeripheral, u"Копируем файл "_s + quoted(source) + u"..."_s),
            local(kPeripheral, u"Скопировали файл "_s + quoted(source)) };
        if (first)
            lines << p(u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s);
        return lines << p(u"Найден MD-файл!"_s);
    }

    // The default pause text is for tests that leave exclusiveWait alone. The others pass the text
    // for their own value in seconds: 90 reads "90 сек" and 3600 reads "60 мин".
    QStringList warning(const QString& pause = u"2 мин"_s) const
    {
        return { p(u"Создаем стоп-файл "_s + quoted(s.a01.stopFile())),
            p(u"Пауза "_s + pause + u", пусть выйдут все пользователи."_s) };
    }

    QString oneSRun() const { return p(u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s); }

    QStringList success() const
    {
        return { oneSRun(), p(u"Автоообмен завершен без ошибок!"_s),
            p(u"Помечаем последнее время обновления"_s), p(u"Выход с процесса загрузки"_s) };
    }

    // Unlike success(), there is no line about marking the update time, so a failed load that
    // marked it would break the comparison.
    QStringList failure() const
    {
        return { oneSRun(), error(kPeripheral, u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s),
            p(u"Выход с процесса загрузки"_s) };
    }

    // The history without the eviction's detail lines, which name process ids; those go to `ended`.
    // Every process ended must be named `holder`.
    QStringList lines(QList<qint64>* ended = nullptr, const QString& holder = u"onec-sim"_s) const
    {
        // The captures are the process id, the process name and the path of the open file. A line
        // that begins "Не завершаем" does not match and stays in the result, which
        // runsOfThisProgramAreNotEnded() relies on.
        static const QRegularExpression kill(u"^\\[Филиал A01\\] - Завершаем процесс (\\d+) \\(([^)]*)\\), "
                                             u"открыт файл \"(.*)\"$"_s);
        QStringList result;
        for (const QString& text : f.lines()) {
            const QRegularExpressionMatch match = kill.match(text);
            if (!match.hasMatch()) {
                result.append(text);
                continue;
            }
            if (ended)
                ended->append(match.captured(1).toLongLong());
            // The slash matters: without it a file in the sibling folder "<folder>-old" would pass
            // as one inside the base. A kill line that fails either check is kept with a prefix,
            // so the caller's comparison fails and shows it. Its process id has been added to
            // `ended` by then.
            if (match.captured(2) != holder || !match.captured(3).startsWith(s.a01.folder() + u'/'))
                result.append(u"UNEXPECTED: "_s + text);
        }
        return result;
    }

    // Only a reference is kept, so the fixture must outlive the stand; each test declares the
    // fixture first.
    JobFixture& f;
    ExchangeStand s;
};

} // namespace

class TestExclusiveLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usersAreWarnedThenEvicted()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        const OneCBase& base = e.s.a01;
        auto stubborn = e.stubbornUser();
        auto polite = base.startUser();
        QVERIFY(stubborn && polite);
        // Three processes that must survive the eviction: one holding only the folder itself, one
        // holding a file in a folder whose path merely starts with the same characters, and one
        // holding a file elsewhere.
        const auto folderOnly = FileHolder::start(base.folder());
        JobFixture::writeFile(base.folder() + u"-old/1Cv7.DD"_s, QByteArray());
        const auto sibling = FileHolder::start(base.folder() + u"-old/1Cv7.DD"_s);
        JobFixture::writeFile(f.file(u"outside.txt"_s), "x");
        const auto outside = FileHolder::start(f.file(u"outside.txt"_s));
        QVERIFY(folderOnly && sibling && outside);
        QVERIFY(base.inUse());
        // Taken while the user is running, since QProcess reports an id of 0 once the process has
        // ended.
        const qint64 stubbornPid = stubborn->processId();
        // 1C takes a moment, so the stop file can be seen while it runs.
        e.s.a01.setKnob(u"SleepBefore"_s, u"1"_s, u"Load"_s);

        // startLoad() is used here instead of run() so that the state of the base can be checked
        // in the middle of the load, once 1C's command line shows up. By then the users must be
        // out and the lock file gone, with the stop file still there. runIdle() then lets the load
        // finish.
        f.host->startLoad(e.s.a01Id, -1);
        const QString run = u"CONFIG /D"_s + base.folder();
        QTRY_VERIFY_WITH_TIMEOUT(processMentions(run), 30000);
        QVERIFY(QFileInfo::exists(base.stopFile()));
        QVERIFY(!base.inUse());
        QVERIFY(!QFileInfo::exists(base.file(u"1Cv7.LCK"_s)));
        QVERIFY(f.runIdle());

        QList<qint64> ended;
        QCOMPARE(e.lines(&ended),
            e.opening() + e.warning()
                + QStringList { p(u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s) } + e.success());
        // Only the stubborn user's id is required; the test does not insist that it is the sole
        // one.
        QVERIFY2(ended.contains(stubbornPid), qPrintable(e.lines().join(u'\n')));
        QCOMPARE(e.sharedMode(), u"SharedMode=0"_s);
        QVERIFY(base.hasRecord(u"новая конфигурация"_s));
        QVERIFY(QFileInfo::exists(base.file(u"1Cv7.MD"_s)));
        QVERIFY(!QFileInfo::exists(base.stopFile()));
        QVERIFY(ends(stubborn.get()));
        QVERIFY(ends(polite.get()));
        for (const auto* other : { folderOnly.get(), sibling.get(), outside.get() })
            QCOMPARE(other->state(), QProcess::Running);
    }

    // Both users heed the stop file, so no eviction line is expected. lines() would filter out
    // single kill lines, but the heading before them would remain and fail the comparison. The
    // normal exit status confirms that the first user was not killed by a signal.
    void usersWhoLeaveAreNotEvicted()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        f.setOptions([](MainOptions& o) { o.exclusiveWait = 90; });
        auto first = e.s.a01.startUser();
        auto second = e.s.a01.startUser();
        QVERIFY(first && second);
        e.s.run(u"load"_s, e.s.a01Id);
        QCOMPARE(e.lines(), e.opening() + e.warning(u"90 сек"_s) + e.success());
        QCOMPARE(e.sharedMode(), u"SharedMode=0"_s);
        QVERIFY(ends(first.get()));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QVERIFY(!QFileInfo::exists(e.s.a01.stopFile()));
    }

    void failedLoadLeavesTheStopFile()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        e.s.a01.setKnob(u"FailCode"_s, u"1"_s, u"Load"_s);
        e.s.run(u"load"_s, e.s.a01Id);
        QCOMPARE(e.lines(),
            e.opening() + e.warning()
                + QStringList { p(u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s) } + e.failure());
        QVERIFY(QFileInfo::exists(e.s.a01.stopFile()));
        QVERIFY(ends(stubborn.get()));
        // A user cannot come back while it is there; the next exchange removes it.
        QVERIFY(!e.s.a01.startUser());
        // Without this the load's lines would come first and mid(0, 2) would not pick the start of
        // the unload.
        f.host->clearRecords();
        e.s.run(u"unload"_s, e.s.a01Id);
        QCOMPARE(f.lines().mid(0, 2),
            (QStringList {
                p(u"Вход в процесс выгрузки"_s), p(u"Удаляем стоп-файл "_s + quoted(e.s.a01.stopFile())) }));
        QVERIFY(!QFileInfo::exists(e.s.a01.stopFile()));
    }

    // With RecHardFreeUsers off the warning and the pause still happen, but no eviction follows.
    // The load still asks for exclusive access (SharedMode=0), fails, and leaves the stop file
    // behind.
    void withoutForceTheUserStays()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        f.setColumn(e.s.a01Id, u"RecHardFreeUsers"_s, u"n"_s);
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        e.s.run(u"load"_s, e.s.a01Id);
        // 1C itself refuses exclusive access while the user is in.
        QCOMPARE(e.lines(), e.opening() + e.warning() + e.failure());
        QCOMPARE(e.sharedMode(), u"SharedMode=0"_s);
        QCOMPARE(stubborn->state(), QProcess::Running);
        QVERIFY(e.s.a01.inUse());
        QVERIFY(QFileInfo::exists(e.s.a01.stopFile()));
    }

    // A process that holds just the folder does not count as a user, so neither the warning nor
    // the pause is expected.
    void nobodyInTheBase()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        const auto folderOnly = FileHolder::start(e.s.a01.folder());
        QVERIFY(folderOnly);
        e.s.run(u"load"_s, e.s.a01Id);
        // No one to warn or evict; the configuration still needs exclusive access.
        QCOMPARE(e.lines(), e.opening() + e.success());
        QCOMPARE(e.sharedMode(), u"SharedMode=0"_s);
        QVERIFY(!QFileInfo::exists(e.s.a01.stopFile()));
        QVERIFY(QFileInfo::exists(e.s.a01.file(u"1Cv7.MD"_s)));
    }

    // With RecMono off the load goes straight to 1C in shared mode. The history has no line about
    // the found configuration, hence the removeLast(), and no warning, and the user is left
    // running.
    void exclusiveLoadTurnedOff()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        f.setColumn(e.s.a01Id, u"RecMono"_s, u"n"_s);
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        e.s.run(u"load"_s, e.s.a01Id);
        QStringList expected = e.opening();
        expected.removeLast();
        QCOMPARE(e.lines(), expected + e.failure());
        QCOMPARE(e.sharedMode(), u"SharedMode=1"_s);
        QCOMPARE(stubborn->state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(e.s.a01.stopFile()));
    }

    void sqlServerIsRestartedBeforeTheScan()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        // Swapping 1Cv7.DD for 1Cv7.DDS makes the base count as an SQL one, which is what brings
        // the server restart into the load.
        QVERIFY(QFile::remove(e.s.a01.file(u"1Cv7.DD"_s)));
        JobFixture::writeFile(e.s.a01.file(u"1Cv7.DDS"_s), QByteArray());
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        // The stop command ends the user itself: the scan that follows finds nobody.
        const QString started = f.file(u"sql-started"_s);
        f.setOptions([&](MainOptions& o) {
            o.sqlStopCommand = u"/bin/kill -TERM "_s + QString::number(stubborn->processId());
            o.sqlStartCommand = u"/usr/bin/touch "_s + started;
        });
        e.s.run(u"load"_s, e.s.a01Id);
        QList<qint64> ended;
        const QStringList restart { p(u"Перезапускаем MS SQL сервер..."_s),
            p(u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s) };
        QCOMPARE(e.lines(&ended), e.opening() + e.warning() + restart + e.success());
        // An empty list shows that the stop command had taken effect before the scan looked for
        // holders. In the other order the stubborn user would have been listed here.
        QVERIFY(ended.isEmpty());
        QVERIFY(ends(stubborn.get()));
        QCOMPARE(stubborn->exitStatus(), QProcess::NormalExit);
        QVERIFY(QFileInfo::exists(started));
    }

    // A base copied from Windows keeps 1C's names in whatever letter case they had there, and 1C on
    // Windows or under Wine finds them so.
    void namesInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("links");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("marker");
        QTest::newRow("upper case, as Windows shows them")
            << u"SYSLOG/LINKS.TMP"_s << u"1CV7.LCK"_s << u"1CV7.DD"_s;
        QTest::newRow("lower case") << u"syslog/links.tmp"_s << u"1cv7.lck"_s << u"1cv7.dd"_s;
        QTest::newRow("SQL base, mixed case") << u"Syslog/Links.Tmp"_s << u"1Cv7.lck"_s << u"1cv7.Dds"_s;
    }

    void namesInAnyLetterCase()
    {
        QFETCH(QString, links);
        QFETCH(QString, lock);
        QFETCH(QString, marker);
        JobFixture f(50);
        ExclusiveStand e(f);
        const OneCBase& base = e.s.a01;
        // The base's own marker is removed so that the row's spelling is the only one present.
        QVERIFY(QFile::remove(base.file(u"1Cv7.DD"_s)));
        for (const QString& name : { links, lock, marker })
            JobFixture::writeFile(base.file(name), QByteArray());
        // Only the third row is an SQL base: "1cv7.Dds" ends in "s", while "1CV7.DD" and "1cv7.dd"
        // do not. The commands are set for all rows, so the missing restart line in the first two
        // shows that the marker decides.
        const bool sql = marker.endsWith(u"s"_s, Qt::CaseInsensitive);
        f.setOptions([](MainOptions& o) {
            o.sqlStopCommand = u"/bin/true"_s;
            o.sqlStartCommand = u"/bin/true"_s;
        });
        // A user of the base: 1C under Windows holds its session's entry in links.tmp.
        auto user = FileHolder::start(base.file(links), true);
        QVERIFY(user);
        const qint64 userPid = user->processId();

        e.s.run(u"load"_s, e.s.a01Id);
        QList<qint64> ended;
        QStringList eviction;
        if (sql)
            eviction << p(u"Перезапускаем MS SQL сервер..."_s);
        eviction << p(u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s);
        // The user here is a FileHolder, whose process is named "sleep", not the simulated 1C that
        // lines() expects by default.
        QCOMPARE(e.lines(&ended, u"sleep"_s), e.opening() + e.warning() + eviction + e.success());
        QCOMPARE(ended, QList<qint64> { userPid });
        QVERIFY(ends(user.get()));
        QCOMPARE(e.sharedMode(), u"SharedMode=0"_s);
        // The links and lock files must be gone under the row's own spelling, while the marker,
        // which belongs to the base, has to survive.
        QVERIFY(!QFileInfo::exists(base.file(links)));
        QVERIFY(!QFileInfo::exists(base.file(lock)));
        QVERIFY(QFileInfo::exists(base.file(marker)));
        QVERIFY(base.hasRecord(u"новая конфигурация"_s));
    }

    // 1C runs of this program (an unload of the same base, say) end by themselves or at their time
    // limit; the eviction names them and ends only the users.
    void runsOfThisProgramAreNotEnded()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        const qint64 stubbornPid = stubborn->processId();
        // This process holds a file of the base just as a user would, so only its origin can spare
        // it.
        const OwnRun run(e.s.a01.file(u"1Cv7.DD"_s), OwnRun::Shape::Child);
        QVERIFY(run.holder() > 0);

        e.s.run(u"load"_s, e.s.a01Id);
        QList<qint64> ended;
        const QString spared = u"Не завершаем процесс %1 (sleep), открыт файл %2: его запустил Меридекс, он "
                               u"завершится сам или по своему лимиту времени."_s.arg(run.holder())
                                   .arg(quoted(QFileInfo(e.s.a01.file(u"1Cv7.DD"_s)).canonicalFilePath()));
        // The line about the spared process carries its id and the canonical path of the file, and
        // is compared in full. The stubborn user's kill line is filtered out, and its id is
        // checked through `ended`.
        const QStringList eviction { p(u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s), p(spared) };
        QCOMPARE(e.lines(&ended), e.opening() + e.warning() + eviction + e.success());
        QCOMPARE(ended, QList<qint64> { stubbornPid });
        QVERIFY(ends(stubborn.get()));
        QVERIFY(run.alive());
    }

    // The pause is set to an hour, so the test can only finish in time if shutdown() breaks it
    // off. The load must then withdraw the stop file, leave the user alone and end without writing
    // a parameter file for 1C.
    void closingProgramCutsThePauseShort()
    {
        JobFixture f(50);
        ExclusiveStand e(f);
        f.setOptions([](MainOptions& o) { o.exclusiveWait = 3600; });
        auto stubborn = e.stubbornUser();
        QVERIFY(stubborn);
        f.host->startLoad(e.s.a01Id, -1);
        // The stop file is the sign that the load has got as far as warning the users; shutting
        // down earlier would test a different path.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(e.s.a01.stopFile()), 30000);
        f.host->starter().shutdown();
        const QStringList cut { p(u"Пауза прервана: программа закрывается."_s),
            p(u"Выход с процесса загрузки"_s) };
        QCOMPARE(e.lines(), e.opening() + e.warning(u"60 мин"_s) + cut);
        QVERIFY(!QFileInfo::exists(e.s.a01.stopFile()));
        QCOMPARE(stubborn->state(), QProcess::Running);
        QVERIFY(e.s.newParameterFiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExclusiveLoad)
#include "TestExclusiveLoad.moc"
