/*
 * Runs the built program as a separate process in a temporary program folder and judges it from
 * outside, by its output lines, exit code, standard error and the files it leaves. A test makes
 * the folder, seeds it with settings, a database or leftovers, and then starts the process, which
 * is not told the folder. Waiting for "ready" or "request" lines ties the test to the program's
 * progress, so that files are looked at in a known state. What the program saves at its end is
 * read after terminate() has returned. Where a test fills the database itself, it closes its own
 * connection before the program starts.
 */
#include "platform/IniFile.h"
#include "store/AppSettings.h"
#include "store/BaseRecord.h"
#include "store/BaseSave.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "store/SettingsFile.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty one. processMentions()
// relies on this: a process that ends between the listing of /proc and the read simply does not
// match.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held; the folder must exist already, since QFile makes none. The file is
// closed on return, so a program started next sees the whole data. A failed QVERIFY returns from
// this helper alone: the test is marked as failed, but its next statement still runs.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The fixed seed makes the same bytes in each run, so a failure they cause can be repeated.
QByteArray garbage(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator generator(7);
    for (char& c : data)
        c = char(generator.bounded(256));
    return data;
}

// Some running process has text on its command line.
bool processMentions(const QString& text)
{
    // The wanted text is compared as bytes, the form in which /proc holds a command line.
    const QByteArray wanted = text.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : entries) {
        // Folders of /proc that are no processes, such as "sys" or "self", turn into 0 here and
        // are passed over.
        if (pid.toInt() <= 0)
            continue;
        QByteArray cmdline = readAll(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // The kernel separates the arguments by zero bytes. With blanks in their place a text that
        // spans two arguments, such as "/WRITE 1", could be found too.
        cmdline.replace('\0', ' ');
        if (cmdline.contains(wanted))
            return true;
    }
    return false;
}

} // namespace

