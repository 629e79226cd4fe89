#include "ArchiveStand.h"
#include "jobs/JobLine.h"
#include "jobs/OneSTitle.h"
#include "jobs/SpentBatchFiles.h"
#include "platform/CodePage.h"
#include "platform/RegistryStore.h"
#include "platform/ZipArchive.h"
#include "tests/jobs/JobFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Puts the job's prefix before the text; lines of the job without a category are expected in just
// this form.
QString arc(const QString& text)
{
    return u"[Архивация] - "_s + text;
}

// The same with the category at the end, so "X" becomes "[Архивация] - X {Arc}".
QString arcLine(const QString& text)
{
    return arc(text) + u" {Arc}"_s;
}

// An error has "!" before the prefix, and the braces appear when a category is given: "X" with
// "Arc" becomes "![Архивация] - X {Arc}", and without it "![Архивация] - X".
QString arcError(const QString& text, const QString& category = QString())
{
    return u'!' + arc(text) + (category.isEmpty() ? QString() : u" {"_s + category + u'}');
}

// These five lines make up a first passing run, in this order. They are compared letter for letter
// with the job's own texts, so a changed word on one side fails nearly all the tests here.
const QString kEnter = arcLine(u"Вход в процесс архивации ИБ."_s);
const QString kExit = arcLine(u"Выход с процесса архивации ИБ."_s);
// Expected when the base is not yet registered with 1C, so it is absent from the second run in the
// same fixture.
const QString kNewBase = arc(u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s);
// The angle brackets are the placeholders that ArchiveStand::normalized() puts in place of real
// paths.
const QString kRun = arc(u"Запускаем 1С для выгрузки данных [<base>]..."_s);
const QString kFile = arc(u"Файл выгрузки: [<archive>]"_s);

// A missing file reads as empty, so the tests count the files before they compare contents.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tests write into the archive folder before any job has made it, so they depend on the fixture's
// function to make missing folders.
void writeFile(const QString& path, const QByteArray& content)
{
    JobFixture::writeFile(path, content);
}

