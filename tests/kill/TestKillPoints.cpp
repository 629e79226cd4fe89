/*
 * Stops saves with SIGKILL and checks that what is left on disk is one whole state. Apart from the
 * mail test, each kill test first times an uninterrupted run and then draws its delays below that
 * time from a seeded generator. The driver reports each save as "done n"; the state found may be n
 * or n + 1, since a kill can fall between a save and its report. After most kills the program is
 * started and ended normally, and the folder must then hold no extra files. This process has to
 * close its own database connection before another one works on the file.
 */
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ZipArchive.h"
#include "store/BaseRecord.h"
#include "store/BaseSave.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/app/MeridexProcess.h"
#include "tests/kill/KillVariants.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/LegacyDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixed, so a failure can be run again kill for kill.
constexpr quint32 kSeed = 20240516;

// The driver is expected beside the test's own executable; initTestCase checks that it is there.
QString driver()
{
    return QCoreApplication::applicationDirPath() + u"/kill_driver"_s;
}

// A driver run stopped by SIGKILL after delayMs; the last n it reported done, 0 for none.
int killDriverAfter(const QStringList& arguments, int delayMs)
{
    // The delay runs from the start of the process, so a short one can end the driver before its
    // first save, which gives 0. A driver that did not start gives -1.
    QProcess process;
    process.start(driver(), arguments);
    if (!process.waitForStarted())
        return -1;
    QTest::qSleep(delayMs);
    process.kill();
    // Waiting here makes sure the process is gone before the caller opens its files, and that its
    // output is complete before it is read.
    process.waitForFinished();
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    int last = 0;
    for (const QByteArray& line : lines) {
        // Later lines overwrite earlier ones: output of "done 1" and "done 2" gives 2.
        if (line.startsWith("done "))
            last = line.mid(5).toInt();
    }
    return last;
}

// How long an uninterrupted run of the driver takes; it must end well.
qint64 timedDriver(const QStringList& arguments)
{
    // The time includes starting the process, just as the delay in killDriverAfter does, so random
    // delays below it cover the start-up as well as the saves. A failed run gives -1, which the
    // callers rule out by asking for more than 0.
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(driver(), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardError().constData());
        return -1;
    }
    return timer.elapsed();
}

// A start of the program to its window, then a normal end: what a user does after a power cut.
bool cleanStart()
{
    // The connection of this process goes first, so that it does not hold the file while the
    // program works on it.
    Database::closeConnection();
    MeridexProcess start;
    // The program has to report "ready" before it is asked to end; the exit code then tells
    // whether the end was normal.
    if (start.waitForLine(u"ready"_s, 30000).isEmpty()) {
        qWarning("no start: %d %s", start.waitForExit(1000), qPrintable(start.standardError()));
        return false;
    }
    const int code = start.terminate(30000);
    if (code != 0)
        qWarning("end %d: %s", code, qPrintable(start.standardError()));
    return code == 0;
}

// Every table's layout and rows, in a form two databases can be compared by (sqlite3's own dump, for
// speed: the upgrade test compares thousands of rows after every kill).
QByteArray dump(const QString& path)
{
    // A failure is returned as text, which equals no real dump. The reference dumps are checked
    // for known content, so that such a text cannot become the expected value.
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, { path, u".dump"_s });
    if (!sqlite.waitForFinished(60000) || sqlite.exitCode() != 0)
        return "sqlite3 failed: " + sqlite.readAllStandardError();
    return sqlite.readAllStandardOutput();
}

// SQLite answers "ok" for a sound file. A Failure is turned into its text, so a file that cannot
// be read fails the comparison with the reason shown instead of ending the test with an exception.
QString integrity(const QString& path)
{
    try {
        return LegacyDatabase::value(path, u"PRAGMA integrity_check"_s).toString();
    } catch (const Failure& failure) {
        return failure.text();
    }
}

// Files of the program folder other than the program's own.
QStringList strayFiles(const QString& folder)
{
    // The listing includes hidden files, so a temporary file whose name starts with a dot is found
    // too.
    static const QStringList own { u"bases.mdb"_s, u"Meridex.ini"_s, u"registry.json"_s };
    QStringList stray = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : own)
        stray.removeAll(name);
    return stray;
}