// The tests share no state: each makes its own folder and processes. A slot ending in _data fills
// the table for the test of the same name, which then runs once for each row.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalSavesTheSettingsAndEndsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        // The signal numbers are macros of the platform; the cast gives them the exact type of the
        // column, which QFETCH asks for again.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalSavesTheSettingsAndEndsInOrder()
    {
        QFETCH(int, signalNumber);
        TempProgramFolder folder;
        // The leftover lies two folders deep and holds a file, so removing TempFiles takes a
        // recursive delete, not just the removal of an empty folder.
        QDir(folder.path()).mkpath(QStringLiteral("TempFiles/job/deeper"));
        writeAll(folder.file(QStringLiteral("TempFiles/job/deeper/left.txt")), "scratch");
        MeridexProcess program;
        // The wait is given the first word and returns the whole line, so the rest of it can be
        // compared as well.
        QCOMPARE(program.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program shown"));
        // By the time of "ready" the old scratch folder is gone, so the cleaning belongs to the
        // start and not to the end.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("TempFiles"))));
        // No settings file exists yet. Without this check the file found after the signal could
        // have been written by the start.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        // Left to its default action, each of these signals would kill the process. Exit code 0
        // means that the program caught it and ended by its own path.
        QCOMPARE(program.terminate(10000, signalNumber), 0);
        QVERIFY(QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        QVERIFY2(program.standardError().isEmpty(), qPrintable(program.standardError()));
        // The save that ends the program asks for no service.
        QVERIFY2(QDir(qEnvironmentVariable("MERIDEX_UNIT_DIR")).isEmpty(),
            qPrintable(QDir(qEnvironmentVariable("MERIDEX_UNIT_DIR")).entryList().join(u' ')));
        // The next start finds no leftovers of the channel.
        MeridexProcess next;
        // A second process in the same folder must get to "ready" as the first did, after an end
        // caused by a signal.
        QVERIFY(!next.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(next.terminate(), 0);
    }

    // Killing 1C in the middle of its work can damage the base: the program ends, 1C finishes.
    void sigtermLeavesARunning1CToFinish()
    {
        TempProgramFolder folder;
        OneCBase base = OneCBase::peripheral(folder.file(QStringLiteral("bases/a01")), QStringLiteral("A01"));
        // The delay keeps 1C at work while the program is ended. Without it 1C could be done
        // before the test looks for it, and the check after the end would fail for no reason.
        base.setKnob(QStringLiteral("SleepBefore"), QStringLiteral("4"), QStringLiteral("Unload"));
        AppSettings settings;
        settings.main.pathTo1C = OneCBase::program();
        SettingsFile().write(settings);
        // The test fills the settings and the database with the program's own store classes, so
        // that the program finds a base it can be told to write.
        QVERIFY(SettingsDatabase::open(Database::defaultPath()));
        BaseRecord record = BaseRecord::newBase();
        record.name = QStringLiteral("Филиал");
        record.oneSPath = base.folder();
        record.sendMailFTP = 3;
        record.sendLocalFilename = folder.file(QStringLiteral("A011.zip"));
        // The id given by the insert is what names the base on the command line below.
        const qint32 id = BaseSave::insert(record.toParameters(), {});
        // The test's connection has to go before another process works with the same database.
        Database::closeConnection();

        MeridexProcess program({ QStringLiteral("/WRITE"), QString::number(id) });
        QVERIFY(!program.waitForLine(QStringLiteral("request 0x403")).isEmpty());
        // The program was given the id and not the folder, so a command line with the base folder
        // in it belongs to 1C. The request line comes before 1C is up, hence the repeated look.
        QTRY_VERIFY_WITH_TIMEOUT(processMentions(base.folder()), 10000);
        QCOMPARE(program.terminate(), 0);
        // This must be looked at right after the program's end and before the wait below: 1C still
        // running here is the whole point, and its later disappearance is then its own doing.
        QVERIFY2(processMentions(base.folder()), "1C was ended with the program");
        QTRY_VERIFY_WITH_TIMEOUT(!processMentions(base.folder()), 30000);
        // The program is gone by now, so the log is read straight from the scratch folder. One log
        // is expected, and the size check also guards the first() that follows.
        const QStringList logs = QDir(folder.file(QStringLiteral("TempFiles")))
                                     .entryList({ QStringLiteral("*.log") }, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QVERIFY(readAll(folder.file(QStringLiteral("TempFiles/")) + logs.first()).contains("DistDnldSuc"));
        // The finished archive shows that 1C did its work to the end, not merely that its process
        // went away.
        QVERIFY(QFileInfo::exists(base.outgoingArchive()));
    }

    // What `journalctl -u Meridex` shows of a service, or the terminal of a headless run: the history
    // lines, errors marked as in the daily files.
    void headlessRunWritesTheHistoryToStandardError()
    {
        TempProgramFolder folder;
        OneCBase base = OneCBase::peripheral(folder.file(QStringLiteral("bases/a01")), QStringLiteral("A01"));
        AppSettings settings;
        settings.main.pathTo1C = OneCBase::program();
        SettingsFile().write(settings);
        QVERIFY(SettingsDatabase::open(Database::defaultPath()));
        BaseRecord record = BaseRecord::newBase();
        record.name = QStringLiteral("Филиал");
        record.oneSPath = base.folder();
        record.recMailFTP = 3;
        // The local file lies in a folder that does not exist, so the load has something to miss
        // and writes an error line next to the ordinary ones.
        record.recLocalFilename = folder.file(QStringLiteral("нет такого/A010.zip"));
        record.recDir = base.folder() + QStringLiteral("/CP/");
        const qint32 id = BaseSave::insert(record.toParameters(), {});
        Database::closeConnection();

        MeridexProcess program({ QStringLiteral("/READ"), QString::number(id) });
        QVERIFY(!program.waitForLine(QStringLiteral("request 0x402")).isEmpty());
        // The request line says that the load was asked for, not that it is over. Ending the
        // program before the exit line appears could cut the history short.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.standardError().contains(QStringLiteral("[Филиал] - Выход с процесса загрузки")), 20000);
        QCOMPARE(program.terminate(), 0);
        const QStringList lines = program.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The hour carries no leading zero: "9:05:07" and "23:05:07" match, "09:05:07" and
        // "24:05:07" do not. The anchors at both ends also rule out an error mark before the time
        // or a category after the text.
        const QRegularExpression entered(
            QStringLiteral("^(1?\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\[Филиал\\] - Вход в процесс загрузки$"));
        QVERIFY2(!lines.filter(entered).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        const QStringList missing = lines.filter(QStringLiteral("не найден"));
        QVERIFY2(!missing.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // Each line about the missing file has to carry the mark, so one unmarked line among
        // several is enough to fail. The check before the loop keeps an empty list from passing.
        for (const QString& line : missing)
            QVERIFY2(line.startsWith(QStringLiteral("!!!")), qPrintable(line));
        // The counterpart: an ordinary line bears no mark. The list cannot be empty here, since
        // the expression above has already matched such a line.
        QVERIFY(!lines.filter(QStringLiteral("Вход в процесс загрузки")).first().startsWith(u'!'));
    }

    // Nobody saw a window of a start without a display, shown on the offscreen screen or not: the
    // file keeps the sizes the user left and gains no placement of a window never opened.
    void startWithoutADisplayKeepsTheWindowSizes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // "Hide" asks for a start without the window, while the other row shows it on the
        // offscreen screen; both must leave the sizes alone.
        QTest::newRow("shown") << QStringList();
        QTest::newRow("hidden") << QStringList { QStringLiteral("Hide") };
    }

    void startWithoutADisplayKeepsTheWindowSizes()
    {
        QFETCH(QStringList, arguments);
        TempProgramFolder folder;
        const QString path = folder.file(QStringLiteral("Meridex.ini"));
        // The sizes are given before the first start, so that any size taken from the offscreen
        // screen would show up as a changed number.
        writeAll(
            path, "[Form]\r\nWidth=900\r\nHeight=700\r\nHistoryHeight=250\r\n[Main]\r\nShowInTray=0\r\n");
        MeridexProcess program(arguments);
        QVERIFY2(
            !program.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(program.standardError()));
        QCOMPARE(program.terminate(), 0);

        const IniFile ini = IniFile::load(path);
        const QString form = QStringLiteral("Form");
        // A key that is gone compares as an empty string, so losing a size fails just as changing
        // it does.
        QCOMPARE(ini.value(form, QStringLiteral("Width")).value_or(QString()), QStringLiteral("900"));
        QCOMPARE(ini.value(form, QStringLiteral("Height")).value_or(QString()), QStringLiteral("700"));
        QCOMPARE(ini.value(form, QStringLiteral("HistoryHeight")).value_or(QString()), QStringLiteral("250"));
        const QByteArray written = readAll(path);
        // These are looked for in the raw bytes and not through IniFile, since any key that merely
        // begins or ends like this counts, in whatever section.
        for (const char* key : { "State=", "RBDLV_", "GDLV_", "[HelpForm]", "[ItemEditForm]" })
            QVERIFY2(!written.contains(key), written.constData());
        // The settings themselves are saved as ever.
        QVERIFY2(written.contains("SoundTimeout=5"), written.constData());
    }

    void noDisplayIsSaidWhereAWindowWouldBe_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("becomesTheInstance");
        QTest::addColumn<bool>("said");
        // The columns are the arguments, whether the process stays as the running instance until
        // it is ended, and whether it must speak of the missing display. The first row alone
        // expects the note.
        QTest::newRow("the window") << QStringList() << true << true;
        QTest::newRow("hidden") << QStringList { QStringLiteral("Hide") } << true << false;
        QTest::newRow("status") << QStringList { QStringLiteral("/STATUS") } << false << false;
        QTest::newRow("check") << QStringList { QStringLiteral("/CHECK"), QStringLiteral("24") } << false
                               << false;
        QTest::newRow("install") << QStringList { QStringLiteral("/INSTALL") } << false << false;
        QTest::newRow("help") << QStringList { QStringLiteral("--help") } << false << false;
    }

    // Scripts read standard output: the missing display is said on standard error, and only by a start
    // that would have shown the window.
    void noDisplayIsSaidWhereAWindowWouldBe()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, becomesTheInstance);
        QFETCH(bool, said);
        TempProgramFolder folder;
        // With none of these three set, Qt has neither a platform chosen for it nor a display to
        // connect to.
        const QStringList noDisplay = { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
            QStringLiteral("WAYLAND_DISPLAY") };
        const QString note
            = QStringLiteral("Меридекс: дисплей не найден, программа работает без окон (платформа "
                             "offscreen).\n");
        QString out;
        QString err;
        // An instance runs until it is told to end, so it is started, awaited and terminated. The
        // other commands end by themselves, and run() collects their output.
        if (becomesTheInstance) {
            MeridexProcess program(arguments, noDisplay);
            QVERIFY(!program.waitForLine(QStringLiteral("ready")).isEmpty());
            QCOMPARE(program.terminate(), 0);
            // Read after the end, so that lines printed while closing are included.
            out = program.pendingLines().join(u'\n');
            err = program.standardError();
        } else {
            const MeridexProcess::Result result = MeridexProcess::run(arguments, noDisplay);
            // Which code the command ends with is left open; the test is about the text.
            QVERIFY(result.exitCode >= 0);
            out = result.out;
            err = result.err;
        }
        QVERIFY2(!out.contains(QStringLiteral("дисплей")), qPrintable(out));
        QCOMPARE(err.contains(note), said);
        if (said)
            QCOMPARE(err.count(QStringLiteral("дисплей")), 1);
    }

    // A second start without a display says nothing of it, and the instance, which shows no window, is not
    // asked to bring one to the front (the offscreen platform cannot raise a window and says so).
    void secondStartWithoutADisplay()
    {
        TempProgramFolder folder;
        const QStringList noDisplay = { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
            QStringLiteral("WAYLAND_DISPLAY") };
        MeridexProcess first({}, noDisplay);
        QVERIFY(!first.waitForLine(QStringLiteral("ready")).isEmpty());
        // A plain second start and one with a command both have to reach the first instance as a
        // request. Each pass waits for its own line before the next start.
        for (const QStringList& arguments : { QStringList(), QStringList { QStringLiteral("/ALL_READ") } }) {
            const MeridexProcess::Result second = MeridexProcess::run(arguments, noDisplay);
            QVERIFY2(!second.out.contains(QStringLiteral("дисплей"))
                    && !second.err.contains(QStringLiteral("дисплей")),
                qPrintable(second.out + second.err));
            QVERIFY(!first.waitForLine(QStringLiteral("request")).isEmpty());
        }
        QCOMPARE(first.terminate(), 0);
        // Qt's offscreen platform complains with this word when a window is to be raised, so its
        // absence shows that no such call was made.
        QVERIFY2(!first.standardError().contains(QStringLiteral("raise")), qPrintable(first.standardError()));
    }

    void garbageDatabaseIsReportedAndKept()
    {
        TempProgramFolder folder;
        const QByteArray junk = garbage(4096);
        writeAll(folder.file(QStringLiteral("bases.mdb")), junk);
        MeridexProcess program({ QStringLiteral("/ALL_READ") });
        // A database that cannot be read does not stop the start: the program still gets to
        // "ready", here with a command waiting.
        QVERIFY2(
            !program.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(program.standardError()));
        // Without a usable database the rest of the creation, the own request included, is skipped.
        QCOMPARE(program.terminate(), 0);
        // Looked at after the process has ended, when no further line can come: /ALL_READ would
        // have shown up as a request.
        QVERIFY(!program.pendingLines().join(QLatin1Char('\n')).contains(QStringLiteral("request")));
        QVERIFY2(program.standardError().contains(QStringLiteral("bases.mdb")),
            qPrintable(program.standardError()));
        // The bytes are the same as before, so the program neither repaired the file nor put an
        // empty database in its place.
        QCOMPARE(readAll(folder.file(QStringLiteral("bases.mdb"))), junk);
    }

    void garbageSettingsFileGivesDefaults()
    {
        TempProgramFolder folder;
        QByteArray junk = garbage(3000);
        // Random bytes alone might hold no section at all. This adds a proper section with a
        // number of 70000 digits, too long for any integer type, then a header without its closing
        // bracket and bytes that are not valid UTF-8.
        junk += "\n[Main]\nSoundTimeout=" + QByteArray(70000, '9') + "\n[Arc\nArcDay=\xff\xfe\n";
        writeAll(folder.file(QStringLiteral("Meridex.ini")), junk);
        MeridexProcess program;
        QVERIFY2(
            !program.waitForLine(QStringLiteral("ready")).isEmpty(), qPrintable(program.standardError()));
        QCOMPARE(program.terminate(), 0);
        const QByteArray written = readAll(folder.file(QStringLiteral("Meridex.ini")));
        // The value 5 is also what a file without this key ends up with in the test of the window
        // sizes, so the endless number gave way to the default.
        QVERIFY(written.contains("SoundTimeout=5"));
    }

    void unwritableSettingsFileDoesNotKeepTheProgramFromEnding()
    {
        TempProgramFolder folder;
        // A folder in the place of the file: no one, root included, can write it.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Meridex.ini")));
        MeridexProcess program;
        QVERIFY(!program.waitForLine(QStringLiteral("ready")).isEmpty());
        QCOMPARE(program.terminate(), 0);
        // The failed save must name the full path, while the exit code above stays 0.
        QVERIFY2(program.standardError().contains(folder.file(QStringLiteral("Meridex.ini"))),
            qPrintable(program.standardError()));
    }

    // Root writes into any folder, so the program runs as nobody in a folder nobody may only read.
    void readOnlyProgramFolder()
    {
        // Changing owners and starting a process as another user both need root, hence the skip
        // elsewhere.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to run the program as another user");
        TempProgramFolder folder;
        {
            // A start of its own leaves the settings database as the program does, in WAL mode.
            MeridexProcess first;
            QVERIFY(!first.waitForLine(QStringLiteral("ready")).isEmpty());
            QCOMPARE(first.terminate(), 0);
        }
        // Bytes 18 and 19 of an SQLite file are its write and read versions, and 2 in both means
        // WAL. Such a database normally needs helper files beside it, which a read-only folder
        // refuses, so this mode is the hard case.
        QVERIFY(readAll(folder.file(QStringLiteral("bases.mdb"))).mid(18, 2) == QByteArray("\x02\x02"));
        // Kept for the comparison at the end, as the first start left it.
        const QByteArray settings = readAll(folder.file(QStringLiteral("Meridex.ini")));

        // The program copied where nobody can reach it, and a runtime folder of nobody's own.
        const QString executable = folder.root() + QStringLiteral("/bin/meridex");
        QVERIFY(QDir().mkpath(folder.root() + QStringLiteral("/bin")));
        QVERIFY(QFile::copy(MeridexProcess::program(), executable));
        const QString runtime = folder.root() + QStringLiteral("/run-nobody");
        QVERIFY(QDir().mkpath(runtime));
        // 65534 is the number of nobody and nogroup, the names the process is started with below.
        QVERIFY(::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
        // A runtime folder has to belong to its user and be open to that user alone.
        QVERIFY(QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        // The outer folder must let other users pass, or nobody could reach neither the copied
        // program nor the program folder.
        QVERIFY(QFile::setPermissions(folder.root(), readable));
        // The mode goes from 0755 to 0555. The folder still belongs to root, so nobody gets the
        // rights of others: read and enter, but create nothing.
        QVERIFY(QFile::setPermissions(folder.path(), readable & ~QFileDevice::WriteOwner));
        // The files are the other user's own (they are made for their owner alone); the folder is not.
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : files)
            QVERIFY(::chown(QFile::encodeName(folder.file(name)).constData(), 65534, 65534) == 0);

        MeridexProcess program(executable, QStringLiteral("nobody:nogroup"), { QStringLiteral("/ALL_READ") },
            { QStringLiteral("XDG_RUNTIME_DIR=") + runtime });
        // The window came up with its lists: its own request was taken, just before it said so.
        const QString request = program.waitForLine(QStringLiteral("request"));
        const QString ready = program.waitForLine(QStringLiteral("ready"));
        const int exitCode = program.terminate();
        // Given back before the checks, because a failed one returns at once and would leave the
        // folder write-protected.
        QFile::setPermissions(folder.path(), readable);
        QVERIFY2(!ready.isEmpty(), qPrintable(program.standardError()));
        // The exact line is compared: the command given at this start was accepted although the
        // database could not be used in the usual way.
        QVERIFY2(request == QStringLiteral("request 0x405 0"), qPrintable(program.standardError()));
        QCOMPARE(exitCode, 0);
        const QString errors = program.standardError();
        QVERIFY2(errors.contains(QStringLiteral("Папка программы %1 защищена от записи").arg(folder.path())),
            qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("Ошибка обновления")), qPrintable(errors));
        // The save at the end fails and says for which file, yet the exit code is 0.
        QVERIFY2(errors.contains(folder.file(QStringLiteral("Meridex.ini"))), qPrintable(errors));
        // The file itself belongs to the user of the process, so its unchanged content matters: a
        // failed save must not leave it cut short or empty.
        QCOMPARE(readAll(folder.file(QStringLiteral("Meridex.ini"))), settings);
    }
};

// The test process gets a QCoreApplication and no windows of its own; those belong to the
// processes it starts.
QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