// Gives full paths sorted by name. A TempFiles folder that does not exist gives an empty list and
// no failure.
QStringList scratchFiles(const JobFixture& f, const QString& pattern)
{
    QStringList paths;
    const QDir dir(f.file(u"TempFiles"_s));
    for (const QString& name : dir.entryList({ pattern }, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

// An expected line ending in "*" matches every line that begins with the rest.
void compareLines(const QStringList& actual, const QStringList& expected)
{
    // The sizes are compared first, which keeps at(i) within both lists; the loop then stops at
    // the first difference.
    bool same = actual.size() == expected.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i) {
        const QString& want = expected.at(i);
        // For "abc*" the star is cut off and the line must begin with "abc". The star counts at
        // the very end alone, so an expected line with a category behind it is compared whole.
        same = want.endsWith(u'*') ? actual.at(i).startsWith(want.chopped(1)) : actual.at(i) == want;
    }
    // Shows both lists in full, since one missing line shifts all that follow. A failure returns
    // from this helper and not from the test, whose later checks still run.
    QVERIFY2(same, qPrintable(u"got:\n"_s + actual.join(u'\n') + u"\nexpected:\n"_s + expected.join(u'\n')));
}

} // namespace

// Each test, and each row of failures(), has its own fixture and stand, so no registration,
// archive or knob passes from one to the next.
class TestArchiveJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passingRunWritesAWholeArchive()
    {
        JobFixture f;
        ArchiveStand s(f);
        // The recording 1C is used here to see the arguments as they arrive, and showInTray is on
        // because a balloon is expected at the end.
        f.setOptions([&](MainOptions& o) {
            o.pathTo1C = s.recordingOneS();
            o.showInTray = true;
        });
        f.host->startArchive();
        QVERIFY(f.runIdle());

        compareLines(s.normalized(f.lines()), { kEnter, kNewBase, kRun, kFile, kExit });
        QCOMPARE(s.archives().size(), 1);
        const QString archive = s.archiveFolder + u'/' + s.archives().first();
        // The normalized lines show <archive> for the path, so the real one is looked for in the
        // untouched lines.
        QVERIFY(f.lines().contains(arc(u"Файл выгрузки: ["_s + archive + u']')));
        // Minutes and seconds are left open because they depend on the moment of the run. The
        // milliseconds have at least two digits: 5 gives "_05" and 120 gives "_120".
        QVERIFY(QRegularExpression(u"^2024-03-05_10-\\d\\d-\\d\\d_\\d{2,3}\\.zip$"_s)
                    .match(s.archives().first())
                    .hasMatch());
        ZipArchive::verify(archive);
        QVERIFY(ZipArchive::entryNames(archive).contains(u"Users.txt"_s));
        ZipArchive zip(archive, ZipArchive::Mode::Read);
        // Reading a record out of the zip shows that the data of the base went in, not just that
        // the archive has the right shape.
        QVERIFY(zip.read(zip.indexOf(u"onec-sim-records.txt"_s)).contains(u"заказ 1"_s.toUtf8()));

        // The whole parameter file and command line.
        const QStringList prm = scratchFiles(f, u"*.prm"_s);
        QCOMPARE(prm.size(), 1);
        // Dropping the four characters of ".prm" leaves the stem, which the log shares: "x.prm"
        // goes with "x.log".
        const QString stem = prm.first().chopped(4);
        // The bytes are compared, so the order of the keys, the CR LF line ends and the code page
        // are all part of what is checked.
        QCOMPARE(readAll(prm.first()),
            CodePage::encode(u"[General]\r\nUnloadData=1\r\nOutput="_s + stem
                + u".log\r\nQuit=1\r\n[UnloadData]\r\nSharedMode=0\r\nUnloadToFile="_s + archive
                + u"\r\nIncludeUserDef=1\r\n"_s));
        // One argument stands on each line. The password has blanks and a ";" in it and must still
        // arrive as a single argument, without quotes added or parts split off.
        QCOMPARE(QString::fromUtf8(readAll(s.argumentsFile())).split(u'\n', Qt::SkipEmptyParts),
            (QStringList { u"CONFIG"_s, u"/D"_s + s.base.folder(), u"/N"_s + ArchiveStand::user(),
                u"/P"_s + ArchiveStand::password(), u"/@"_s + prm.first() }));
        // The log outlives the job; it is removed later together with the parameter file.
        QVERIFY(QFile::exists(stem + u".log"_s));

        // The base is known to 1C from now on, so the next run does not register it again.
        QVERIFY(RegistryStore().value(OneSTitle::titlesKey(), OneSTitle::valueName(s.base.folder())));

        QCOMPARE(f.host->balloons().size(), 1);
        const TestJobHost::Balloon& balloon = f.host->balloons().first();
        QCOMPARE(balloon.title, u"Меридекс"_s);
        QCOMPARE(balloon.seconds, 60);
        // The date and time are matched by their form. The folder is escaped, since a dot or
        // another special character in its path would otherwise be read as part of the expression.
        QVERIFY2(QRegularExpression(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\nАрхивация ИБ \""_s
                     + QRegularExpression::escape(s.base.folder()) + u"\" выполнена!$"_s)
                     .match(balloon.text)
                     .hasMatch(),
            qPrintable(balloon.text));
        QVERIFY(f.host->soundTicks().isEmpty());
        QVERIFY(!f.host->lists().arcRunning);
        // The untouched lines are searched, because normalizing could in principle change the
        // place where the password stood.
        QVERIFY(!f.lines().join(u'\n').contains(ArchiveStand::password()));
        QCOMPARE(s.filesWithThePassword(), QStringList());

        // Forgets the lines and balloons of the first run, so that the second is compared on its
        // own.
        f.host->clearRecords();
        f.setOptions([&](MainOptions& o) { o.pathTo1C = OneCBase::program(); });
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // No line about a new base this time: the first run has registered it.
        compareLines(s.normalized(f.lines()), { kEnter, kRun, kFile, kExit });
        // The first archive is still there beside the new one.
        QCOMPARE(s.archives().size(), 2);
    }

    // The run's parameter file and 1C's log stay a day after the job, then go; the archive stays.
    void scratchFilesGoADayAfterTheRun()
    {
        JobFixture f;
        ArchiveStand s(f);
        f.setOptions([&](MainOptions& o) { o.pathTo1C = OneCBase::program(); });
        f.host->startArchive();
        QVERIFY(f.runIdle());
        const QStringList prm = scratchFiles(f, u"*.prm"_s);
        // One run makes one parameter file and one log. These counts give the later numbers their
        // meaning: two files, then none.
        QCOMPARE(prm.size(), 1);
        QCOMPARE(scratchFiles(f, u"*.log"_s).size(), 1);
        // The clock is moved by hand, so the test need not wait. After half the time both files
        // must still be there.
        f.clock->advance(SpentBatchFiles::kKeptMs / 2);
        SpentBatchFiles::removeExpired();
        QCOMPARE(scratchFiles(f, u"*.*"_s).size(), 2);
        // The two steps add up to the kept time plus 1000 ms, which is past the limit whether or
        // not the limit itself counts.
        f.clock->advance(SpentBatchFiles::kKeptMs / 2 + 1000);
        SpentBatchFiles::removeExpired();
        QCOMPARE(scratchFiles(f, u"*.*"_s), QStringList());
        // The archive is as old as the scratch files but is not one of them.
        QCOMPARE(s.archives().size(), 1);
    }

    void wholeLogShownOnSuccess()
    {
        JobFixture f;
        ArchiveStand s(f);
        // Showing 1C's messages without the limit to errors is what brings the log into the
        // history of a passing run.
        f.setOptions([](MainOptions& o) {
            o.showConfMsg = true;
            o.confErrOnlyShow = false;
        });
        f.host->startArchive();
        QVERIFY(f.runIdle());
        const QStringList logs = scratchFiles(f, u"*.log"_s);
        QCOMPARE(logs.size(), 1);
        // The history holds text while the log file holds bytes of a code page, so the log is
        // decoded before it is compared.
        const QString log = CodePage::decode(readAll(logs.first()));
        QVERIFY(log.contains(u"UpDownDnldSuc"_s));
        // The expected lines are normalized as well, because the log put among them may hold real
        // paths that are replaced on the other side.
        compareLines(s.normalized(f.lines()),
            s.normalized({ kEnter, kNewBase, kRun, kFile, arc(u"\r\n\r\n"_s + log), kExit }));
        QCOMPARE(s.archives().size(), 1);
    }

    // The fault is a key that failures() turns into a setup, and the archive count is what must
    // lie in the folder afterwards. How far the job got can be read from the lines: the first four
    // rows stop before 1C is started, the others have kRun and kFile. Each row ends with kExit, so
    // a failure still closes the run in the history.
    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("showConfMsg");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("archives");
        QTest::newRow("1C missing") << u"1C missing"_s << false << false
                                    << QStringList { kEnter, arcError(u"Ошибка! 1С не найдено!"_s, u"Arc"_s),
                                           kExit }
                                    << 0;
        // The folder asked for lies inside the base folder, so normalizing leaves "<base>/нет" and
        // the last part stays readable.
        QTest::newRow("base folder missing")
            << u"base missing"_s << false << false
            << QStringList { kEnter,
                   arcError(u"Ошибка! Не правильный путь (<base>/нет) к информационной базе!"_s, u"Arc"_s),
                   kExit }
            << 0;
        // A file stands where a folder of the path should be, so the folder cannot be made even by
        // root.
        QTest::newRow("archive folder cannot be made")
            << u"archive folder"_s << false << false
            << QStringList { kEnter,
                   arcError(
                       u"Ошибка! Не удается создать каталог для архивов \"<arc>/файл/папка\"."_s, u"Arc"_s),
                   kExit }
            << 0;
        // Two errors are expected: one names the folder that could not be made, the other says
        // what the job lacks because of it.
        QTest::newRow("parameter file not writable")
            << u"parameter file"_s << false << false
            << QStringList { kEnter, arcError(u"Не удается создать папку \"<temp>\""_s),
                   arcError(u"Ошибка! Невозможно содлать пакетный файл 1С"_s), kExit }
            << 0;
        // The lines about the run and its file are written before the outcome of the start is
        // known, so they are there although no 1C ever ran.
        QTest::newRow("1C cannot start") << u"not a program"_s << false << false
                                         << QStringList { kEnter, kNewBase, kRun, kFile,
                                                arcError(u"Ошибка! 1С завершила работу с ошибкой."_s), kExit }
                                         << 0;
        QTest::newRow("1C exits non-zero")
            << u"exit code"_s << false << false
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(u"Ошибка! 1С завершила работу с ошибкой."_s), kExit }
            << 1;
        // With errors shown, the error found in the log is quoted on a line of its own before the
        // verdict.
        QTest::newRow("error in the log, errors only")
            << u"log error"_s << false << true
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(u"Обнаружена ошибка \"Ошибка выгрузки данных; задано настройкой FailCode\"!"_s),
                   arcError(u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s), kExit }
            << 0;
        // The same fault with both settings off: the quote is gone, the verdict stays. Hiding 1C's
        // messages must not hide the failure.
        QTest::newRow("error in the log, nothing of 1C shown")
            << u"log error"_s << false << false
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s), kExit }
            << 0;
        // 1C reports success and an error: the archive it wrote is not trusted.
        QTest::newRow("success and error in the log")
            << u"both codes"_s << true << true
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(u"Обнаружена ошибка \"Ошибка выгрузки данных; задано настройкой BothCodes\"!"_s),
                   arcError(u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s), kExit }
            << 1;
        // Exit code and archive are both fine here, yet without a log the run counts as failed;
        // the archive stays where it is.
        QTest::newRow("no log") << u"no log"_s << false << false
                                << QStringList { kEnter, kNewBase, kRun, kFile,
                                       arcError(
                                           u"Ошибка! Не удается прочитать лог 1С \"<temp>/<stem>.log\" (1С "
                                           u"не запустилась или была прервана до его записи)."_s),
                                       kExit }
                                << 1;
        // Exit code and log report success, so the job has to look for the file itself to notice
        // that it is missing.
        QTest::newRow("passing log, no archive")
            << u"remove"_s << false << false
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(
                       u"Ошибка! 1С не записала файл выгрузки \"<archive>\", архив не создан."_s, u"Arc"_s),
                   kExit }
            << 0;
        // The star leaves open how the zip code words its reason. This works because no category
        // follows, which makes the star the last character. The damaged file is not deleted, hence
        // the count of 1.
        QTest::newRow("passing log, broken archive")
            << u"cut"_s << false << false
            << QStringList { kEnter, kNewBase, kRun, kFile,
                   arcError(u"Ошибка! Файл выгрузки 1С поврежден, архив непригоден: Не удается открыть архив "
                            u"\"<archive>\": *"_s),
                   kExit }
            << 1;
    }

    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, showConfMsg);
        QFETCH(bool, errorsOnly);
        QFETCH(QStringList, lines);
        QFETCH(int, archives);
        JobFixture f;
        ArchiveStand s(f);
        // A copy, which some of the faults change; it is handed to the host below for all rows.
        ArcOptions options = s.options();
        f.setOptions([&](MainOptions& o) {
            // The same setting as in the passing run, which got its balloon, so the empty list at
            // the end is due to the failure.
            o.showInTray = true;
            o.showConfMsg = showConfMsg;
            o.confErrOnlyShow = errorsOnly;
        });
        // The keys must be spelled as in failures_data(). One that matches no branch sets no
        // fault, and the row would then fail on the lines of a passing run.
        if (fault == u"1C missing"_s) {
            f.setOptions([&](MainOptions& o) { o.pathTo1C = f.folder.root() + u"/нет/1cv7s.exe"_s; });
        } else if (fault == u"base missing"_s) {
            options.dbPath = s.base.folder() + u"/нет"_s;
        } else if (fault == u"archive folder"_s) {
            // Writing this file also brings the archive folder into being; the path asked for then
            // leads through the file.
            writeFile(s.archiveFolder + u"/файл"_s, "x");
            options.path = s.archiveFolder + u"/файл/папка"_s;
        } else if (fault == u"parameter file"_s) {
            // A plain file with the folder's name keeps the job from making the folder for its
            // parameter file.
            writeFile(f.file(u"TempFiles"_s), "a file where the folder should be");
        } else if (fault == u"not a program"_s) {
            // The file exists, so the check for a missing 1C passes and the failure comes at the
            // attempt to start it.
            writeFile(f.folder.root() + u"/1cv7s"_s, "MZ");
            f.setOptions([&](MainOptions& o) { o.pathTo1C = f.folder.root() + u"/1cv7s"_s; });
        } else if (fault == u"exit code"_s) {
            // The knob is tied to UnloadData, the command of this job.
            s.base.setKnob(u"ExitCode"_s, u"3"_s, u"UnloadData"_s);
        } else if (fault == u"log error"_s) {
            s.base.setKnob(u"FailCode"_s, u"1"_s, u"UnloadData"_s);
        } else if (fault == u"both codes"_s) {
            s.base.setKnob(u"BothCodes"_s, u"1"_s, u"UnloadData"_s);
        } else if (fault == u"no log"_s) {
            s.base.setKnob(u"NoLog"_s, u"1"_s, u"UnloadData"_s);
        } else if (fault == u"remove"_s || fault == u"cut"_s) {
            const QString lying = s.lyingOneS(fault);
            f.setOptions([&](MainOptions& o) { o.pathTo1C = lying; });
        }
        f.host->setArcOptions(options);
        f.host->startArchive();
        QVERIFY(f.runIdle());

        compareLines(s.normalized(f.lines()), lines);
        QCOMPARE(s.archives().size(), archives);
        QVERIFY(f.host->balloons().isEmpty());
        QVERIFY(!f.host->lists().arcRunning);
        // A failed run must not leave the password behind either, in a parameter file, a log or
        // anything else in the program folder.
        QCOMPARE(s.filesWithThePassword(), QStringList());
    }

    void onlyOneRunsAtATime()
    {
        JobFixture f;
        ArchiveStand s(f);
        // The delay keeps the first run going long enough for the other starts to fall into it.
        s.base.setKnob(u"SleepBefore"_s, u"1"_s, u"UnloadData"_s);
        f.host->startArchive();
        // The second start follows at once, before the event loop has had a turn, so the job must
        // count as running from the call itself.
        f.host->startArchive();
        // Three lines mean that the job has got as far as starting 1C. This loop also lets its
        // events run, and the third start below then meets a job in full swing.
        QTRY_VERIFY_WITH_TIMEOUT(f.lines().size() >= 3, 20000);
        QVERIFY(f.host->lists().arcRunning);
        // A start while the archive runs leaves no trace at all.
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // Three starts, but the lines and the archive of a single run.
        compareLines(s.normalized(f.lines()), { kEnter, kNewBase, kRun, kFile, kExit });
        QCOMPARE(s.archives().size(), 1);
        QVERIFY(!f.host->lists().arcRunning);

        // A failed run does not block the next one either.
        f.host->clearRecords();
        s.base.setKnob(u"SleepBefore"_s, QString(), u"UnloadData"_s);
        s.base.setKnob(u"ExitCode"_s, u"1"_s, u"UnloadData"_s);
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // What matters of the failed run is that it came to its end; its other lines are covered
        // by failures().
        QCOMPARE(f.lines().last(), kExit);
        s.base.clearKnobs();
        f.host->clearRecords();
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // The passing run after the failure has no line about a new base, as the very first run
        // registered it.
        compareLines(s.normalized(f.lines()), { kEnter, kRun, kFile, kExit });
    }

    void sameMillisecondKeepsBothArchives()
    {
        JobFixture f;
        ArchiveStand s(f);
        const QDateTime moment(QDate(2024, 3, 5), QTime(23, 0, 0, 5));
        // The clock must stand still and be set again before each run, or the second archive would
        // get a later name and there would be no clash.
        f.clock->setFrozen(true);
        for (int run = 0; run < 2; ++run) {
            f.clock->setNow(moment);
            f.host->startArchive();
            QVERIFY(f.runIdle());
        }
        // The 5 ms are written "05". The second run finds that name taken and adds "_1" before the
        // extension.
        QCOMPARE(s.archives(),
            (QStringList { u"2024-03-05_23-00-00_05.zip"_s, u"2024-03-05_23-00-00_05_1.zip"_s }));
        // Both are opened, so the second run did not write into the first one's file.
        for (const QString& name : s.archives())
            ZipArchive::verify(s.archiveFolder + u'/' + name);
    }

    void oldArchivesBeyondTheCountGo()
    {
        JobFixture f;
        ArchiveStand s(f);
        // Four archives from oldest to newest, with two and three digits of milliseconds, as the
        // job writes them. The checks below use these positions.
        const QStringList older { u"2024-02-27_22-00-00_00.zip"_s, u"2024-03-01_22-00-00_120.zip"_s,
            u"2024-03-02_22-00-00_99.zip"_s, u"2024-03-04_22-00-00_07.zip"_s };
        // None of these has the full form of the job's names. The first begins like an archive
        // older than all the others, so a rule that looked at the start of the name alone would
        // delete it.
        const QStringList unrelated { u"2024-01-01_00-00-00_00.zip.bak"_s, u"заметки.txt"_s,
            u"полная копия.zip"_s };
        for (const QString& name : older + unrelated)
            writeFile(s.archiveFolder + u'/' + name, "an older archive");
        // A folder with a perfect archive name and the earliest date: it would be the first to go
        // if the job did not tell files from folders.
        QVERIFY(QDir(s.archiveFolder).mkdir(u"2023-01-01_00-00-00_00.zip"_s));
        ArcOptions options = s.options();
        options.keep = 3;
        f.host->setArcOptions(options);

        // A failed run deletes nothing.
        s.base.setKnob(u"FailCode"_s, u"1"_s, u"UnloadData"_s);
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // All four are left. The one more is not a new archive, since this fault leaves none in
        // failures(), but another entry with a .zip name set up above.
        QCOMPARE(s.archives().size(), older.size() + 1);

        s.base.clearKnobs();
        f.host->clearRecords();
        f.host->startArchive();
        QVERIFY(f.runIdle());
        // Five archives of ours in the folder, three kept: the two oldest go, each with its line.
        const QString deleted = u"Удален старый архив \"<archive>\""_s;
        // No line about a new base, as the failed run has already registered it. The deletions
        // come after the new archive is written and before the exit line.
        compareLines(
            s.normalized(f.lines()), { kEnter, kRun, kFile, arcLine(deleted), arcLine(deleted), kExit });
        QCOMPARE(f.lines().mid(3, 2),
            (QStringList { arcLine(u"Удален старый архив \""_s + s.archiveFolder + u'/' + older.at(0) + u'"'),
                arcLine(u"Удален старый архив \""_s + s.archiveFolder + u'/' + older.at(1) + u'"') }));
        QStringList left = QDir(s.archiveFolder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Three kept archives, three unrelated files and the folder make seven entries.
        QCOMPARE(left.size(), 3 + unrelated.size() + 1);
        // The kept archives of the set are its last two. The third is the new one, whose name
        // depends on the clock, so it is covered by the count alone.
        for (const QString& name :
            unrelated + QStringList { u"2023-01-01_00-00-00_00.zip"_s, older.at(2), older.at(3) })
            QVERIFY2(left.contains(name), qPrintable(name));
    }
};

// The job and its host need an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestArchiveJob)
#include "TestArchiveJob.moc"