// A check made by another program than the ZipArchive code that wrote the file. The exit status is
// asked as well, because the exit code means nothing after a crash.
bool unzipTest(const QString& archive)
{
    QProcess unzip;
    unzip.start(u"unzip"_s, { u"-tqq"_s, archive });
    return unzip.waitForFinished(60000) && unzip.exitStatus() == QProcess::NormalExit
        && unzip.exitCode() == 0;
}

// The size comparison catches a short write, and the file is closed on return, so another process
// can read the full content right after.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array. processMentions relies on this, since a
// process may end between the listing of /proc and the reading of its entry.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile::copy refuses an existing target, hence the removal first. It also carries over the
// source's permissions, so the owner's right to write is set explicitly.
void replaceFile(const QString& source, const QString& target)
{
    QFile::remove(target);
    QVERIFY(QFile::copy(source, target));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Removes files only; subfolders stay.
void clearFolder(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(folder + u'/' + name);
}

// An unload of the stand-in, its entries dated time: a package as a peer's 1C writes it.
bool unloadPackage(const OneCBase& base, const QString& code, const QDateTime& time, const QString& folder)
{
    // setKnob is not const, so it is called on a copy. The knob dates the archive's entries, which
    // lets the mail test tell the older package from the newer one later.
    OneCBase knobs = base;
    knobs.setKnob(u"EntryTime"_s, time.toString(u"yyyy-MM-dd HH:mm:ss"_s), u"Unload"_s);
    const QString prm = folder + u"/unload.prm"_s;
    OneCBase::writeExchangeParameters(prm, folder + u"/unload.log"_s, false, code);
    QProcess onec;
    onec.start(OneCBase::program(), base.batchArguments(prm));
    return onec.waitForFinished(30000) && onec.exitCode() == 0;
}

QJsonObject mailLetter(
    const QString& subject, const QDateTime& date, const QString& file, const QString& path)
{
    // The C locale gives the English day and month names a mail header needs, whatever the
    // system's language. The time is converted to UTC to agree with the fixed "+0000".
    const QString header = QLocale::c().toString(date.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" +0000"_s;
    return { { u"subject"_s, subject }, { u"date"_s, header },
        { u"attachments"_s, QJsonArray { QJsonObject { { u"name"_s, file }, { u"path"_s, path } } } } };
}

// Some running process has text on its command line (the stand-in's run of a base folder).
bool processMentions(const QString& text)
{
    // Entries of /proc that are not process numbers convert to 0 and are skipped. The arguments in
    // cmdline are divided by NUL bytes, which become spaces so that the text is matched in a
    // readable line.
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        if (pid.toInt() > 0
            && readFile(u"/proc/"_s + pid + u"/cmdline"_s).replace('\0', ' ').contains(text.toUtf8()))
            return true;
    }
    return false;
}

// Waits until the history on standard error has a line with text.
bool waitForHistory(MeridexProcess& program, const QString& text, int timeoutMs)
{
    // The whole output so far is searched each time, so a line written before the call counts as
    // well. The wait ends early when the program has stopped, as no further line can come.
    const QDeadlineTimer deadline(timeoutMs);
    while (!program.standardError().contains(text)) {
        if (deadline.hasExpired() || program.process().state() == QProcess::NotRunning)
            return false;
        // Reading in short steps also drives QProcess, which gets no event loop here.
        program.process().waitForReadyRead(20);
    }
    return true;
}

} // namespace

