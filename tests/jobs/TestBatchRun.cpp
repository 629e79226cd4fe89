/*
 * Exercises how a batch run of 1C is prepared and watched: the parameter file and its time-based
 * name, the argument list, the errors picked out of an exchange log, and the exit code or time
 * limit of a child process. Tests that touch files first build a TempProgramFolder, because the
 * paths under test are resolved inside it. Tests that depend on time build a TestClock, either
 * frozen to make names predictable or sped up to make minutes pass quickly. Child processes are
 * real ones, started through sh and sleep and looked up in /proc, so a Linux system is needed.
 */
#include "jobs/BatchFiles.h"
#include "jobs/OneSBatch.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProcessRunner.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Ends every line with CRLF, the last one included, and encodes through CodePage, so that a
// parameter file can be compared byte for byte.
QByteArray encodeLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += CodePage::encode(line) + "\r\n";
    return bytes;
}

// A file that cannot be opened reads as empty. The /proc scan in timeLimit relies on this when a
// process ends between the listing and the read.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stemIsTheTimeInPlainNumbers()
    {
        TempProgramFolder folder;
        const QDateTime time(QDate(2024, 3, 5), QTime(7, 4, 9, 45));
        // The parts are joined without zero padding: 2024, 3, 5, 7, 4, 9 and 45 ms give
        // 20243574945.
        QCOMPARE(BatchFiles::stemFor(time), folder.file(QStringLiteral("TempFiles/20243574945")));
        // Just the last suffix changes; a folder that itself ends in .prm keeps its name.
        QCOMPARE(BatchFiles::logPathFor(QStringLiteral("/a.prm/b.prm")), QStringLiteral("/a.prm/b.log"));
    }

    void exchangeParameterFile_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("load");
        QTest::addColumn<bool>("noClose");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("load, all codes")
            << QStringLiteral("*") << true << true << false
            << QStringList { u"Quit=1"_s, u"[AutoExchange]"_s, u"SharedMode=1"_s, u"ReadFrom=*"_s };
        QTest::newRow("load, exclusive, several codes")
            << QStringLiteral("A01, A02") << false << true << false
            << QStringList { u"Quit=1"_s, u"[AutoExchange]"_s, u"SharedMode=0"_s, u"ReadFrom=A01, A02"_s };
        // The Cyrillic code also checks that the value passes through the code page. Here noClose
        // turns Quit into 0, and the unload direction swaps ReadFrom for WriteTo.
        QTest::newRow("unload, 1C stays open")
            << QStringLiteral("Ц01") << true << false << true
            << QStringList { u"Quit=0"_s, u"[AutoExchange]"_s, u"SharedMode=1"_s, u"WriteTo=Ц01"_s };
    }

    void exchangeParameterFile()
    {
        QFETCH(QString, codes);
        QFETCH(bool, shared);
        QFETCH(bool, load);
        QFETCH(bool, noClose);
        QFETCH(QStringList, tail);
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 11, 20), QTime(23, 59, 58, 7)));
        // The expected name holds the millisecond, so the clock must stand still between setting
        // it and writing the file.
        clock.setFrozen(true);
        const QString prm
            = OneSBatch::writeExchangePrm(codes, shared, load ? Direction::Load : Direction::Unload, noClose);
        const QString stem = folder.file(QStringLiteral("TempFiles/202411202359587"));
        QCOMPARE(prm, stem + QStringLiteral(".prm"));
        QStringList lines { u"[General]"_s, u"AutoExchange=1"_s, u"Output="_s + stem + u".log"_s };
        lines += tail;
        // Comparing whole contents fixes the order of the lines and their endings too, not just
        // the presence of each key.
        QCOMPARE(readAll(prm), encodeLines(lines));
    }

    void stemsOfOneMillisecondStayApart()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9, 45)));
        clock.setFrozen(true);
        // A log left by an earlier run of the same millisecond is not taken over either.
        QDir().mkpath(folder.file(QStringLiteral("TempFiles")));
        QFile old(folder.file(QStringLiteral("TempFiles/20243574945.log")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();

        // The list gets its full size before any thread starts and is not copied while they run,
        // so each thread writes its own element without a reallocation.
        QList<QString> paths(40);
        QList<QThread*> threads;
        for (int i = 0; i < paths.size(); ++i) {
            threads.append(QThread::create([&paths, i] {
                paths[i] = OneSBatch::writeExchangePrm(QStringLiteral("*"), true, Direction::Load, false);
            }));
            threads.last()->start();
        }
        // Waiting comes before both the deletion, as a running QThread must not be destroyed, and
        // the reading of the paths the threads wrote.
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        QSet<QString> seen;
        for (const QString& path : paths) {
            QVERIFY(!path.isEmpty());
            QVERIFY2(!seen.contains(path), qPrintable(path));
            seen.insert(path);
            // Each file names its own log.
            const QByteArray output = "Output=" + QFile::encodeName(BatchFiles::logPathFor(path)) + "\r\n";
            QVERIFY(readAll(path).contains(output));
        }
        // The old log alone blocks the plain stem, although no .prm of that name existed. The
        // first free name is therefore the one with _1.
        QVERIFY(!seen.contains(folder.file(QStringLiteral("TempFiles/20243574945.prm"))));
        QVERIFY(seen.contains(folder.file(QStringLiteral("TempFiles/20243574945_1.prm"))));
    }

    void unwritableFolderThrows()
    {
        TempProgramFolder folder;
        // A plain file takes the folder's name, so the folder cannot be created. Unlike removed
        // permissions, this also stops a run as root.
        QFile blocker(folder.file(QStringLiteral("TempFiles")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(
            Failure, OneSBatch::writeExchangePrm(QStringLiteral("*"), true, Direction::Unload, false));
    }

    void commandLineKeepsEachSwitchWhole()
    {
        // Each switch and its value form one list element. Blanks and the quote inside values stay
        // as they are, since no shell splits the list again.
        QCOMPARE(OneSBatch::arguments(QStringLiteral("/srv/1c/Торговля и склад"), QStringLiteral("Иванов И."),
                     QStringLiteral("p \"w d"), QStringLiteral("/tmp/x.prm")),
            (QStringList { u"CONFIG"_s, u"/D/srv/1c/Торговля и склад"_s, u"/NИванов И."_s, u"/Pp \"w d"_s,
                u"/@/tmp/x.prm"_s }));
        // Empty values leave the bare switch in place instead of dropping it, so the list keeps
        // its five elements.
        QCOMPARE(OneSBatch::arguments({}, {}, {}, QStringLiteral("p")),
            (QStringList { u"CONFIG"_s, u"/D"_s, u"/N"_s, u"/P"_s, u"/@p"_s }));
    }

    void extractExchangeErrors_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no errors") << QStringLiteral("1;2;3;4;5;DistUplBeg;x;Склад\r\n1;2;3;4;5;DistUplSuc;;")
                                   << QString();
        // The sixth field holds the code. A begin line supplies the base name in its eighth field,
        // and an error line supplies its seventh and eighth, joined by "; " even when the last is
        // empty. Both CRLF and LF end a line, and the reports are joined by CRLF with none at the
        // end.
        QTest::newRow("error after its base")
            << QStringLiteral("a;b;c;d;e;DistUplBeg;;Склад\r\na;b;c;d;e;DistUplErr;Нет данных;Узел A01\r\n"
                              "a;b;c;d;e;DistUplBeg;;Офис\na;b;c;d;e;DistUplErr;Сбой;\n")
            << QStringLiteral("Для ИБ \"Склад\" обнаружена ошибка \"Нет данных; Узел A01\"!\r\n"
                              "Для ИБ \"Офис\" обнаружена ошибка \"Сбой; \"!");
        // The first line stops at the code, so its missing fields count as empty, and so does the
        // base name. The second line has the code in its first field and yields no report.
        QTest::newRow("error before any base, short line")
            << QStringLiteral("a;b;c;d;e;DistUplErr\r\nDistUplErr;;;;;;")
            << QStringLiteral("Для ИБ \"\" обнаружена ошибка \"; \"!");
        QTest::newRow("codes compared exactly")
            << QStringLiteral("a;b;c;d;e;distuplerr;x;y\r\na;b;c;d;e; DistUplErr;x;y") << QString();
    }

    void extractExchangeErrors()
    {
        QFETCH(QString, log);
        QFETCH(QString, expected);
        QCOMPARE(
            OneSBatch::extractExchangeErrors(log, QStringLiteral("DistUplBeg"), QStringLiteral("DistUplErr")),
            expected);
    }

    void runAndWaitGivesTheExitCode_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << QStringLiteral("sh") << QStringList { u"-c"_s, u"exit 0"_s } << 0;
        QTest::newRow("non-zero") << QStringLiteral("sh") << QStringList { u"-c"_s, u"exit 7"_s } << 7;
        // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 +
        // 9 = 137.
        QTest::newRow("killed by a signal")
            << QStringLiteral("sh") << QStringList { u"-c"_s, u"kill -9 $$"_s } << 137;
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/onec") << QStringList {} << -1;
        // The third element becomes $0 and the fourth $1. The test succeeds if $1 arrives
        // literally, with its blank, semicolon and $(...) neither split nor run.
        QTest::newRow("quoting is not a shell's")
            << QStringLiteral("sh")
            << QStringList { u"-c"_s, u"test \"$1\" = 'a b;$(exit 9)'"_s, u"sh"_s, u"a b;$(exit 9)"_s } << 0;
    }

    void runAndWaitGivesTheExitCode()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        // At 50 times normal speed the limit of 20 minutes lasts 24 real seconds, ample for these
        // commands yet short if one hangs.
        TestClock clock(QDateTime::currentDateTime(), 50);
        QCOMPARE(ProcessRunner::runAndWait(program, arguments, {}, 20), expected);
    }

    void runAndWaitUsesTheWorkingFolder()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime::currentDateTime(), 50);
        // The relative file name and the printed path both depend on the working folder, so a
        // wrong one fails either way.
        QCOMPARE(
            ProcessRunner::runAndWait(QStringLiteral("sh"), { u"-c"_s, u"pwd > where.txt"_s }, folder.path()),
            0);
        QCOMPARE(
            readAll(folder.file(QStringLiteral("where.txt"))).trimmed(), QFile::encodeName(folder.path()));
    }

    void timeLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        // At this speed the 1.5 s run lasts about 170 days of clock time: past the 2^32 ms range of
        // the tick counter, and inside 999999 minutes.
        QTest::newRow("2 minutes") << 2 << 1;
        // 999999 minutes are about 694 days, well beyond the run, so sleep must end by itself with
        // 0. In the row above, two minutes pass within microseconds and the run is ended, which
        // gives 1.
        QTest::newRow("999999 minutes") << 999999 << 0;
    }

    void timeLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, expected);
        TestClock clock(QDateTime::currentDateTime(), 1e7);
        // GNU sleep adds up its arguments: the second, tiny one marks this run's process.
        const QString marker
            = u"0.000"_s + QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));
        QCOMPARE(ProcessRunner::runAndWait(u"sleep"_s, { u"1.5"_s, marker }, {}, limit), expected);
        // Terminated (or ended) and reaped: no process carries the marker any more.
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            // Names in /proc that are not process numbers convert to 0 and are skipped.
            if (pid.toInt() > 0)
                QVERIFY(!readAll(u"/proc/"_s + pid + u"/cmdline"_s).contains(marker.toLatin1()));
        }
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "TestBatchRun.moc"
