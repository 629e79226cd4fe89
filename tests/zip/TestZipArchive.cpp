/*
 * Tests ZipArchive by setting it against independent tools: archives it writes are checked with
 * unzip and Python's zipfile, and archives made by zip and Python are read back through it. The
 * free helpers run programs, prepare dated source files and turn a thrown Failure into its text,
 * so the tests can compare messages as strings. Qt Test calls the private slots, and a slot with a
 * matching _data function runs once per row. The tests work in one shared temporary folder, so
 * their file names must stay distinct or be cleared first. The machine needs zip, unzip, touch and
 * /usr/bin/python3.
 */
#include "platform/Failure.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Result of an external program. The defaults also stand for a program that gave no usable result,
// so a check for exit code 0 fails for it too.
struct Run
{
    // Stays -1 when the program did not finish in time or did not end normally.
    int exitCode = -1;
    // Standard output and standard error together, read as UTF-8.
    QString output;
};

// Runs a program to its end and collects what it printed. A non-empty folder becomes the program's
// working directory, which decides how relative names in the arguments resolve.
Run run(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    // Error messages must land in the output too, because the tests show that text when a check
    // fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits at most 30 seconds; on a timeout or a failed start the default Run goes back, with
    // exit code -1 and no output.
    if (!process.waitForFinished(30000))
        return {};
    // After a crash exitCode() has no meaning, so -1 is reported instead.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

// Builds an archive with Python's zipfile from lines "name|yyyy-MM-dd HH:mm:ss|content|method"; a name
// ending in "/" is a folder entry. A name part XXXX is replaced by the CP866 bytes of "Отчт", as a
// Windows tool writes Cyrillic names without the UTF-8 flag.
const char* const kPythonWriter = R"(
import sys, zipfile
out, lines = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, 'w') as z:
    for line in lines:
        name, when, data, method = line.split('|')
        d, t = when.split(' ')
        info = zipfile.ZipInfo(name, tuple(int(x) for x in d.split('-') + t.split(':')))
        info.compress_type = zipfile.ZIP_DEFLATED if method == 'deflate' else zipfile.ZIP_STORED
        if name.endswith('/'):
            info.external_attr = 0o40755 << 16 | 0x10
        z.writestr(info, data)
raw = open(out, 'rb').read().replace(b'XXXX', 'Отчт'.encode('cp866'))
open(out, 'wb').write(raw)
)";

// Prints "name|compress_type|yyyy-MM-dd HH:mm:ss" for every entry, as an independent reader sees it.
const char* const kPythonReader = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        y, mo, d, h, mi, s = i.date_time
        print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d' % (i.filename, i.compress_type, y, mo, d, h, mi, s))
)";

// Gives a local time, with no zone in the text, which suits the zone-less times in zip entries.
// Text in another format yields an invalid QDateTime.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Creates missing parent folders, then writes the content over what the file held. Without a valid
// time the file keeps the time of writing. A failing QVERIFY marks the test as failed but returns
// from this helper only, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The buffer has to reach the disk before the time is set; a write afterwards would move the
    // modification time to now again.
    file.flush();
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A file that cannot be opened gives an empty array, the same as an empty file, so tests that care
// about the difference ask QFile::exists as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the time of a file directly, and that of a folder through touch, since QFile cannot open a
// folder and setFileTime needs an open file.
void setTime(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    else // a folder
        QCOMPARE(run(QStringLiteral("touch"),
                     { QStringLiteral("-d"), modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), path })
                     .exitCode,
            0);
}

// Runs the action and returns the text of the Failure it throws, or an empty string if it throws
// none. Callers look for a piece of the message, so an action that wrongly succeeds fails their
// check as well. Other exception types pass through.
QString failureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.text();
    }
    return QString();
}

// Lists names relative to the folder, descending into subfolders; a folder comes right before its
// contents. For a folder holding target/x.bin the result is "target", "target/x.bin". Hidden
// entries are included so that a leftover temporary file would show up.
QStringList filesBelow(const QString& folder)
{
    QStringList names;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        names.append(info.fileName());
        if (info.isDir()) {
            // The inner call returns names relative to the subfolder, so its name is put in front
            // at each level on the way back.
            for (const QString& inner : filesBelow(info.filePath()))
                names.append(info.fileName() + u'/' + inner);
        }
    }
    return names;
}

} // namespace