// SIGKILL at random points of every save the program makes; after a clean start each result is
// the state before or after the save, whole, as an uninterrupted run leaves it, with nothing left over.
class TestKillPoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this fails, Qt Test runs none of the other slots, so a missing driver is reported once
    // and not as a series of odd kill results.
    void initTestCase() { QVERIFY2(QFileInfo::exists(driver()), qPrintable(driver())); }

    // The program itself killed while it compacts and upgrades a file of the first version.
    void upgradeOfALegacyFile()
    {
        TempProgramFolder folder;
        const QString legacy = folder.root() + u"/legacy.mdb"_s;
        const QString db = folder.file(u"bases.mdb"_s);
        LegacyDatabase::Options options;
        options.ftpLocal = true;
        // Many rows stretch the upgrade, which gives a random delay a fair chance to fall inside
        // it.
        options.bases = 3000;
        LegacyDatabase::create(legacy, 1, options);

        replaceFile(legacy, db);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(cleanStart());
        // Covers the start, the upgrade and the normal end, so the kills can land before, during
        // and after the upgrade.
        const qint64 uninterrupted = timer.elapsed();
        const QByteArray expected = dump(db);
        // Shows that the reference really is an upgraded file, and not the text of a failed dump.
        QVERIFY(expected.contains("`InjRecExc` TEXT"));

        QRandomGenerator random(kSeed);
        for (int kill = 0; kill < 20; ++kill) {
            // Each round starts from the same legacy file in an emptied folder, so nothing a
            // former kill left can influence it.
            clearFolder(folder.path());
            replaceFile(legacy, db);
            {
                // The program is killed after the delay alone, without waiting for "ready",
                // because the upgrade happens before that.
                MeridexProcess start;
                QTest::qSleep(int(random.bounded(uninterrupted)));
                start.process().kill();
                start.process().waitForFinished();
            }
            // The file is checked once as the kill left it and again after the clean start, so
            // damage is not hidden by what the next start does.
            QVERIFY2(integrity(db) == u"ok"_s, qPrintable(u"kill %1"_s.arg(kill)));
            QVERIFY(cleanStart());
            QCOMPARE(strayFiles(folder.path()), QStringList());
            QCOMPARE(integrity(db), u"ok"_s);
            QCOMPARE(dump(db), expected);
        }
    }

    void baseSave()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        const QString db = folder.file(u"bases.mdb"_s);
        QVERIFY(SettingsDatabase::open(db));
        // The ID must be 1, because storedBase() looks at base 1. Variant 0 is the state before
        // the driver's first save.
        QCOMPARE(BaseSave::insert(KillVariants::baseParameters(0), {}), 1);
        QCOMPARE(KillVariants::storedBase(), 0);
        Database::closeConnection();
        const qint64 fiveSaves = timedDriver({ u"save"_s, db, u"5"_s });
        QVERIFY(fiveSaves > 0);

        QRandomGenerator random(kSeed + 1);
        // The timed run made five saves, so variant 5 is what the first kill finds on disk.
        int before = 5;
        for (int kill = 0; kill < 20; ++kill) {
            const int done = killDriverAfter({ u"save"_s, db, u"100000"_s }, int(random.bounded(fiveSaves)));
            QVERIFY(cleanStart());
            QCOMPARE(integrity(db), u"ok"_s);
            Database::setPath(db);
            const int found = KillVariants::storedBase();
            Database::closeConnection();
            const QString seen = u"kill %1: saved %2, found %3"_s.arg(kill).arg(done).arg(found);
            // With no save reported, the base is either as the round before left it or already at
            // variant 1. Otherwise it is at the reported variant or the next: after "done 3" both
            // 3 and 4 are right, and -1, a mixture, never is.
            QVERIFY2(done == 0 ? found == before || found == 1 : found == done || found == done + 1,
                qPrintable(seen));
            QCOMPARE(strayFiles(folder.path()), QStringList());
            // The file is not restored between rounds, so the state found now is the starting
            // state of the next one.
            before = found;
        }
    }

    void compaction()
    {
        TempProgramFolder folder;
        const QString db = folder.file(u"bases.mdb"_s);
        LegacyDatabase::Options options;
        options.bases = 2000;
        options.entriesPerBase = 3;
        options.groupActions = 2;
        LegacyDatabase::create(db, 10, options);
        // The first start brings the file to the form the program leaves it in. The reference is
        // taken after that, so later clean starts add no difference of their own.
        QVERIFY(cleanStart());
        const QByteArray expected = dump(db);
        QVERIFY(expected.contains("INSERT INTO gd_items"));
        const qint64 fiveCompactions = timedDriver({ u"compact"_s, db, u"5"_s });
        QVERIFY(fiveCompactions > 0);

        QRandomGenerator random(kSeed + 2);
        for (int kill = 0; kill < 15; ++kill) {
            // The count of finished runs is not used: compaction must not change the content, so
            // the same dump is expected wherever the kill falls.
            killDriverAfter({ u"compact"_s, db, u"100000"_s }, int(random.bounded(fiveCompactions)));
            QCOMPARE(integrity(db), u"ok"_s);
            QVERIFY(cleanStart());
            QCOMPARE(strayFiles(folder.path()), QStringList());
            QCOMPARE(integrity(db), u"ok"_s);
            QCOMPARE(dump(db), expected);
        }
    }

    void zipUpdate()
    {
        QTemporaryDir dir;
        // The archive gets a folder to itself, while the pristine copy and the source lie outside
        // it, so the listing below shows exactly what the updates leave.
        const QString exchange = dir.filePath(u"CP"_s);
        QVERIFY(QDir().mkpath(exchange));
        const QString archive = exchange + u"/A011.zip"_s;
        const QString pristine = dir.filePath(u"pristine.zip"_s);
        const QString source = dir.filePath(u"1cv7.dat"_s);
        // One mebibyte of random bytes, filled as 262144 words of 32 bits. Noise hardly
        // compresses, so each update has a good amount of data to write.
        QByteArray content(1 << 20, Qt::Uninitialized);
        QRandomGenerator noise(kSeed + 3);
        noise.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        writeFile(source, content);
        {
            // The block ends the ZipArchive object before the file is copied.
            ZipArchive zip(pristine, ZipArchive::Mode::Create);
            zip.addFile(source, u"1cv7.dat"_s);
            zip.save();
        }
        replaceFile(pristine, archive);
        const qint64 fiveUpdates = timedDriver({ u"zip"_s, archive, u"5"_s, source });
        QVERIFY(fiveUpdates > 0);

        QRandomGenerator random(kSeed + 4);
        for (int kill = 0; kill < 15; ++kill) {
            replaceFile(pristine, archive);
            const int done = killDriverAfter(
                { u"zip"_s, archive, u"100000"_s, source }, int(random.bounded(fiveUpdates)));
            QVERIFY(unzipTest(archive));
            const QStringList names = ZipArchive::entryNames(archive);
            // The original 1cv7.dat is not counted, so the rest is the number of finished updates:
            // three names mean two updates.
            const int found = int(names.size()) - 1;
            QVERIFY2(
                found == done || found == done + 1, qPrintable(u"saved %1, found %2"_s.arg(done).arg(found)));
            QStringList expected { u"1cv7.dat"_s };
            // The entries must be the numbered ones in order without a gap, so a lost or doubled
            // update shows even if the count is right.
            for (int n = 1; n <= found; ++n)
                expected << KillVariants::entryName(n);
            QCOMPARE(names, expected);

            // The next update replaces what the killed one left beside the archive.
            QCOMPARE(timedDriver({ u"zip"_s, archive, u"1"_s, source }) > 0, true);
            QVERIFY(unzipTest(archive));
            QCOMPARE(QDir(exchange).entryList(QDir::Files | QDir::Hidden), QStringList { u"A011.zip"_s });
            // The extra run writes entry 1 again. It is a new name only if the kill came before
            // the first update; otherwise the entry exists already and the list of names stays the
            // same.
            const QStringList after = ZipArchive::entryNames(archive);
            QCOMPARE(
                after, (found == 0 ? QStringList { u"1cv7.dat"_s, KillVariants::entryName(1) } : expected));
            ZipArchive check(archive, ZipArchive::Mode::Read);
            // Each entry was made from the same source file, so one comparison fits them all and
            // proves the data whole, not just the names.
            for (int i = 0; i < check.entryCount(); ++i)
                QVERIFY(check.read(i) == content);
        }
    }

    // The program killed after the mail session of a load that took the newer of two packages: the
    // letters are all still on the server, the next start loads the newer package and deletes only its
    // letter, and the older letter never replaces the newer archive.
    void mailLoadKilledAfterTheFetch_data()
    {
        QTest::addColumn<bool>("several");
        QTest::newRow("one code") << false;
        QTest::newRow("several codes, a letter per code") << true;
    }

    void mailLoadKilledAfterTheFetch()
    {
        QFETCH(bool, several);
        TempProgramFolder folder;
        MessageAnswerer answerer;
        DovecotServer pop;
        QVERIFY2(pop.start(), qPrintable(pop.errorText()));
        OneCBase central
            = OneCBase::central(folder.file(u"bases/central"_s), u"ЦБ"_s, { u"A01"_s, u"A02"_s });
        OneCBase a01 = OneCBase::peripheral(folder.file(u"bases/a01"_s), u"A01"_s);
        OneCBase a02 = OneCBase::peripheral(folder.file(u"bases/a02"_s), u"A02"_s);
        // With one code A01 loads what the central base sent; with several the central base loads
        // from A01 and A02. The references let the rest of the test serve both directions.
        OneCBase& sender = several ? a01 : central;
        OneCBase& receiver = several ? central : a01;
        const QString file = several ? u"A011.zip"_s : u"A010.zip"_s;
        const QString incoming = several ? receiver.incomingArchive(u"A01"_s) : receiver.incomingArchive();

        // An older and a newer package of the sender, a letter each; with several codes A02 sends one.
        const QDateTime older(QDate(2026, 1, 10), QTime(10, 0));
        const QDateTime newer(QDate(2026, 1, 10), QTime(11, 0));
        // Cut to whole seconds, because the letter's date header carries nothing finer.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        QJsonArray letters;
        for (const QDateTime& time : { older, newer }) {
            // A different record in each package shows later which of them was really loaded.
            sender.addRecord(time == older ? u"первый пакет"_s : u"второй пакет"_s);
            QVERIFY(unloadPackage(sender, u"A01"_s, time, folder.root()));
            const QString kept = folder.root() + time.toString(u"/HHmm.zip"_s);
            // Both unloads write the same outgoing archive, so each result is copied under its own
            // time, 1000.zip and 1100.zip, before the next one replaces it.
            QVERIFY(QFile::copy(sender.outgoingArchive(u"A01"_s), kept));
            letters.append(mailLetter(file, now.addSecs(time == older ? -7200 : -3600), file, kept));
        }
        if (several) {
            a02.addRecord(u"заказ из A02"_s);
            QVERIFY(unloadPackage(a02, u"A02"_s, newer, folder.root()));
            letters.append(
                mailLetter(u"A021.zip"_s, now.addSecs(-3600), u"A021.zip"_s, a02.outgoingArchive()));
        }
        QVERIFY(pop.addLetters(letters));

        QVERIFY(SettingsDatabase::open(Database::defaultPath()));
        BaseRecord base = BaseRecord::newBase();
        base.name = several ? u"ЦБ"_s : u"Филиал A01"_s;
        base.oneSPath = receiver.folder();
        base.baseCode = several ? u"A01,A02"_s : u"A01"_s;
        base.recMailFTP = 1;
        base.recPOP = u"127.0.0.1"_s;
        base.recPort = QString::number(pop.port());
        base.recLogin = u"tester"_s;
        base.recPsw = u"secret"_s;
        base.recHeader = file;
        base.recDir = receiver.folder() + u"/CP/"_s;
        // Makes the load delete letters from the server, which is the step that must wait until
        // the package has been loaded.
        base.recDelFile = true;
        base.sendMailFTP = 3;
        const qint32 id = BaseSave::insert(base.toParameters(), {});
        // The program started below works on the same database, so this process lets go of it
        // first.
        Database::closeConnection();
        writeFile(folder.file(u"Meridex.ini"_s),
            "[Main]\r\nPathTo1C=" + CodePage::encode(OneCBase::program())
                + "\r\nDetailMes=1\r\nShowInTray=0\r\nSoundAlert=0\r\n");

        {
            MeridexProcess killed({ u"/READ"_s, QString::number(id) });
            // This history line marks the end of the mail session: the archive is already fetched,
            // but the load is not finished. Killing on it hits that gap without depending on a
            // delay.
            QVERIFY2(waitForHistory(killed, u"Отключились от почтового сервера"_s, 60000),
                qPrintable(killed.standardError()));
            killed.process().kill();
            killed.process().waitForFinished();
        }
        // A 1C run the killed program started goes on to its end, as a real one does.
        QTRY_VERIFY_WITH_TIMEOUT(!processMentions(receiver.folder()), 30000);
        // None of the letters may be gone yet, 2 with one code and 3 with several, since a package
        // fetched but not loaded could otherwise be lost.
        QCOMPARE(pop.letterCount(), int(letters.size()));
        QCOMPARE(ZipArchive::firstEntryTime(incoming), newer);

        MeridexProcess again({ u"/READ"_s, QString::number(id) });
        // The history is read only after the line that ends the load, so the success message
        // looked for below has had its chance to appear.
        QVERIFY2(
            waitForHistory(again, u"Выход с процесса загрузки"_s, 60000), qPrintable(again.standardError()));
        const QString history = again.standardError();
        QCOMPARE(again.terminate(30000), 0);
        QVERIFY2(history.contains(u"Автоообмен завершен без ошибок!"_s), qPrintable(history));
        QVERIFY(receiver.hasRecord(u"второй пакет"_s));
        // The older letter was still on the server during the second run, so this shows that it
        // did not replace the newer archive.
        QCOMPARE(ZipArchive::firstEntryTime(incoming), newer);
        // Only the older letter of A01 is left.
        QCOMPARE(pop.letterCount(), 1);
        // The one letter left is identified by the time in its date header, two hours before now.
        // If the folder is empty, value(0) gives an empty entry, and the check fails instead of
        // reading past the list.
        QVERIFY(readFile(QDir(pop.maildir() + u"/cur"_s).entryInfoList(QDir::Files).value(0).filePath())
                    .contains(QLocale::c().toString(now.addSecs(-7200).toUTC(), u"HH:mm:ss"_s).toLatin1()));
    }

    void settingsSave()
    {
        TempProgramFolder folder;
        const QString ini = folder.file(u"Meridex.ini"_s);
        // Sections the program does not know are kept whole; they make each save long enough to hit.
        QByteArray extra = "[Extra]\r\n";
        for (int i = 0; i < 20000; ++i)
            extra
                += "Key" + QByteArray::number(i) + "=value of some length " + QByteArray::number(i) + "\r\n";
        writeFile(ini, extra);
        // Besides the timing, this leaves variant 5 in the file for the first round to start from.
        const qint64 fiveSaves = timedDriver({ u"settings"_s, ini, u"5"_s });
        QVERIFY(fiveSaves > 0);

        QRandomGenerator random(kSeed + 5);
        for (int kill = 0; kill < 15; ++kill) {
            // The exact bytes are kept, so a kill before the first save can be checked for an
            // untouched file and not merely for equal settings.
            const QByteArray before = readFile(ini);
            const int done
                = killDriverAfter({ u"settings"_s, ini, u"100000"_s }, int(random.bounded(fiveSaves)));
            // The file is judged straight after the kill, before the clean start has had a chance
            // to write it.
            const int found = KillVariants::settingsFile(ini);
            const QString seen = u"kill %1: saved %2, found %3"_s.arg(kill).arg(done).arg(found);
            QVERIFY2(done == 0 ? readFile(ini) == before || found == 1 : found == done || found == done + 1,
                qPrintable(seen));
            // mid(9) skips "[Extra]" and its line break, 7 + 2 characters, so all 20000 keys must
            // follow one another unchanged.
            QVERIFY(readFile(ini).contains(extra.mid(9)));
            QVERIFY(cleanStart());
            QCOMPARE(strayFiles(folder.path()), QStringList());
        }
    }
};

// The QCoreApplication made here is also what driver() asks for the folder of the executable.
QTEST_GUILESS_MAIN(TestKillPoints)
#include "TestKillPoints.moc"
