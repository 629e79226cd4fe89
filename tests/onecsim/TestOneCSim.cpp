/*
 * Runs the program named by OneCBase::program() as a separate process and judges it by exit code,
 * output, log and the files it leaves in the base folders. init() gives a test its own temporary
 * folder, the test builds bases there through OneCBase, and many tests then call exchange(), which
 * writes run.prm, starts the program through sim() and leaves run.log for log() to parse. Those
 * two paths are shared by successive exchanges, so a log has to be examined before the next
 * exchange replaces it. Tests of sessions that stay open hold the process themselves, because
 * sim() returns only after the process has ended.
 */
#include "platform/CodePage.h"
#include "platform/ZipArchive.h"
#include "tests/support/OneCBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The defaults describe a run that gave no result: after a timeout exitCode is still -1 and
// crashed is still false, so a test comparing the exit code with 0, 1 or 2 fails.
struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
    qint64 milliseconds = 0;
};

// Blocks until the process ends or the timeout in milliseconds passes. A process that cannot be
// started also makes waitForFinished() return false and so takes the timeout path.
Run sim(const QStringList& arguments, int timeout = 10000)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(OneCBase::program(), arguments);
    Run result;
    if (!process.waitForFinished(timeout)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed at the
        // return.
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.milliseconds = timer.elapsed();
    // Kept apart from exitCode because QProcess gives a meaningful exit code only after a normal
    // exit.
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    // Console text comes in the encoding of the locale, unlike the log, which readLog() decodes
    // through CodePage.
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// 1C's log as the jobs read it: lines of ";"-separated fields.
struct Log
{
    // Tells a missing log from an empty one; both have empty text and no lines.
    bool exists = false;
    // Stays true when there is no file, so it proves something only together with a check of the
    // content.
    bool wellFormed = true; // Windows-1251 lines, each ended by CR LF
    QList<QStringList> lines;
    QString text;

    // Searches the whole text, not just the field of the event code, so it also finds a word that
    // stands in a message or a path.
    bool has(const QString& code) const { return text.contains(code); }
    // Gives the first line whose field 5, counted from 0, is the code. Without a match the list is
    // empty, and value(6) or value(7) on it yields an empty string, so the caller's comparison
    // fails instead of reading out of range.
    QStringList line(const QString& code) const
    {
        for (const QStringList& fields : lines) {
            if (fields.value(5) == code)
                return fields;
        }
        return {};
    }
    // Keeps order and repeats, so a test can compare the full course of events or count one code.
    // A line with fewer than six fields adds an empty string.
    QStringList codes() const
    {
        QStringList result;
        for (const QStringList& fields : lines)
            result.append(fields.value(5));
        return result;
    }
};

// Reads the file as it is at this moment, which also works while the program is still running. A
// file that cannot be opened gives the default Log.
Log readLog(const QString& path)
{
    Log log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    log.exists = true;
    const QByteArray bytes = file.readAll();
    log.text = CodePage::decode(bytes);
    // Equal counts mean that no LF stands without its CR: "a\nb\r\n" ends correctly but has two LF
    // and one CR LF, so it fails. An empty file fails too, as it has no ending.
    log.wellFormed = bytes.endsWith("\r\n") && bytes.count('\n') == bytes.count("\r\n");
    // The CR LF of the last line leaves an empty piece after it; skipping empty parts keeps that
    // from becoming a line.
    for (const QString& line : log.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        log.lines.append(line.split(u';'));
    return log;
}

// Plays the transport between two bases. The old target is removed first because QFile::copy()
// refuses to overwrite, and the folder is made because copy() does not create it.
bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Lets the unzip tool check the archive's checksums, so the result does not rest on ZipArchive
// alone. It is false as well when unzip is not installed or takes over ten seconds.
bool unzipTest(const QString& archive)
{
    QProcess process;
    process.start(QStringLiteral("unzip"), { QStringLiteral("-tq"), archive });
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Polls about every 20 ms and tests the condition before the clock, so one that already holds
// succeeds at once. qWait() runs the event loop meanwhile, which lets QProcess take in output and
// state changes.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestOneCSim : public QObject
{
    Q_OBJECT

private:
    // Replaced by init(); the folder of the previous test or data row is deleted with its contents
    // when its object goes.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString& relative) const { return m_dir->filePath(relative); }

    // One batch run of base with a fresh parameter file; the log lands in "<name>.log".
    Run exchange(const OneCBase& base, bool load, const QString& codes = QStringLiteral("*"),
        bool shared = true, const QString& user = QString(), const QString& password = QString())
    {
        // load chooses the direction: true reads an archive into the base, false writes one. codes
        // is the list of bases, with "*" as the default.
        OneCBase::writeExchangeParameters(
            path(QStringLiteral("run.prm")), path(QStringLiteral("run.log")), load, codes, shared);
        // Without this, a run that writes no log would be judged by the log of the run before it;
        // the "no log" row of faultKnobs() depends on it.
        QFile::remove(path(QStringLiteral("run.log")));
        return sim(base.batchArguments(path(QStringLiteral("run.prm")), user, password));
    }

    // Parses the file anew at each call, so after a further exchange() it shows that run. A test
    // that needs the older log keeps a copy, as "unloaded" does.
    Log log() const { return readLog(path(QStringLiteral("run.log"))); }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one, so no
    // base, log or stop file carries over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The rows break the command line itself, so no base is needed. Two of them contain
    // "secret-word", which the test looks for in the error text.
    void badCommandLinesAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown mode")
            << QStringList { QStringLiteral("ENTERPRISE"), QStringLiteral("/D/tmp") };
        QTest::newRow("no folder") << QStringList { QStringLiteral("CONFIG"), QStringLiteral("/@x.prm") };
        QTest::newRow("no parameter file")
            << QStringList { QStringLiteral("CONFIG"), QStringLiteral("/D/tmp") };
        QTest::newRow("unknown switch") << QStringList { QStringLiteral("CONFIG"), QStringLiteral("/D/tmp"),
            QStringLiteral("/@x.prm"), QStringLiteral("/Xsecret-word") };
        // A password is part of the same argument as its switch. Here /P is therefore an empty
        // password and the next word is a stray argument, which has to be refused without being
        // repeated.
        QTest::newRow("password apart from its switch")
            << QStringList { QStringLiteral("CONFIG"), QStringLiteral("/D/tmp"), QStringLiteral("/P"),
                   QStringLiteral("secret-word"), QStringLiteral("/@x.prm") };
        QTest::newRow("user session without folder") << QStringList { QStringLiteral("USER") };
        QTest::newRow("bad interval") << QStringList { QStringLiteral("USER"), QStringLiteral("/D/tmp"),
            QStringLiteral("--poll=soon") };
    }

    void badCommandLinesAreRefused()
    {
        QFETCH(QStringList, arguments);
        const Run run = sim(arguments);
        QVERIFY(!run.crashed);
        // Distinct from the codes the other tests expect: 1 for a base or login that is refused, 2
        // for a parameter file and 3 for a session held off by the stop file.
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.err.contains(QStringLiteral("onec-sim CONFIG")), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("secret-word")));
    }

    // Follows two records through three bases: the central one goes to A01, the one made in A01
    // goes up to the centre and from there down to A02. The test copies the archives itself, since
    // a run writes to its own base's outgoing place and reads from its incoming one.
    void roundTripCarriesRecordsBetweenBases()
    {
        const OneCBase central = OneCBase::central(path(QStringLiteral("central")), QStringLiteral("ЦБ"),
            { QStringLiteral("A01"), QStringLiteral("A02") });
        const OneCBase first = OneCBase::peripheral(path(QStringLiteral("a01")), QStringLiteral("A01"));
        const OneCBase second = OneCBase::peripheral(path(QStringLiteral("a02")), QStringLiteral("A02"));
        central.addRecord(QStringLiteral("заказ из центра"));
        first.addRecord(QStringLiteral("заказ из A01"));

        // Central → both peripherals, with the code list as Meridex passes it.
        Run run = exchange(central, false, QStringLiteral("A01, A02"));
        QCOMPARE(run.exitCode, 0);
        Log unloaded = log();
        QVERIFY(unloaded.wellFormed);
        // One start event for each code in the list. line() returns the first of the two, so the
        // next check also fixes that A01 is handled before A02.
        QCOMPARE(unloaded.codes().count(QStringLiteral("DistDnldBeg")), 2);
        QCOMPARE(unloaded.line(QStringLiteral("DistDnldBeg")).value(7), QStringLiteral("A01"));
        QVERIFY(unloaded.has(QStringLiteral("DistDnldSuc")) && !unloaded.has(QStringLiteral("DistDnldFail")));
        QVERIFY(unzipTest(central.outgoingArchive(QStringLiteral("A01"))));
        QVERIFY(unzipTest(central.outgoingArchive(QStringLiteral("A02"))));

        QVERIFY(copyFile(central.outgoingArchive(QStringLiteral("A01")), first.incomingArchive()));
        run = exchange(first, true);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(log().has(QStringLiteral("DistUplSuc")), qPrintable(log().text));
        QCOMPARE(log().line(QStringLiteral("DistUplBeg")).value(7), QStringLiteral("A01"));
        // The second argument is the code of the base where the record was made, not of the one
        // that delivered it.
        QVERIFY(first.hasRecord(QStringLiteral("заказ из центра"), QStringLiteral("ЦБ")));

        // A01 → central → A02: the record keeps the code of the base where it was made.
        QCOMPARE(exchange(first, false).exitCode, 0);
        QVERIFY(log().has(QStringLiteral("DistDnldSuc")));
        // Spells out the name on disk, while the next line relies on outgoingArchive(); a change
        // of the naming in both the helper and the program would still be noticed here.
        QVERIFY(QFileInfo::exists(first.file(QStringLiteral("PC/A011.zip"))));
        QVERIFY(copyFile(first.outgoingArchive(), central.incomingArchive(QStringLiteral("A01"))));
        QCOMPARE(exchange(central, true, QStringLiteral("A01")).exitCode, 0);
        QVERIFY2(log().has(QStringLiteral("DistUplSuc")), qPrintable(log().text));
        QVERIFY(central.hasRecord(QStringLiteral("заказ из A01"), QStringLiteral("A01")));

        // Replaces the A02 archive of the first unload, which was made before the centre knew the
        // record from A01. A02 never loaded that earlier archive, so the new one has to carry both
        // records.
        QCOMPARE(exchange(central, false, QStringLiteral("*")).exitCode, 0);
        QVERIFY(copyFile(central.outgoingArchive(QStringLiteral("A02")), second.incomingArchive()));
        QCOMPARE(exchange(second, true).exitCode, 0);
        QVERIFY(second.hasRecord(QStringLiteral("заказ из A01"), QStringLiteral("A01")));
        QVERIFY(second.hasRecord(QStringLiteral("заказ из центра"), QStringLiteral("ЦБ")));

        // Loading the same archive again changes nothing.
        QCOMPARE(exchange(second, true).exitCode, 0);
        // One record from the centre and one from A01. Had the second load appended its records,
        // there would be four.
        QCOMPARE(second.records().size(), 2);
        QCOMPARE(first.records().size(), 2);
    }

    // The first column is a recipe that the test turns into a file, the second the codes given to
    // the load, the third the exact reason expected in the log.
    void loadFailuresAreLogged_data()
    {
        QTest::addColumn<QString>("archive"); // how the incoming archive of A01 is made
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("reason"); // field 6 of DistUplErr
        // The null string means that no file is put in place at all.
        QTest::newRow("missing") << QString() << QStringLiteral("*")
                                 << QStringLiteral("Не найден файл загрузки");
        QTest::newRow("not a zip") << QStringLiteral("text") << QStringLiteral("*")
                                   << QStringLiteral("Ошибка чтения файла загрузки");
        QTest::newRow("truncated") << QStringLiteral("truncated") << QStringLiteral("*")
                                   << QStringLiteral("Ошибка чтения файла загрузки");
        QTest::newRow("no exchange data") << QStringLiteral("foreign") << QStringLiteral("*")
                                          << QStringLiteral("В файле загрузки нет данных обмена");
        // A sound archive, but made for A02 and placed under the name where A01 expects its own.
        QTest::newRow("for another base") << QStringLiteral("A02") << QStringLiteral("*")
                                          << QStringLiteral("Файл загрузки предназначен для другой ИБ");
        QTest::newRow("configuration in shared mode")
            << QStringLiteral("md") << QStringLiteral("*")
            << QStringLiteral("Изменение конфигурации требует монопольного режима");
        // The archive is good here, so the refusal can come only from the code B07, which is not
        // one of the bases in this test.
        QTest::newRow("unknown code")
            << QStringLiteral("good") << QStringLiteral("B07") << QStringLiteral("Неизвестный код ИБ");
    }

    void loadFailuresAreLogged()
    {
        QFETCH(QString, archive);
        QFETCH(QString, codes);
        QFETCH(QString, reason);
        // Not const, unlike the other base, because the "md" row sets a knob on it.
        OneCBase central = OneCBase::central(path(QStringLiteral("central")), QStringLiteral("ЦБ"),
            { QStringLiteral("A01"), QStringLiteral("A02") });
        const OneCBase first = OneCBase::peripheral(path(QStringLiteral("a01")), QStringLiteral("A01"));
        central.addRecord(QStringLiteral("запись"));
        // Has to be set before the unload below, as it decides whether the archive carries the
        // configuration.
        if (archive == QStringLiteral("md"))
            central.setKnob(QStringLiteral("WriteMD"), QStringLiteral("1"));
        QCOMPARE(exchange(central, false).exitCode, 0);
        const QString target = first.incomingArchive();
        // The rows that write the file directly need the folder. For "missing" it is there but
        // empty, so the file alone is lacking.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (archive == QStringLiteral("text")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("не архив");
        } else if (archive == QStringLiteral("truncated")) {
            QFile source(central.outgoingArchive(QStringLiteral("A01")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A zip file ends with a directory record of at least 22 bytes, so taking off the last
            // 10 always leaves that record incomplete. The file is flushed when it goes out of
            // scope, before the load starts.
            file.write(bytes.left(bytes.size() - 10));
        } else if (archive == QStringLiteral("foreign")) {
            ZipArchive zip(target, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("readme.txt"), "hello");
            zip.save();
        } else if (archive == QStringLiteral("A02")) {
            QVERIFY(copyFile(central.outgoingArchive(QStringLiteral("A02")), target));
        } else if (!archive.isEmpty()) {
            // Serves "md" and "good"; what sets them apart was decided earlier by the knob and
            // later by the codes.
            QVERIFY(copyFile(central.outgoingArchive(QStringLiteral("A01")), target));
        }

        const Run run = exchange(first, true, codes);
        // A load that fails still ends with 0. The failure shows in the log alone, so a caller who
        // looks only at the exit code would miss it.
        QCOMPARE(run.exitCode, 0);
        const Log loaded = log();
        QVERIFY(loaded.wellFormed);
        QVERIFY2(loaded.has(QStringLiteral("DistUplFail")) && !loaded.has(QStringLiteral("DistUplSuc")),
            qPrintable(loaded.text));
        QCOMPARE(loaded.line(QStringLiteral("DistUplErr")).value(6), reason);
        // The base had no records before, so an empty list shows that a refused archive is not
        // loaded in part.
        QVERIFY(first.records().isEmpty());
    }

    // Sends a configuration file from the centre to A01 and loads it twice with the same archive
    // and parameters. Only the file that marks users as present differs, so it alone explains the
    // refusal and the later success.
    void configurationNeedsExclusiveMode()
    {
        OneCBase central = OneCBase::central(
            path(QStringLiteral("central")), QStringLiteral("ЦБ"), { QStringLiteral("A01") });
        const OneCBase first = OneCBase::peripheral(path(QStringLiteral("a01")), QStringLiteral("A01"));
        QFile md(central.file(QStringLiteral("1Cv7.MD")));
        QVERIFY(md.open(QIODevice::WriteOnly));
        md.write("конфигурация 2");
        // Writes the buffered bytes out, so that the separate process reads the full file.
        md.close();
        // The third argument limits the knob to unloads.
        central.setKnob(QStringLiteral("WriteMD"), QStringLiteral("1"), QStringLiteral("Unload"));
        QCOMPARE(exchange(central, false).exitCode, 0);
        QVERIFY(ZipArchive::entryNames(central.outgoingArchive(QStringLiteral("A01")))
                    .contains(QStringLiteral("1Cv7.MD")));
        QVERIFY(copyFile(central.outgoingArchive(QStringLiteral("A01")), first.incomingArchive()));

        // Users in the base: exclusive mode is refused, and nothing is loaded.
        QDir().mkpath(first.file(QStringLiteral("SYSLOG")));
        QFile links(first.file(QStringLiteral("SYSLOG/links.tmp")));
        // An empty file is enough: its presence is what counts as a user in the base.
        QVERIFY(links.open(QIODevice::WriteOnly));
        links.close();
        Run run = exchange(first, true, QStringLiteral("*"), false);
        // Here the base could not be opened, which ends with 1. In loadFailuresAreLogged() the
        // base was open and the load itself failed, which ends with 0.
        QCOMPARE(run.exitCode, 1);
        QVERIFY(log().has(QStringLiteral("DistUplFail")));
        QCOMPARE(log().line(QStringLiteral("DistUplErr")).value(6),
            QStringLiteral("Не удается открыть ИБ в монопольном режиме"));
        // The file did not exist in A01 before, so its absence shows that the refused run copied
        // nothing.
        QVERIFY(!QFileInfo::exists(first.file(QStringLiteral("1Cv7.MD"))));

        QVERIFY(QFile::remove(first.file(QStringLiteral("SYSLOG/links.tmp"))));
        run = exchange(first, true, QStringLiteral("*"), false);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(log().has(QStringLiteral("DistUplSuc")), qPrintable(log().text));
        QFile arrived(first.file(QStringLiteral("1Cv7.MD")));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        // The text was written as the UTF-8 bytes of the source literal, so reading it as UTF-8
        // compares the content as it was sent.
        QCOMPARE(QString::fromUtf8(arrived.readAll()), QStringLiteral("конфигурация 2"));
    }

    void baseFolderMustCarryAMarker()
    {
        const QString plain = path(QStringLiteral("plain"));
        QDir().mkpath(plain);
        OneCBase::writeExchangeParameters(
            path(QStringLiteral("run.prm")), path(QStringLiteral("run.log")), true);
        // Built by hand because there is no OneCBase for a plain folder. /N and /P with nothing
        // attached stand for an empty user and password.
        Run run = sim({ QStringLiteral("CONFIG"), QStringLiteral("/D") + plain, QStringLiteral("/N"),
            QStringLiteral("/P"), QStringLiteral("/@") + path(QStringLiteral("run.prm")) });
        QCOMPARE(run.exitCode, 1);
        // The log path comes from the parameter file, so the refusal can be logged although the
        // folder is no base.
        QVERIFY(log().has(QStringLiteral("DistUplErr")) && log().has(QStringLiteral("DistUplFail")));

        // An SQL base is a base too; the Windows form of a switch value stands in double quotes.
        const OneCBase sql(
            path(QStringLiteral("sql base")), QStringLiteral("A01"), false, {}, OneCBase::Storage::Sql);
        // Makes sure that the base is accepted by some other marker than this file.
        QVERIFY(!QFileInfo::exists(sql.file(QStringLiteral("1Cv7.DD"))));
        OneCBase::writeExchangeParameters(
            path(QStringLiteral("run.prm")), path(QStringLiteral("run.log")), false);
        // QProcess passes the list without a shell, so the quotes reach the program as part of the
        // arguments. The folder name contains a space, which must survive the unquoting.
        run = sim({ QStringLiteral("CONFIG"), QStringLiteral("/D\"") + sql.folder() + u'"',
            QStringLiteral("/N\"\""), QStringLiteral("/P\"\""),
            QStringLiteral("/@\"") + path(QStringLiteral("run.prm")) + u'"' });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(log().has(QStringLiteral("DistDnldSuc")), qPrintable(log().text + run.err));
    }

    // Rows vary the bytes of the file, line ends included, so the content is a QByteArray. LOG
    // marks where the test puts the log path.
    void parameterFileIsChecked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        // The base for several rows, which change one thing in a copy; replace() works in place,
        // hence the QByteArray(good) around it.
        const QByteArray good = "[General]\r\nAutoExchange=1\r\nOutput=LOG\r\nQuit=1\r\n[AutoExchange]\r\n"
                                "SharedMode=1\r\nWriteTo=*\r\n";
        QTest::newRow("as Meridex writes it") << good << 0;
        // Also leaves out Quit and SharedMode, so success shows that the file is accepted without
        // them and that the program still ends by itself.
        QTest::newRow("keys in other letter case")
            << QByteArray("[general]\r\nautoexchange=1\r\noutput=LOG\r\n[AUTOEXCHANGE]\r\nwriteto=*\r\n")
            << 0;
        QTest::newRow("LF lines") << QByteArray(good).replace("\r\n", "\n") << 2;
        // Takes off just the final CR LF; the keys stay complete, so the ending alone causes the
        // refusal.
        QTest::newRow("last line without CR LF") << good.left(good.size() - 2) << 2;
        QTest::newRow("no mode") << QByteArray("[General]\r\nOutput=LOG\r\nQuit=1\r\n") << 2;
        QTest::newRow("both directions")
            << QByteArray(good).replace("WriteTo=*", "WriteTo=*\r\nReadFrom=*") << 2;
        QTest::newRow("no direction") << QByteArray(good).replace("WriteTo=*\r\n", "") << 2;
        QTest::newRow("empty") << QByteArray() << 2;
    }

    void parameterFileIsChecked()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        const OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        // The log path has Cyrillic letters: they reach the stand-in in Windows-1251.
        const QString logPath = path(QStringLiteral("Журнал.log"));
        QFile file(path(QStringLiteral("run.prm")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Done here and not in the rows, because the data function runs before init() has made the
        // folder for the row. Content without LOG, such as the empty row, passes unchanged.
        file.write(QByteArray(content).replace("LOG", CodePage::encode(logPath)));
        file.close();
        const Run run = sim(base.batchArguments(path(QStringLiteral("run.prm"))));
        QCOMPARE(run.exitCode, exitCode);
        // A missing log has empty text, so this holds for refused files whether or not a log was
        // written.
        QCOMPARE(readLog(logPath).has(QStringLiteral("DistDnldSuc")), exitCode == 0);
        if (exitCode != 0)
            QVERIFY(!run.err.isEmpty());
    }

    void missingParameterFileIsAnError()
    {
        const OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        const Run run = sim(base.batchArguments(path(QStringLiteral("none.prm"))));
        QCOMPARE(run.exitCode, 2);
        // Without the parameter file no log path is known, so the reason has to appear on standard
        // error and name the file.
        QVERIFY2(run.err.contains(QStringLiteral("none.prm")), qPrintable(run.err));
    }

    // The password contains a space and a semicolon. The first must survive the command line, and
    // the second is the separator of the log's fields.
    void loginIsChecked_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << QStringLiteral("Администратор") << QStringLiteral("тайна 1;2") << true;
        QTest::newRow("name in other case")
            << QStringLiteral("администратор") << QStringLiteral("тайна 1;2") << true;
        QTest::newRow("second user, empty password") << QStringLiteral("Кассир") << QString() << true;
        QTest::newRow("wrong password")
            << QStringLiteral("Администратор") << QStringLiteral("угадал?") << false;
        QTest::newRow("password in other case")
            << QStringLiteral("Администратор") << QStringLiteral("ТАЙНА 1;2") << false;
        QTest::newRow("unknown user") << QStringLiteral("Гость") << QStringLiteral("тайна 1;2") << false;
        // Refused because this base has users. A base without them accepts the same empty login,
        // as the other tests show.
        QTest::newRow("no user") << QString() << QString() << false;
    }

    void loginIsChecked()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.addUser(QStringLiteral("Администратор"), QStringLiteral("тайна 1;2"));
        base.addUser(QStringLiteral("Кассир"), QString());
        const Run run = exchange(base, false, QStringLiteral("*"), true, user, password);
        QCOMPARE(run.exitCode, accepted ? 0 : 1);
        QCOMPARE(log().has(QStringLiteral("DistDnldSuc")), accepted);
        QCOMPARE(log().has(QStringLiteral("DistDnldFail")), !accepted);
        // A refused login must not leave an archive behind.
        QCOMPARE(QFileInfo::exists(base.outgoingArchive()), accepted);
        // The error code is DistDnlErr, without the second "d" of DistDnldBeg and DistDnldFail, so
        // it has to be typed as it stands.
        if (!accepted)
            QCOMPARE(log().line(QStringLiteral("DistDnlErr")).value(6),
                QStringLiteral("Неверное имя пользователя или пароль"));
        // Any text contains the empty string, so for an empty password the checks below would fail
        // without meaning anything.
        if (!password.isEmpty()) {
            QVERIFY(!log().text.contains(password));
            QVERIFY(!run.err.contains(password) && !run.out.contains(password));
        }
    }

    // A knob makes the program misbehave on purpose. The last three columns vary independently:
    // exit code, log and archive can contradict each other, as in "no log", where the archive is
    // written and the code is 0.
    void faultKnobs_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("codes"); // the log's event codes in order; "-" for no log at all
        QTest::addColumn<bool>("worked"); // the unload wrote its archive

        // The events of an undisturbed unload with one receiver; the rows that do not touch the
        // log expect just these.
        const QStringList normal { QStringLiteral("DistDnldBeg"), QStringLiteral("DistDnldObj"),
            QStringLiteral("DistDnldSuc") };
        QTest::newRow("none") << QString() << QString() << QString() << 0 << normal << true;
        QTest::newRow("exit code") << QStringLiteral("ExitCode") << QStringLiteral("7") << QString() << 7
                                   << normal << true;
        QTest::newRow("no log") << QStringLiteral("NoLog") << QStringLiteral("1") << QString() << 0
                                << QStringList { QStringLiteral("-") } << true;
        // The unload reports failure and writes no archive, yet the exit code stays 0.
        QTest::newRow("failure code")
            << QStringLiteral("FailCode") << QStringLiteral("1") << QStringLiteral("Unload") << 0
            << QStringList { QStringLiteral("DistDnldBeg"), QStringLiteral("DistDnlErr"),
                   QStringLiteral("DistDnldFail") }
            << false;
        // The knob is set for loads while the test runs an unload, so the result must be the
        // normal one.
        QTest::newRow("failure code of the load only") << QStringLiteral("FailCode") << QStringLiteral("1")
                                                       << QStringLiteral("Load") << 0 << normal << true;
        // Success and failure stand in the same log; the failure is appended to a copy because
        // "normal" is shared by other rows.
        QTest::newRow("both codes") << QStringLiteral("BothCodes") << QStringLiteral("1") << QString() << 0
                                    << (QStringList(normal) << QStringLiteral("DistDnldFail")) << true;
        QTest::newRow("sleep before")
            << QStringLiteral("SleepBefore") << QStringLiteral("0.3") << QString() << 0 << normal << true;
        // The wait replaces the work, so there is neither log nor archive, whereas "sleep before"
        // does the full unload afterwards.
        QTest::newRow("sleep instead") << QStringLiteral("SleepInstead") << QStringLiteral("0.3") << QString()
                                       << 0 << QStringList { QStringLiteral("-") } << false;
    }

    void faultKnobs()
    {
        QFETCH(QString, knob);
        QFETCH(QString, value);
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QStringList, codes);
        QFETCH(bool, worked);
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.addRecord(QStringLiteral("запись"));
        if (!knob.isEmpty())
            base.setKnob(knob, value, mode);
        const Run run = exchange(base, false);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, exitCode);
        const Log written = log();
        // codes() is empty for a missing log as well as for an empty one, so absence is checked
        // through "exists".
        if (codes == QStringList { QStringLiteral("-") })
            QVERIFY(!written.exists);
        else
            QCOMPARE(written.codes(), codes);
        QCOMPARE(QFileInfo::exists(base.outgoingArchive()), worked);
        // The knob asks for 0.3 seconds, that is 300 ms; 280 leaves 20 ms for differences between
        // the clocks. The measured time also includes the start of the process, so there is no
        // upper limit.
        if (knob.startsWith(QStringLiteral("Sleep")))
            QVERIFY2(run.milliseconds >= 280, qPrintable(QString::number(run.milliseconds)));
    }

    // The start event has to be on disk before the crash, since nothing buffered in the process
    // would survive it. The exit code is not compared, as it means nothing after a crash.
    void crashLeavesWhatWasWritten()
    {
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.setKnob(QStringLiteral("Crash"), QStringLiteral("1"));
        const Run run = exchange(base, false);
        QVERIFY(run.crashed);
        QCOMPARE(log().codes(), QStringList { QStringLiteral("DistDnldBeg") });
        QVERIFY(!QFileInfo::exists(base.outgoingArchive()));
        QVERIFY(!QFileInfo::exists(base.file(QStringLiteral("core"))));
    }

    // Covers files named for the exchange: the unload gets a path relative to the base folder, the
    // load an absolute one. Both replace the default place.
    void unloadDatesItsEntriesAndHonoursNamedFiles()
    {
        OneCBase base = OneCBase::central(
            path(QStringLiteral("central")), QStringLiteral("ЦБ"), { QStringLiteral("A01") });
        base.setKnob(QStringLiteral("EntryTime"), QStringLiteral("2024-03-05 10:00:00"));
        base.setExchangeFile(QStringLiteral("Unload"), QString(), QStringLiteral("out/send.zip"));
        QCOMPARE(exchange(base, false).exitCode, 0);
        QVERIFY(!QFileInfo::exists(base.outgoingArchive(QStringLiteral("A01"))));
        const QString sent = base.file(QStringLiteral("out/send.zip"));
        // Zip entries store the time in steps of two seconds; the whole minute chosen here is kept
        // exactly.
        QCOMPARE(ZipArchive::firstEntryTime(sent), QDateTime(QDate(2024, 3, 5), QTime(10, 0)));

        base.setExchangeFile(
            QStringLiteral("Load"), QStringLiteral("A01"), path(QStringLiteral("in/A011.zip")));
        QCOMPARE(exchange(base, true).exitCode, 0);
        // The file to load was never made, so the load fails on purpose. Field 7 of the error then
        // shows which path was tried.
        QCOMPARE(log().line(QStringLiteral("DistUplErr")).value(7), path(QStringLiteral("in/A011.zip")));
    }

    // The last argument of writeExchangeParameters() is false here, which keeps the process open
    // after its work. sim() would therefore run into its timeout, so the process is started
    // directly.
    void quitZeroStaysOpenUntilTerminated()
    {
        const OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        OneCBase::writeExchangeParameters(path(QStringLiteral("run.prm")), path(QStringLiteral("run.log")),
            false, QStringLiteral("*"), true, false);
        QProcess process;
        process.start(OneCBase::program(), base.batchArguments(path(QStringLiteral("run.prm"))));
        QVERIFY(process.waitForStarted());
        // Success has to be readable in the log while the process still runs; waiting for its end
        // would never get there.
        QVERIFY(waitFor([&] { return log().has(QStringLiteral("DistDnldSuc")); }));
        QVERIFY(!process.waitForFinished(300));
        // waitForFinished() also returns false when the process has already ended, which waitFor()
        // may have noticed in its event loop. The state tells the two cases apart.
        QCOMPARE(process.state(), QProcess::Running);
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }

    // Runs the same parameter file four times against changing surroundings: no target folder,
    // folder present, a failure knob, and a user in the base. The log and target paths stay the
    // same, so leftovers matter between the steps.
    void dataUnloadWritesAnArchive()
    {
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.addUser(QStringLiteral("Админ"), QStringLiteral("пароль-123"));
        base.addRecord(QStringLiteral("запись для архива"));
        const QString target = path(QStringLiteral("arc/2024-03-05_07-04-09_45.zip"));
        const QString prm = path(QStringLiteral("data.prm"));
        const QString logPath = path(QStringLiteral("data.log"));
        const auto unload = [&] {
            return sim(base.batchArguments(prm, QStringLiteral("Админ"), QStringLiteral("пароль-123")));
        };

        OneCBase::writeUnloadDataParameters(prm, logPath, target);
        // The target folder is missing here. This is logged as an error with exit code 0, and the
        // folder is not created for the caller.
        Run run = unload();
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(readLog(logPath).has(QStringLiteral("UpDownDnldErr")), qPrintable(readLog(logPath).text));
        QCOMPARE(readLog(logPath).line(QStringLiteral("UpDownDnldErr")).value(6),
            QStringLiteral("Не найден каталог файла выгрузки"));

        QDir().mkpath(path(QStringLiteral("arc")));
        run = unload();
        QCOMPARE(run.exitCode, 0);
        const Log written = readLog(logPath);
        QVERIFY(written.wellFormed);
        // The lambda does not delete the old log, so the absence of the first run's error also
        // shows that a log is started anew and not appended to.
        QVERIFY(
            written.has(QStringLiteral("UpDownDnldSuc")) && !written.has(QStringLiteral("UpDownDnldErr")));
        QVERIFY(unzipTest(target));
        ZipArchive archive(target, ZipArchive::Mode::Read);
        QVERIFY(archive.indexOf(QStringLiteral("Users.txt")) >= 0);
        const QByteArray users = archive.read(archive.indexOf(QStringLiteral("Users.txt")));
        // The user list is part of the archive, but the password must not be readable in it.
        QVERIFY(users.contains("Админ") && !users.contains("пароль-123"));
        QVERIFY(archive.read(archive.indexOf(QStringLiteral("onec-sim-records.txt")))
                    .contains("запись для архива"));

        base.setKnob(QStringLiteral("FailCode"), QStringLiteral("1"), QStringLiteral("UnloadData"));
        // Removes the archive of the successful run; otherwise the check below could not tell it
        // from one written by the failing run.
        QFile::remove(target);
        QCOMPARE(unload().exitCode, 0);
        QVERIFY(readLog(logPath).has(QStringLiteral("UpDownDnldErr"))
            && !readLog(logPath).has(QStringLiteral("UpDownDnldSuc")));
        QVERIFY(!QFileInfo::exists(target));
        // The knob would log the same error code as the user session does, so it has to go before
        // the next cause is tried.
        base.clearKnobs();

        // The archive job asks for exclusive mode: refused while a user is in.
        const auto user = base.startUser(0.1, 0.2, QStringLiteral("Админ"), QStringLiteral("пароль-123"));
        QVERIFY(user);
        run = unload();
        QCOMPARE(run.exitCode, 1);
        QVERIFY(readLog(logPath).has(QStringLiteral("UpDownDnldErr")));
        // No archive has existed since the removal above, so the refused run must not have created
        // one.
        QVERIFY(!QFileInfo::exists(target));
        user->terminate();
        QVERIFY(user->waitForFinished(5000));
    }

    // Takes the base from two sessions to one and then to none, checking inUse() on the way. The
    // stop file is made only after one session was terminated, so both ways of ending are seen
    // apart.
    void userSessionHonoursTheStopFile()
    {
        const OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        const auto first = base.startUser(0.1, 0.3);
        const auto second = base.startUser(0.1, 0.3);
        QVERIFY(first && second);
        QVERIFY(base.inUse());
        QVERIFY(QFileInfo::exists(base.file(QStringLiteral("1Cv7.LCK"))));
        // The session holds a file of the base open, as the eviction expects.
        const QString fds
            = QStringLiteral("/proc/") + QString::number(first->processId()) + QStringLiteral("/fd");
        // On Linux this folder holds one symbolic link per open file of the process. QDir::System
        // is needed to list links whose target is no ordinary file, such as pipes.
        bool holds = false;
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
            holds = holds || fd.symLinkTarget() == base.file(QStringLiteral("1Cv7.DD"));
        QVERIFY(holds);

        // One user leaving keeps the base in use; a shared batch run goes on meanwhile.
        second->terminate();
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(base.inUse());
        QCOMPARE(exchange(base, false).exitCode, 0);

        QFile stop(base.stopFile());
        QVERIFY(stop.open(QIODevice::WriteOnly));
        // The file is empty, as its presence is the signal.
        stop.close();
        // The session ends by itself here. The message checked below speaks of 45 seconds, but
        // this session must be gone within five.
        QVERIFY(first->waitForFinished(5000));
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(first->readAllStandardOutput())
                    .contains(QStringLiteral("Через 45 секунд")));
        QVERIFY(!base.inUse());
        QVERIFY(!QFileInfo::exists(base.file(QStringLiteral("1Cv7.LCK"))));

        // No new session while the stop file is there.
        const Run refused = sim({ QStringLiteral("USER"), QStringLiteral("/D") + base.folder() });
        // A session that was let in would stay open, and sim() would report a timeout with exit
        // code -1.
        QCOMPARE(refused.exitCode, 3);
        QVERIFY(refused.err.contains(QStringLiteral("Обновление еще не законченно")));
        // The refused start must not leave files that make the base look occupied.
        QVERIFY(!base.inUse());
    }

    // Limits the knob to user sessions. The session sees the stop file and says so, but does not
    // leave.
    void stubbornUserStaysUntilKilled()
    {
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.setKnob(QStringLiteral("Stubborn"), QStringLiteral("1"), QStringLiteral("User"));
        const auto user = base.startUser(0.05, 0.1);
        QVERIFY(user);
        QFile stop(base.stopFile());
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();
        // Waits until the session has reacted to the stop file. Otherwise its staying could simply
        // mean that it had not looked yet.
        QVERIFY(waitFor([&] { return user->readAllStandardOutput().contains("закрыта"); }));
        QVERIFY(!user->waitForFinished(500));
        QVERIFY(base.inUse());
        // A killed process gets no chance to clean up, unlike one ended by terminate().
        user->kill();
        QVERIFY(user->waitForFinished(5000));
        QVERIFY(base.inUse()); // killed users leave their files; the eviction removes them
    }

    void userSessionChecksBaseAndLogin()
    {
        OneCBase base = OneCBase::peripheral(path(QStringLiteral("base")), QStringLiteral("A01"));
        base.addUser(QStringLiteral("Кладовщик"), QStringLiteral("склад"));
        // Name and password are attached to their switches. The password is wrong, and the checks
        // below want it absent from the error text and the base left unused.
        Run run = sim({ QStringLiteral("USER"), QStringLiteral("/D") + base.folder(),
            QStringLiteral("/NКладовщик"), QStringLiteral("/Pнеправильно") });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.contains(QStringLiteral("неправильно")));
        QVERIFY(!base.inUse());
        run = sim({ QStringLiteral("USER"), QStringLiteral("/D") + path(QStringLiteral("nowhere")) });
        QCOMPARE(run.exitCode, 1);
        // The name differs from the stored one in its first letter's case, and the session is
        // still let in.
        const auto user = base.startUser(0.1, 0.1, QStringLiteral("кладовщик"), QStringLiteral("склад"));
        QVERIFY(user);
        user->terminate();
        QVERIFY(user->waitForFinished(5000));
        QVERIFY(!base.inUse());
    }
};

// Gives the tests a QCoreApplication, which the event loop in waitFor() needs, without requiring a
// display.
QTEST_GUILESS_MAIN(TestOneCSim)
#include "TestOneCSim.moc"