// Holds the tests and two helpers that wrap the Python scripts. One object serves the whole run,
// so files made by one test are still there for the next.
class TestZipArchive : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes its folder with it.
    QTemporaryDir m_dir;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Passes the target and the entry lines to the writer script as arguments; they reach Python
    // without a shell, so backslashes and bars need no quoting.
    void pythonArchive(const QString& target, const QStringList& lines)
    {
        const Run made = run(QStringLiteral("/usr/bin/python3"),
            QStringList { QStringLiteral("-c"), QString::fromUtf8(kPythonWriter), target } + lines);
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
    }

    // One line per entry in archive order. If Python cannot read the archive, its error output is
    // returned as the single element, so that the comparison that then fails shows the reason.
    QStringList pythonView(const QString& archive)
    {
        const Run seen = run(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QString::fromUtf8(kPythonReader), archive });
        if (seen.exitCode != 0)
            return { seen.output };
        return seen.output.split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and data row; a missing temporary folder then
    // fails there with a plain cause.
    void init() { QVERIFY(m_dir.isValid()); }

    void writtenArchivePassesUnzipAndKeepsDosTimes()
    {
        const QString source = path(QStringLiteral("send"));
        // Odd seconds are chosen on purpose: the DOS time in a zip entry counts in steps of two
        // seconds, so 07:04:09 has to come back as 07:04:08.
        writeFile(source + QStringLiteral("/a.txt"), QByteArray(5000, 'a'),
            at(QStringLiteral("2024-03-05 07:04:09")));
        writeFile(
            source + QStringLiteral("/sub/Отчет.txt"), "отчет", at(QStringLiteral("2023-12-31 23:59:59")));
        const QString archive = path(QStringLiteral("A011.zip"));
        {
            // The inner scope ends this object before the static calls below open the same archive
            // again.
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Exchange.dat"), "data", at(QStringLiteral("2024-03-05 10:00:00")));
            zip.save();
        }
        // The name is given with a backslash and must be stored with a slash, as the Python
        // listing below shows.
        ZipArchive::addFileTo(archive, source + QStringLiteral("/a.txt"), QStringLiteral("Inj\\a.txt"));
        ZipArchive::addFileTo(
            archive, source + QStringLiteral("/sub/Отчет.txt"), QStringLiteral("Inj\\sub\\Отчет.txt"));
        ZipArchive::addTextTo(archive, QStringLiteral("InjFileList.txt"), "sub\\a.txt;05.03.2024 7:04:08;5");

        // unzip -t unpacks the entries in memory and compares their CRCs, so it vouches for the
        // data and not just for the directory.
        const Run tested = run(QStringLiteral("unzip"), { QStringLiteral("-t"), archive });
        QVERIFY2(tested.exitCode == 0 && tested.output.contains(QStringLiteral("No errors detected")),
            qPrintable(tested.output));

        const QStringList seen = pythonView(archive);
        // Four entries were added, yet six are expected: the folder entries Inj/ and Inj/sub/ are
        // created on the way, each ahead of the first file that needs it.
        QCOMPARE(seen.size(), 6);
        // The 8 in the middle is the zip method number for deflate.
        QCOMPARE(seen[0], QStringLiteral("Exchange.dat|8|2024-03-05 10:00:00"));
        // Only the name is compared, because the test gave no time for the folder entry.
        QVERIFY2(seen[1].startsWith(QStringLiteral("Inj/|")), qPrintable(seen[1]));
        QCOMPARE(seen[2], QStringLiteral("Inj/a.txt|8|2024-03-05 07:04:08"));
        QVERIFY2(seen[3].startsWith(QStringLiteral("Inj/sub/|")), qPrintable(seen[3]));
        // 23:59:59 goes down to 23:59:58. Rounding up would have carried the entry into the next
        // year.
        QCOMPARE(seen[4], QStringLiteral("Inj/sub/Отчет.txt|8|2023-12-31 23:59:58"));
        QVERIFY2(seen[5].startsWith(QStringLiteral("InjFileList.txt|8|")), qPrintable(seen[5]));

        QCOMPARE(ZipArchive::firstEntryTime(archive), at(QStringLiteral("2024-03-05 10:00:00")));
        const Run listed
            = run(QStringLiteral("unzip"), { QStringLiteral("-p"), archive, QStringLiteral("Inj/a.txt") });
        // The content is plain ASCII, so the way through QString and back changes no byte.
        QCOMPARE(listed.output.toLatin1(), QByteArray(5000, 'a'));
    }

    // Each row names the tool that makes the archive and the entries expected from it. For the
    // Python rows the expected entries are also the input, so a change to a row changes both
    // sides.
    void readsForeignArchives_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QStringList>("expected"); // stored name|time|content

        // Info-ZIP rounds odd seconds up when it fills the DOS fields; the DOS value is what counts.
        QTest::newRow("info-zip") << QStringLiteral("zip")
                                  << QStringList { QStringLiteral("d/|2022-06-01 12:00:00|"),
                                         QStringLiteral("d/a.txt|2024-03-05 07:04:10|hi\n"),
                                         QStringLiteral("d/sub/|2022-06-01 12:00:04|"),
                                         QStringLiteral("d/sub/b.txt|2023-12-01 00:00:00|bee") };
        // Seconds are even here, so the times survive the two-second steps unchanged. The row
        // mixes slash and backslash names, a folder, a UTF-8 name and an uncompressed entry.
        QTest::newRow("python") << QStringLiteral("python")
                                << QStringList { QStringLiteral("Data.txt|2024-01-02 03:04:06|deflated data"),
                                       QStringLiteral("Inj/|2024-01-02 03:04:00|"),
                                       QStringLiteral("Inj\\win\\b.txt|2023-05-06 07:08:10|backslashes"),
                                       QStringLiteral("1Cv7.MD|2020-02-29 00:00:00|stored"),
                                       QStringLiteral("Inj/Файл.txt|2021-07-08 09:10:12|utf-8 name") };
        // XXXX takes four bytes, and each of the four letters that replace it is one byte in
        // CP866, so the name lengths and offsets in the archive stay valid after the swap.
        QTest::newRow("oem names") << QStringLiteral("python")
                                   << QStringList { QStringLiteral("Inj\\XXXX.txt|2024-01-02 03:04:06|oem") };
    }

    void readsForeignArchives()
    {
        QFETCH(QString, maker);
        QFETCH(QStringList, expected);
        const QString archive = path(QStringLiteral("foreign.zip"));
        // The rows share this file name, and the zip tool would add to an existing archive instead
        // of starting afresh.
        QFile::remove(archive);
        if (maker == QStringLiteral("zip")) {
            const QString tree = path(QStringLiteral("tree"));
            writeFile(tree + QStringLiteral("/d/a.txt"), "hi\n", at(QStringLiteral("2024-03-05 07:04:09")));
            // Here the rounding carries all the way: 2023-11-30 23:59:59 is expected as 2023-12-01
            // 00:00:00.
            writeFile(
                tree + QStringLiteral("/d/sub/b.txt"), "bee", at(QStringLiteral("2023-11-30 23:59:59")));
            // Folder times are set after the files are written, because creating a file inside a
            // folder changes the folder's own time.
            setTime(tree + QStringLiteral("/d/sub"), at(QStringLiteral("2022-06-01 12:00:03")));
            setTime(tree + QStringLiteral("/d"), at(QStringLiteral("2022-06-01 12:00:00")));
            // Running inside tree makes the stored names start with d/, and the entries are named
            // one by one in the order of the expected rows.
            const Run made = run(QStringLiteral("zip"),
                { QStringLiteral("-q"), archive, QStringLiteral("d/"), QStringLiteral("d/a.txt"),
                    QStringLiteral("d/sub/"), QStringLiteral("d/sub/b.txt") },
                tree);
            QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        } else {
            QStringList lines;
            for (const QString& line : expected) {
                const QStringList parts = line.split(u'|');
                // Adds the fourth field the writer script needs, as in "1Cv7.MD|2020-02-29
                // 00:00:00|stored|store". That one entry stays uncompressed, so both methods are
                // read.
                lines.append(parts.join(u'|')
                    + (parts[0] == QStringLiteral("1Cv7.MD") ? QStringLiteral("|store")
                                                             : QStringLiteral("|deflate")));
            }
            pythonArchive(archive, lines);
        }

        const QList<ZipEntryInfo> entries = ZipArchive::entryDetails(archive);
        QStringList names;
        // Must come before the loop, which uses the same index for both lists.
        QCOMPARE(entries.size(), expected.size());
        ZipArchive zip(archive, ZipArchive::Mode::Read);
        for (int i = 0; i < expected.size(); ++i) {
            const QStringList parts = expected[i].split(u'|');
            QString stored = parts[0];
            // The row still carries the placeholder, while the reader has to deliver the decoded
            // Cyrillic letters.
            stored.replace(QStringLiteral("XXXX"), QStringLiteral("Отчт"));
            names.append(stored);
            // storedName keeps the separators as they are in the archive, while name always has
            // slashes: Inj\win\b.txt and Inj/win/b.txt.
            QCOMPARE(entries[i].storedName, stored);
            QCOMPARE(entries[i].name, QString(stored).replace(u'\\', u'/'));
            QCOMPARE(entries[i].modified, at(parts[1]));
            QCOMPARE(entries[i].size, qint64(parts[2].toUtf8().size()));
            QCOMPARE(entries[i].isFolder(), stored.endsWith(u'/'));
            if (!entries[i].isFolder()) {
                // The target is numbered rather than named after the entry. Nothing here creates
                // the out folder, so the extraction has to do it.
                const QString target = path(QStringLiteral("out/") + QString::number(i));
                // looked up with the other separator than the stored one
                const QString other = stored.contains(u'\\') ? QString(stored).replace(u'\\', u'/')
                                                             : QString(stored).replace(u'/', u'\\');
                ZipArchive::extractEntry(archive, other, target);
                QCOMPARE(readFile(target), parts[2].toUtf8());
                QCOMPARE(QFileInfo(target).lastModified(), at(parts[1]));
                // Reads the same entry through the open archive, this time by the stored name, so
                // both ways to the data are compared.
                QCOMPARE(zip.read(zip.indexOf(stored)), parts[2].toUtf8());
            }
        }
        // entryNames gives the stored form, backslashes included, and not the form with slashes.
        QCOMPARE(ZipArchive::entryNames(archive), names);
        QCOMPARE(ZipArchive::firstEntryTime(archive), at(expected[0].split(u'|')[1]));
    }

    // firstEntryTime does not throw when there is no archive or no entry but returns the fixed
    // value of zeroDateTime, which callers can compare with.
    void firstEntryTimeOfMissingOrEmptyArchiveIsZero()
    {
        QCOMPARE(ZipArchive::zeroDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QCOMPARE(ZipArchive::firstEntryTime(path(QStringLiteral("missing.zip"))), ZipArchive::zeroDateTime());
        QDir().mkpath(path(QStringLiteral("folder/")));
        // A path that names a folder counts as a missing archive.
        QCOMPARE(ZipArchive::firstEntryTime(path(QStringLiteral("folder/"))), ZipArchive::zeroDateTime());
        const QString empty = path(QStringLiteral("empty.zip"));
        // A zip without entries is nothing but its end record: four signature bytes and 18 zero
        // bytes, 22 in all.
        writeFile(empty, QByteArray::fromHex("504b0506") + QByteArray(18, '\0'));
        QCOMPARE(ZipArchive::firstEntryTime(empty), ZipArchive::zeroDateTime());
        QVERIFY(ZipArchive::entryNames(empty).isEmpty());
    }

    // Adding under a name the archive already has replaces that entry at its old position and
    // leaves the other entries and their times alone.
    void addReplacesEntryOfSameNameAndKeepsOthers()
    {
        const QString archive = path(QStringLiteral("peer.zip"));
        pythonArchive(archive,
            { QStringLiteral("Data.txt|2024-01-02 03:04:06|exchange data|deflate"),
                QStringLiteral("Inj/|2024-01-02 03:04:00||store"),
                QStringLiteral("Inj\\a.txt|2024-01-02 03:04:06|old content|deflate"),
                QStringLiteral("InjFileList.txt|2024-01-02 03:04:06|old list|deflate") });
        const QString source = path(QStringLiteral("a.txt"));
        writeFile(source, "new content", at(QStringLiteral("2024-02-03 04:05:07")));

        // The old entry is stored with a backslash. It is replaced rather than joined by a second
        // one, and from then on its name has a slash.
        ZipArchive::addFileTo(archive, source, QStringLiteral("Inj\\a.txt"));
        ZipArchive::addTextTo(archive, QStringLiteral("InjFileList.txt"), "first");
        // Empty text replaces "first" and leaves an entry of length zero; it does not remove the
        // entry.
        ZipArchive::addTextTo(archive, QStringLiteral("InjFileList.txt"), "");

        // Still four names: the existing Inj/ entry is reused, and nothing has moved to the end.
        QCOMPARE(ZipArchive::entryNames(archive),
            QStringList({ QStringLiteral("Data.txt"), QStringLiteral("Inj/"), QStringLiteral("Inj/a.txt"),
                QStringLiteral("InjFileList.txt") }));
        ZipArchive zip(archive, ZipArchive::Mode::Read);
        QCOMPARE(zip.read(0), QByteArray("exchange data"));
        QCOMPARE(zip.read(2), QByteArray("new content"));
        QCOMPARE(zip.read(3), QByteArray());
        // 04:05:07 from the source file becomes 04:05:06, while the untouched first entry keeps
        // its time.
        QCOMPARE(zip.entries()[2].modified, at(QStringLiteral("2024-02-03 04:05:06")));
        QCOMPARE(zip.entries()[0].modified, at(QStringLiteral("2024-01-02 03:04:06")));
        const Run tested = run(QStringLiteral("unzip"), { QStringLiteral("-t"), archive });
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
    }

    // Builds one good archive and derives the broken contents from its bytes.
    void unreadableArchivesFailClearly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray good;
        {
            const QString made = path(QStringLiteral("good.zip"));
            ZipArchive zip(made, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Exchange.dat"), QByteArray(3000, 'x'));
            zip.save();
            good = readFile(made);
        }
        // The end record takes 22 bytes, so cutting 30 removes it together with the tail of the
        // central directory, and a reader can no longer find the entries.
        QTest::newRow("truncated") << good.left(good.size() - 30);
        QTest::newRow("half") << good.left(good.size() / 2);
        QTest::newRow("not a zip") << QByteArray("Это не архив, а текст\r\n");
    }

    void unreadableArchivesFailClearly()
    {
        QFETCH(QByteArray, content);
        const QString archive = path(QStringLiteral("Плохой.zip"));
        writeFile(archive, content);
        writeFile(path(QStringLiteral("x.txt")), "x");

        // Covers reading and adding through the static methods, all of which must report the same
        // failure to open. The lambdas hold references to locals, which outlive them here.
        const QList<std::function<void()>> actions {
            [&] { ZipArchive::firstEntryTime(archive); },
            [&] { ZipArchive::entryNames(archive); },
            [&] { ZipArchive::entryDetails(archive); },
            [&] {
                // This name exists in the undamaged archive, so the failure must be about opening
                // and not about a missing entry.
                ZipArchive::extractEntry(
                    archive, QStringLiteral("Exchange.dat"), path(QStringLiteral("out")));
            },
            [&] {
                ZipArchive::addFileTo(archive, path(QStringLiteral("x.txt")), QStringLiteral("Inj\\x.txt"));
            },
            [&] { ZipArchive::addTextTo(archive, QStringLiteral("InjFileList.txt"), "x"); },
        };
        for (const auto& action : actions) {
            const QString text = failureText(action);
            QVERIFY2(text.contains(archive) && text.startsWith(QStringLiteral("Не удается открыть архив")),
                qPrintable(text));
        }
        // The adding calls failed as well, and they must not have touched the file.
        QCOMPARE(readFile(archive), content);
        QVERIFY(!QFile::exists(path(QStringLiteral("unpacked.bin"))));

        // A missing archive has its own message here, unlike firstEntryTime, which returns the
        // zero time for it.
        const QString missing = failureText([&] { ZipArchive::entryNames(path(QStringLiteral("нет.zip"))); });
        QVERIFY2(missing.contains(QStringLiteral("нет.zip")) && missing.contains(QStringLiteral("не найден")),
            qPrintable(missing));
    }

    // An entry whose data ends before the length the archive gives (the CRC of what is left can
    // match: an empty rest has CRC 0) is damaged, not a shorter file.
    void entryShorterThanItsLengthFails()
    {
        const QString archive = path(QStringLiteral("short.zip"));
        {
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            // Empty content makes the length fields zero and the stored CRC that of no data, which
            // the data will still match after the lengths are changed.
            zip.addData(QStringLiteral("Exchange.dat"), QByteArray());
            zip.save();
        }
        QByteArray bytes = readFile(archive);
        // The uncompressed length of the local header (offset 22) and the central directory (offset 24).
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(bytes.startsWith(QByteArray("PK\x03\x04", 4)) && central > 0);
        // The field is little-endian and was zero, so writing its lowest byte makes the length 5.
        // Both copies get the same value, so the headers agree and only the data is short.
        bytes[22] = 5;
        bytes[central + 24] = 5;
        writeFile(archive, bytes);

        ZipArchive zip(archive, ZipArchive::Mode::Read);
        // Opening must still work and report the false length; the damage shows when the data is
        // read.
        QCOMPARE(zip.entries().at(0).size, 5);
        for (const auto& action : QList<std::function<void()>> { [&] { zip.read(0); },
                 [&] { zip.extract(0, path(QStringLiteral("short/Exchange.dat"))); } }) {
            const QString text = failureText(action);
            QVERIFY2(text.contains(QStringLiteral("элемент повреждён")) && text.contains(archive),
                qPrintable(text));
        }
        // The failed extraction must leave no partial file under the target name.
        QVERIFY(!QFile::exists(path(QStringLiteral("short/Exchange.dat"))));
    }

    // An update that fails in save must leave the old archive byte for byte as it was and no extra
    // file beside it.
    void failedUpdateLeavesArchiveUnchanged()
    {
        const QString folder = path(QStringLiteral("update"));
        const QString archive = folder + QStringLiteral("/A010.zip");
        writeFile(folder + QStringLiteral("/gone.txt"), "soon gone");
        {
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Exchange.dat"), "data");
            zip.save();
        }
        const QByteArray before = readFile(archive);
        ZipArchive zip(archive, ZipArchive::Mode::Update);
        zip.addData(QStringLiteral("InjFileList.txt"), "list");
        zip.addFile(folder + QStringLiteral("/gone.txt"), QStringLiteral("Inj\\gone.txt"));
        // Removed after addFile has accepted it, so the failure arises inside save, with another
        // entry already waiting to be written.
        QFile::remove(folder + QStringLiteral("/gone.txt"));
        const QString text = failureText([&] { zip.save(); });
        QVERIFY2(text.startsWith(QStringLiteral("Не удается сохранить архив")) && text.contains(archive),
            qPrintable(text));
        QCOMPARE(readFile(archive), before);
        // gone.txt was removed above, so anything besides the archive would be a leftover of the
        // failed save.
        QCOMPARE(filesBelow(folder), QStringList { QStringLiteral("A010.zip") });

        // Here the source is missing from the start, and addFileTo reports that with a message of
        // its own.
        const QString missingSource = failureText([&] {
            ZipArchive::addFileTo(archive, folder + QStringLiteral("/gone.txt"), QStringLiteral("Inj\\g"));
        });
        QVERIFY2(missingSource.contains(QStringLiteral("файл не найден")), qPrintable(missingSource));
        QCOMPARE(readFile(archive), before);
    }

    // Many files deflated on several threads, an empty one and one too big to lie in memory among
    // them: a standard archive whose every entry an independent reader finds whole and dated.
    void manyFilesMakeAStandardArchive()
    {
        const QString source = path(QStringLiteral("many"));
        const QString archive = path(QStringLiteral("many.zip"));
        {
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Exchange.dat"), "data", at(QStringLiteral("2024-03-05 10:00:00")));
            zip.save();
        }
        QStringList expected { QStringLiteral("Exchange.dat|8|2024-03-05 10:00:00") };
        ZipArchive zip(archive, ZipArchive::Mode::Update);
        // A fixed seed gives the same contents in each run, so a failure can be repeated.
        quint32 seed = 1;
        for (int i = 0; i < 400; ++i) {
            const QString name = QStringLiteral("sub%1/file%2.txt").arg(i % 7).arg(i);
            QByteArray content;
            // Lengths run from 0, for i = 0, 50, 100 and so on, to 49 * 137 = 6713 bytes.
            for (int n = 0; n < (i % 50) * 137; ++n) {
                seed = seed * 1103515245u + 12345u;
                // Seven different letters keep the data irregular but compressible.
                content += char('a' + (seed >> 16) % 7);
            }
            // Steps of two seconds fit the DOS time exactly. For i = 10 the name is
            // sub3/file10.txt, as 10 % 7 is 3, and the time 08:00:20, which is looked up below.
            const QDateTime when = at(QStringLiteral("2024-02-01 08:00:00")).addSecs(i * 2);
            writeFile(source + u'/' + name, content, when);
            zip.addFile(source + u'/' + name, QStringLiteral("Inj\\") + name);
        }
        QByteArray big(17 * 1024 * 1024, Qt::Uninitialized);
        for (char& c : big) {
            seed = seed * 1103515245u + 12345u;
            // The full range of byte values leaves deflate little to shrink, so the entry stays
            // large in the archive too.
            c = char(seed >> 24);
        }
        writeFile(source + QStringLiteral("/big.bin"), big, at(QStringLiteral("2024-02-02 09:00:00")));
        zip.addFile(source + QStringLiteral("/big.bin"), QStringLiteral("Inj\\big.bin"));
        // Added twice: the second one counts.
        writeFile(source + QStringLiteral("/twice.txt"), "first", at(QStringLiteral("2024-02-03 10:00:00")));
        zip.addFile(source + QStringLiteral("/twice.txt"), QStringLiteral("Inj\\twice.txt"));
        // Overwrites the same source path, so at the save the file holds "second" with the later
        // time.
        writeFile(source + QStringLiteral("/twice.txt"), "second", at(QStringLiteral("2024-02-03 10:00:02")));
        zip.addFile(source + QStringLiteral("/twice.txt"), QStringLiteral("Inj\\twice.txt"));
        zip.save();

        const Run tested = run(QStringLiteral("unzip"), { QStringLiteral("-tq"), archive });
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
        // Python's zipfile reads every entry against its CRC and compares it with the file.
        const Run compared = run(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
root, bad = sys.argv[2], 0
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None: sys.exit('bad CRC: %s' % z.testzip())
    for i in z.infolist():
        if i.filename.startswith('Inj/') and not i.is_dir():
            if z.read(i) != open(root + '/' + i.filename[4:], 'rb').read(): bad += 1
print(len(z.infolist()), bad)
)"),
                archive, source });
        // A CRC error ends the script with a non-zero exit code. Entries that differ from their
        // source file do not; they are counted in the second number printed, which therefore has
        // to be 0.
        QVERIFY2(compared.exitCode == 0, qPrintable(compared.output));
        // Exchange.dat, Inj/, 7 folders, 400 files, big.bin, twice.txt.
        QCOMPARE(compared.output.trimmed(), QStringLiteral("411 0"));
        const QStringList seen = pythonView(archive);
        // The entry that was there before the update keeps its first place.
        QCOMPARE(seen.first(), expected.first());
        QVERIFY(seen.contains(QStringLiteral("Inj/sub3/file10.txt|8|2024-02-01 08:00:20")));
        QVERIFY(seen.contains(QStringLiteral("Inj/big.bin|8|2024-02-02 09:00:00")));
        QVERIFY(seen.contains(QStringLiteral("Inj/twice.txt|8|2024-02-03 10:00:02")));
        ZipArchive read(archive, ZipArchive::Mode::Read);
        QCOMPARE(read.read(read.indexOf(QStringLiteral("Inj/twice.txt"))), QByteArray("second"));
    }

    // A file that goes away between its adding and the save, among many deflated ahead of the
    // writer: the save names it and fails, and the archive and its folder stay as they were.
    void fileGoneBeforeTheSaveLeavesTheArchiveWhole()
    {
        // The sources lie in a separate folder, so the listing at the end can expect the archive
        // alone.
        const QString folder = path(QStringLiteral("gone"));
        const QString archive = folder + QStringLiteral("/A010.zip");
        {
            // Nothing has been written to this folder yet, so it must be made before the archive
            // is created.
            QDir().mkpath(folder);
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Exchange.dat"), "data");
            zip.save();
        }
        const QByteArray before = readFile(archive);
        const QString source = path(QStringLiteral("gone-source"));
        ZipArchive zip(archive, ZipArchive::Mode::Update);
        for (int i = 0; i < 300; ++i) {
            // The number is padded to three digits, so i = 7 gives f007.txt.
            const QString file = source + QStringLiteral("/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            writeFile(file, QByteArray(20000 + i, char('a' + i % 26)));
            zip.addFile(file, QStringLiteral("Inj/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        }
        // File 150 of 300 sits in the middle, with many files before it and after it in the save.
        QVERIFY(QFile::remove(source + QStringLiteral("/f150.txt")));
        const QString text = failureText([&] { zip.save(); });
        // The message has to name both the archive and the file that caused the failure.
        QVERIFY2(text.startsWith(QStringLiteral("Не удается сохранить архив \"") + archive)
                && text.contains(QStringLiteral("f150.txt"))
                && text.contains(QStringLiteral("нет такого файла")),
            qPrintable(text));
        QCOMPARE(readFile(archive), before);
        QCOMPARE(filesBelow(folder), QStringList { QStringLiteral("A010.zip") });
    }

    // extractAll must refuse an archive with names that climb out of the target folder, and adding
    // such a name must be refused as well.
    void entryNamesNeverEscapeTheTarget()
    {
        const QString archive = path(QStringLiteral("evil.zip"));
        pythonArchive(archive,
            { QStringLiteral("Inj/ok.txt|2024-01-02 03:04:06|fine|deflate"),
                QStringLiteral("../x|2024-01-02 03:04:06|escaped|deflate"),
                QStringLiteral("Inj/../../y|2024-01-02 03:04:06|escaped|deflate") });
        // The target lies one level down in inbox because ../x and Inj/../../y would both end up
        // directly in inbox, where the listing below would show them.
        const QString folder = path(QStringLiteral("inbox/target"));
        QDir().mkpath(folder);

        const QString text
            = failureText([&] { ZipArchive(archive, ZipArchive::Mode::Read).extractAll(folder); });
        QVERIFY2(text.contains(QStringLiteral("недопустимое имя")) && text.contains(QStringLiteral("../x")),
            qPrintable(text));
        // Not even Inj/ok.txt, the harmless first entry, may have been written: the refusal comes
        // before any extraction.
        QVERIFY(filesBelow(path(QStringLiteral("inbox"))) == QStringList { QStringLiteral("target") });
        QVERIFY(!QFile::exists(path(QStringLiteral("x"))));

        // A single entry goes exactly where the caller says, whatever its name.
        ZipArchive::extractEntry(archive, QStringLiteral("../x"), folder + QStringLiteral("/x.bin"));
        QCOMPARE(filesBelow(path(QStringLiteral("inbox"))),
            QStringList({ QStringLiteral("target"), QStringLiteral("target/x.bin") }));
        QCOMPARE(readFile(folder + QStringLiteral("/x.bin")), QByteArray("escaped"));

        const QString added
            = failureText([&] { ZipArchive::addTextTo(archive, QStringLiteral("..\\evil.txt"), "x"); });
        QVERIFY2(added.contains(QStringLiteral("недопустимое имя")), qPrintable(added));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QStringLiteral("Inj/a.txt") << true;
        QTest::newRow("backslashes") << QStringLiteral("Inj\\sub\\a.txt") << true;
        // Only a part that is exactly ".." is refused; dots within a longer name are allowed.
        QTest::newRow("dots in a name") << QStringLiteral("Inj/..a/b..txt") << true;
        QTest::newRow("parent") << QStringLiteral("../x") << false;
        // Backslashes count as separators, so this is the same as Inj/../../x.exe and leads
        // outside.
        QTest::newRow("parent inside") << QStringLiteral("Inj\\..\\..\\x.exe") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("root backslash") << QStringLiteral("\\x") << false;
        QTest::newRow("drive") << QStringLiteral("C:\\x") << false;
        // An empty name points to no file and is refused.
        QTest::newRow("empty") << QString() << false;
    }

    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(ZipArchive::isSafeRelativeName(name), safe);
    }

    void extractReplacesTargetOnlyWhenComplete()
    {
        const QString archive = path(QStringLiteral("data.zip"));
        // 16 * 4096 = 65536 bytes.
        const QByteArray content = QByteArray("0123456789abcdef").repeated(4096);
        {
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(QStringLiteral("Inj/big.bin"), content, at(QStringLiteral("2024-03-05 07:04:10")));
            zip.save();
        }
        const QString folder = path(QStringLiteral("extract"));
        const QString target = folder + QStringLiteral("/big.bin");
        // Creates the folder and an older file, which a successful extraction has to replace.
        writeFile(target, "previous");
        ZipArchive::extractEntry(archive, QStringLiteral("Inj\\big.bin"), target);
        QCOMPARE(readFile(target), content);
        QCOMPARE(QFileInfo(target).lastModified(), at(QStringLiteral("2024-03-05 07:04:10")));

        // Damage the compressed data: the CRC check fails and the previous file stays.
        writeFile(target, "previous");
        QByteArray damaged = readFile(archive);
        // The first match is the name in the entry's local header. The name is 11 bytes long, so
        // adding 11 steps past it towards the compressed data.
        const qsizetype data = damaged.indexOf("Inj/big.bin") + 11;
        // XOR with a non-zero value is sure to change the byte, whatever it was.
        damaged[data + 20] = char(damaged[data + 20] ^ 0x55);
        damaged[data + 30] = char(damaged[data + 30] ^ 0x55);
        writeFile(archive, damaged);
        const QString text
            = failureText([&] { ZipArchive::extractEntry(archive, QStringLiteral("Inj/big.bin"), target); });
        QVERIFY2(
            text.contains(QStringLiteral("Не удается извлечь")) && text.contains(archive), qPrintable(text));
        QCOMPARE(readFile(target), QByteArray("previous"));
        // No half-written file may remain next to the previous one.
        QCOMPARE(filesBelow(folder), QStringList { QStringLiteral("big.bin") });

        const QString absent
            = failureText([&] { ZipArchive::extractEntry(archive, QStringLiteral("nope"), target); });
        QVERIFY2(absent.contains(QStringLiteral("нет элемента")), qPrintable(absent));
    }
};

// Supplies a main function with a QCoreApplication, so no display is needed. The moc include after
// it is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestZipArchive)
#include "TestZipArchive.moc"
