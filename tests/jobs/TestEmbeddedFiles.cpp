/*
 * Checks how extra files travel inside an exchange archive and how both sides keep track of them.
 * FileCollector picks files by mask, and FileEmbedder puts those the peer lacks under Inj/ in the
 * archive. FileExtractor unpacks them on the other side and records them in the Extracted table,
 * which goes back as InjFileList.txt and is stored by the first side as PeerHas, the table the
 * next embedding compares with. The remaining tests cover ExclusiveMode, which looks for a
 * configuration in an archive and clears the users out of the base. Archives with odd names or
 * damaged content are made with Python.
 */
#include "JobFixture.h"
#include "jobs/ExclusiveMode.h"
#include "jobs/FileCollector.h"
#include "jobs/FileEmbedder.h"
#include "jobs/FileExtractor.h"
#include "jobs/FileMask.h"
#include "jobs/FileSnapshot.h"
#include "jobs/InjFileList.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds an archive with Python's zipfile, which writes any name it is given, from lines
// "name|yyyy-MM-dd HH:mm:ss|content", stored uncompressed; content ending in "!crc" is damaged after
// the checksum was taken.
const char* const kPythonWriter = R"(
import sys, zipfile, struct
out, lines = sys.argv[1], sys.argv[2:]
damaged = []
with zipfile.ZipFile(out, 'w') as z:
    for line in lines:
        name, when, data = line.split('|')
        if data.endswith('!crc'):
            data = data[:-4]
            damaged.append(name)
        d, t = when.split(' ')
        info = zipfile.ZipInfo(name, tuple(int(x) for x in d.split('-') + t.split(':')))
        info.compress_type = zipfile.ZIP_STORED
        z.writestr(info, data)
raw = bytearray(open(out, 'rb').read())
with zipfile.ZipFile(out) as z:
    for i in z.infolist():
        if i.filename in damaged:
            n, e = struct.unpack_from('<HH', raw, i.header_offset + 26)
            raw[i.header_offset + 30 + n + e] ^= 0xFF
open(out, 'wb').write(bytes(raw))
)";

// Each line must split into exactly three parts, so neither name nor content may hold "|". For
// "!crc" the script flips the first content byte, which follows the 30-byte local header, the name
// and the extra field. A failed check marks the test as failed but returns only from this helper.
void pythonArchive(const QString& target, const QStringList& lines)
{
    QProcess python;
    // Python reports errors on its error channel; merged, they appear in the message of the exit
    // code check.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(
        u"/usr/bin/python3"_s, QStringList { u"-c"_s, QString::fromUtf8(kPythonWriter), target } + lines);
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAll().constData());
}

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

// Without a time the file keeps the moment of writing. Tests that compare times must pass one.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified = {})
{
    JobFixture::writeFile(path, content);
    if (modified.isValid()) {
        QFile file(path);
        // The file has to be open before its time can be set, and ReadWrite keeps the content
        // where WriteOnly alone would truncate it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// A missing file reads as empty, so only a comparison with non-empty content also proves that the
// file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the text of a Failure, or "no failure" when the action passes, so a check for the
// expected words fails with a readable message. Other exceptions pass through.
QString failureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.text();
    }
    return u"no failure"_s;
}

QStringList relatives(const QList<FileCollector::File>& files)
{
    QStringList names;
    for (const FileCollector::File& file : files)
        names.append(file.relative);
    return names;
}

// Turns rows into "name|time|size" in the order they come, so a comparison also covers the order
// of the rows.
QStringList describe(const QList<InjFileEntry>& rows)
{
    QStringList result;
    for (const InjFileEntry& row : rows)
        result.append(
            row.file + u'|' + row.dt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::number(row.size));
    return result;
}

// The entries of an archive as "name|time|size", in stored order.
QStringList entriesOf(const QString& archive)
{
    QStringList result;
    for (const ZipEntryInfo& entry : ZipArchive::entryDetails(archive))
        result.append(entry.storedName + u'|' + entry.modified.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|'
            + QString::number(entry.size));
    return result;
}

// The lines a step writes, "!" in front of an error line, "?" in front of a detail line.
struct Lines
{
    QStringList seen;
    // The callbacks write into this object through its address, so it must stay alive and in place
    // while a step uses the log.
    StepLog log()
    {
        return StepLog { [this](const QString& m, bool e) { seen.append((e ? u"!"_s : QString()) + m); },
            [this](const QString& m) { seen.append(u'?' + m); } };
    }
};

} // namespace

// Tests that need files or tables build their own JobFixture, so no row or file carries over from
// one to the next.
class TestEmbeddedFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void masksMatchAsWindowsDoes_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("*.* any name") << u"*.*"_s << u"a.txt"_s << true;
        // The ".*" at the end of a mask also accepts a name with no dot at all, here and in
        // "readme.*" for README. The rest must still fit, so "readmes" is turned down.
        QTest::newRow("*.* no dot") << u"*.*"_s << u"README"_s << true;
        QTest::newRow("*.* leading dot") << u"*.*"_s << u".hidden"_s << true;
        QTest::newRow("name.* bare name") << u"readme.*"_s << u"README"_s << true;
        QTest::newRow("name.* other") << u"readme.*"_s << u"readmes"_s << false;
        // A mask ending in a dot takes only names without an extension.
        QTest::newRow("trailing dot no ext") << u"*."_s << u"Makefile"_s << true;
        QTest::newRow("trailing dot ext") << u"*."_s << u"a.txt"_s << false;
        QTest::newRow("extension case") << u"*.DBF"_s << u"data.dbf"_s << true;
        QTest::newRow("folder name") << u"*.dbf"_s << u"Reports"_s << false;
        // A mask has to cover the name to its end; "*.tmp" does not stop at the first four
        // characters of ".tmpl".
        QTest::newRow("longer extension") << u"*.tmp"_s << u"x.tmpl"_s << false;
        QTest::newRow("question one") << u"?.txt"_s << u"a.txt"_s << true;
        QTest::newRow("question two") << u"?.txt"_s << u"ab.txt"_s << false;
        // Sets ignore letter case as plain letters do, so B falls into a-c.
        QTest::newRow("set range") << u"[a-c]*.txt"_s << u"B1.txt"_s << true;
        QTest::newRow("negated set") << u"[!a-c]*.txt"_s << u"b.txt"_s << false;
        QTest::newRow("negated set other") << u"[!a-c]*.txt"_s << u"d.txt"_s << true;
        // Without a closing bracket there is no set, and "[" stands for itself.
        QTest::newRow("unclosed bracket literal") << u"[ab"_s << u"[ab"_s << true;
        QTest::newRow("cyrillic case") << u"отчет*.xls"_s << u"ОТЧЕТ 2024.XLS"_s << true;
        // The first star takes X and the second has to grow over "YbZ" before the final c fits. In
        // the next row no c is left, however far the stars reach.
        QTest::newRow("stars backtrack") << u"a*b*c"_s << u"aXbYbZc"_s << true;
        QTest::newRow("stars no end") << u"a*b*c"_s << u"aXbY"_s << false;
        QTest::newRow("trailing star, nothing left for it") << u"report*"_s << u"Report"_s << true;
        // A star runs across folder separators, while a mask without one must equal the whole
        // path. The extraction test relies on both.
        QTest::newRow("star spans separators") << u"*.tmp"_s << u"Inj\\sub\\x.tmp"_s << true;
        QTest::newRow("plain name not whole path") << u"readme.txt"_s << u"Inj\\readme.txt"_s << false;
        QTest::newRow("empty mask") << QString() << u"x"_s << false;
    }

    void masksMatchAsWindowsDoes()
    {
        QFETCH(QString, mask);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(FileMask(mask).matches(name), matches);
    }

    // The written form is fixed: backslashes in paths, no leading zero in the hour, line breaks
    // between rows but none after the last, and the text encoded by CodePage. An empty list gives
    // no bytes at all.
    void listIsWrittenAsAWindowsPeerReadsIt()
    {
        QCOMPARE(InjFileList::compose({}), QByteArray());
        const QByteArray text = InjFileList::compose({
            { u"sub/Отчет.txt"_s, at(u"2024-03-05 09:05:04"_s), 12 },
            { u"a.txt"_s, at(u"2023-12-31 23:59:58"_s), 0 },
        });
        QCOMPARE(
            text, CodePage::encode(u"sub\\Отчет.txt;05.03.2024 9:05:04;12\r\na.txt;31.12.2023 23:59:58;0"_s));
    }

    void listLinesAreRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("windows peer")
            << CodePage::encode(u"sub\\Отчет.txt;05.03.2024 9:05:04;12\r\nA.TXT;31.12.2023 23:59:58;0\r\n"_s)
            << QStringList { u"sub/Отчет.txt|2024-03-05 09:05:04|12"_s, u"A.TXT|2023-12-31 23:59:58|0"_s };
        // A time of midnight may be missing altogether; the row then reads as 00:00:00.
        QTest::newRow("midnight written as a bare date")
            << QByteArray("a.txt;01.02.2024;5") << QStringList { u"a.txt|2024-02-01 00:00:00|5"_s };
        // Blank lines are skipped wherever they stand and make no rows.
        QTest::newRow("two-digit hour, LF only, blank lines")
            << QByteArray("\na.txt;01.02.2024 09:00:00;5\n\nb.txt;01.02.2024 10:00:00;6\n")
            << QStringList { u"a.txt|2024-02-01 09:00:00|5"_s, u"b.txt|2024-02-01 10:00:00|6"_s };
        // The last two fields are the size and the time, and whatever stands before them is the
        // name, so a semicolon in a name does no harm.
        QTest::newRow("name with a semicolon") << QByteArray("a;b.txt;01.02.2024 9:00:00;5")
                                               << QStringList { u"a;b.txt|2024-02-01 09:00:00|5"_s };
        QTest::newRow("empty list") << QByteArray() << QStringList {};
    }

    void listLinesAreRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, rows);
        // The path handed to parse serves to name the archive in a failure; nothing is read from
        // it here.
        QCOMPARE(describe(InjFileList::parse(text, u"/in/A011.zip"_s)), rows);
    }

    // Each row breaks one field. A list is refused as a whole at the first line that cannot be
    // read, and lines are counted from 1.
    void unreadableListLineIsNamed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("date of another locale")
            << QByteArray("a.txt;01.02.2024 9:00:00;5\r\nb.txt;2/1/2024 9:00 AM;5") << u"строку 2 "_s;
        QTest::newRow("size not a number") << QByteArray("a.txt;01.02.2024 9:00:00;five") << u"строку 1 "_s;
        QTest::newRow("negative size") << QByteArray("a.txt;01.02.2024 9:00:00;-1") << u"строку 1 "_s;
        QTest::newRow("two fields") << QByteArray("a.txt;5") << u"строку 1 "_s;
        // The 31st of February must be refused, not rolled over into March.
        QTest::newRow("impossible date") << QByteArray("a.txt;31.02.2024 9:00:00;5") << u"строку 1 "_s;
    }

    void unreadableListLineIsNamed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        const QString failure = failureText([&] { InjFileList::parse(text, u"/in/A011.zip"_s); });
        QVERIFY2(failure.startsWith(u"Ошибка! Не удается прочитать "_s + line)
                && failure.contains(u"/in/A011.zip"_s),
            qPrintable(failure));
    }

    // The collector walks the tree with one mask for files and folders alike and a list of masks
    // to leave out.
    void collectionEntersOnlyMatchingFolders()
    {
        JobFixture f;
        const QString send = f.file(u"send"_s);
        for (const QString& name : { u"a.txt"_s, u"README"_s, u".hidden"_s, u"x.tmp"_s, u"data.dbf"_s,
                 u"sub/b.txt"_s, u"sub/y.TMP"_s, u"sub/deeper/c.txt"_s, u"Reports/r.dbf"_s })
            writeFile(send + u'/' + name, name.toUtf8());
        // The pipe has a matching name but is no regular file; reading it would block until
        // somebody writes to it.
        QVERIFY(::mkfifo(QFile::encodeName(send + u"/pipe.txt"_s).constData(), 0600) == 0);
        // The link leads back to the root of the search, so following it would never end.
        QVERIFY(QFile::link(send, send + u"/sub/loop"_s));

        // The mask to leave out is trimmed and the empty line is ignored; "*.tmp" then drops x.tmp
        // and sub/y.TMP. The result is sorted without regard to case, which puts README between
        // data.dbf and Reports.
        QCOMPARE(relatives(FileCollector(u"*.*"_s, u"  *.tmp  \r\n\r\n"_s).collect(send)),
            (QStringList { u".hidden"_s, u"a.txt"_s, u"data.dbf"_s, u"README"_s, u"Reports/r.dbf"_s,
                u"sub/b.txt"_s, u"sub/deeper/c.txt"_s }));
        // The folder name "Reports" does not match "*.dbf", so the folder is not entered and r.dbf
        // in it is not found.
        QCOMPARE(
            relatives(FileCollector(u"*.dbf"_s, QString()).collect(send)), QStringList { u"data.dbf"_s });
        // A missing folder counts as an empty one and raises no failure.
        QCOMPARE(relatives(FileCollector(u"*.*"_s, QString()).collect(send + u"/missing"_s)), QStringList {});
        // A slash at the end of the root must not be doubled in the paths.
        const QList<FileCollector::File> one = FileCollector(u"a.txt"_s, QString()).collect(send + u'/');
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first().path, send + u"/a.txt"_s);
        // Each file was filled with its own name, and "a.txt" has 5 bytes.
        QCOMPARE(one.first().size, 5);
    }

    // Four files stand in different relations to the peer's list: same.txt is already there,
    // Grown.txt has another size, touched.txt another time, and new.txt is not listed.
    void embeddingSkipsWhatThePeerHas()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"ЦБ"_s, f.file(u"base"_s)));
        const QString send = f.file(u"send"_s) + u'/';
        // An odd second: the archive keeps 10:00:02, and the peer reports that value back.
        writeFile(send + u"same.txt"_s, "same", at(u"2024-03-01 10:00:03"_s));
        writeFile(send + u"Sub/Grown.txt"_s, "grown", at(u"2024-03-01 10:00:00"_s));
        writeFile(send + u"sub2/touched.txt"_s, "t", at(u"2024-03-01 11:00:00"_s));
        writeFile(send + u"new.txt"_s, "new", at(u"2024-03-01 12:00:00"_s));
        FileSnapshot peer(FileSnapshot::Table::PeerHas, id);
        // As a Windows peer lists them: another letter case, backslashes.
        peer.record({ u"SAME.TXT"_s, at(u"2024-03-01 10:00:02"_s), 4 });
        // The peer knows 3 bytes where the file now has 5. The next row differs only in time, by
        // two seconds.
        peer.record({ u"sub\\grown.txt"_s, at(u"2024-03-01 10:00:00"_s), 3 });
        peer.record({ u"SUB2\\touched.txt"_s, at(u"2024-03-01 10:59:58"_s), 1 });

        const QString archive = f.file(u"A010.zip"_s);
        // Type 0 adds every file the mask picks, type 1 only files the peer has no row for, and
        // type 2 also those whose size or time differs. Type 7 behaves as type 2. ZIP times have
        // two-second steps, so same.txt at 10:00:03 equals the peer's 10:00:02 and stays out under
        // type 2.
        const QList<std::pair<int, QStringList>> cases {
            { 0, { u"new.txt"_s, u"same.txt"_s, u"Sub/Grown.txt"_s, u"sub2/touched.txt"_s } },
            { 1, { u"new.txt"_s } },
            { 2, { u"new.txt"_s, u"Sub/Grown.txt"_s, u"sub2/touched.txt"_s } },
            { 7, { u"new.txt"_s, u"Sub/Grown.txt"_s, u"sub2/touched.txt"_s } },
        };
        for (const auto& [type, added] : cases) {
            {
                // The block ends the life of this object before the embedder opens the same
                // archive.
                ZipArchive fresh(archive, ZipArchive::Mode::Create);
                fresh.addData(u"Exchange.dat"_s, "data", at(u"2024-03-05 10:00:00"_s));
                fresh.save();
            }
            Lines lines;
            FileEmbedder(id, lines.log()).embedFiles(archive, send, u"*.*"_s, type, QString());
            QStringList expected;
            for (const QString& name : added)
                expected.append(u"Добавляем к архиву файл \""_s + name + u"\"..."_s);
            QCOMPARE(lines.seen, expected);
            const QStringList names = ZipArchive::entryNames(archive);
            for (const QString& name : added)
                QVERIFY2(names.contains(u"Inj/"_s + name), qPrintable(names.join(u", "_s)));
            // Embedding must leave the data entry in place at the head of the archive.
            QCOMPARE(names.first(), u"Exchange.dat"_s);
        }
        // The archive now holds what the last case added. Entries keep the file's own time and
        // letter case.
        const QStringList entries = entriesOf(archive);
        QVERIFY2(entries.contains(u"Inj/Sub/Grown.txt|2024-03-01 10:00:00|5"_s),
            qPrintable(entries.join(u", "_s)));
        const QStringList names = ZipArchive::entryNames(archive);
        // The folders get entries of their own besides the files in them.
        QVERIFY(names.contains(u"Inj/"_s) && names.contains(u"Inj/Sub/"_s) && names.contains(u"Inj/sub2/"_s));

        // Nothing new: the archive is not even opened.
        const QByteArray before = readFile(archive);
        Lines quiet;
        FileEmbedder(id, quiet.log()).embedFiles(archive, send, u"*.none"_s, 0, QString());
        QVERIFY(quiet.seen.isEmpty());
        // Compared byte by byte, as a rewrite with the same entries could still change the file.
        QCOMPARE(readFile(archive), before);
        // Here there are files to add, so the archive is needed, and the failure has to name it.
        const QString missing = failureText([&] {
            FileEmbedder(id, quiet.log()).embedFiles(f.file(u"missing.zip"_s), send, u"*.*"_s, 0, QString());
        });
        QVERIFY2(missing.contains(f.file(u"missing.zip"_s)), qPrintable(missing));
    }

    // The list tells the peer what this base has received. It is written twice, first with no rows
    // and then with rows in place.
    void listOfExtractedFilesGoesIntoTheArchive()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"Филиал"_s, f.file(u"base"_s)));
        const qint32 other = f.addBase(f.folderBase(u"Другая"_s, f.file(u"other"_s)));
        const QString archive = f.file(u"A011.zip"_s);
        ZipArchive created(archive, ZipArchive::Mode::UpdateOrCreate);
        created.addData(u"Exchange.dat"_s, "data");
        created.save();

        Lines lines;
        FileEmbedder(id, lines.log()).writeInjFileList(archive);
        ZipArchive empty(archive, ZipArchive::Mode::Read);
        // An empty list is still written as an entry, so the peer finds a list even when it has no
        // lines.
        QCOMPARE(empty.read(empty.indexOf(u"InjFileList.txt"_s)), QByteArray());

        FileSnapshot(FileSnapshot::Table::Extracted, id)
            .record({ u"sub/Отчет.txt"_s, at(u"2024-03-05 09:05:04"_s), 12 });
        FileSnapshot(FileSnapshot::Table::Extracted, id)
            .record({ u"a.txt"_s, at(u"2024-01-01 00:00:00"_s), 1 });
        // A row of another base, which must not turn up in this base's list.
        FileSnapshot(FileSnapshot::Table::Extracted, other)
            .record({ u"b.txt"_s, at(u"2024-01-01 00:00:00"_s), 1 });
        FileEmbedder(id, lines.log()).writeInjFileList(archive);
        QVERIFY(lines.seen.isEmpty());
        const QStringList names = ZipArchive::entryNames(archive);
        // The second write replaces the entry of the first instead of adding another beside it.
        QCOMPARE(names.count(u"InjFileList.txt"_s), 1);
        ZipArchive zip(archive, ZipArchive::Mode::Read);
        // Rows come in the order they were recorded, and midnight is written out as 0:00:00,
        // though a bare date can be read as well.
        QCOMPARE(zip.read(zip.indexOf(u"InjFileList.txt"_s)),
            CodePage::encode(u"sub\\Отчет.txt;05.03.2024 9:05:04;12\r\na.txt;01.01.2024 0:00:00;1"_s));
    }

    // Feeds one archive with good, masked and misplaced entries to the extractor and checks that
    // only the good ones are written, all of them below the target folder.
    void extractionNeverLeavesItsFolder()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"Филиал"_s, f.file(u"base"_s)));
        const QString upd = f.file(u"upd"_s);
        const QString outside = f.file(u"outside"_s);
        writeFile(outside + u"/keep.txt"_s, "outside");
        writeFile(upd + u"/old.txt"_s, "old content");
        // The target folder is prepared with obstacles: a folder where an entry wants a file, a
        // link to a folder outside, a link to a file outside, and a plain file where an entry
        // needs a folder.
        QVERIFY(QDir().mkpath(upd + u"/dirname"_s));
        QVERIFY(QFile::link(outside, upd + u"/link"_s));
        QVERIFY(QFile::link(outside + u"/keep.txt"_s, upd + u"/filelink"_s));
        writeFile(upd + u"/plain"_s, "a file, not a folder");

        const QString archive = f.file(u"CP/A010.zip"_s);
        // Python does not create the folder of its output file.
        QDir().mkpath(f.file(u"CP"_s));
        const QString when = u"2024-03-01 08:30:00"_s;
        // For example, "Inj/../escaped.txt" would land beside the target folder and
        // "Inj/link/planted.txt" would go through the link to the outside folder. The backslash
        // name must be taken as a path with a folder. "inj/lower.txt" lacks the exact prefix
        // "Inj/" and is passed over without a line, just like "Other/c.txt".
        pythonArchive(archive,
            { u"Exchange.dat|"_s + when + u"|data"_s, u"Inj/|"_s + when + u"|"_s,
                u"Inj/a.txt|"_s + when + u"|a"_s, u"Inj\\sub\\b.txt|"_s + when + u"|bb"_s,
                u"Inj/x.tmp|"_s + when + u"|x"_s, u"Inj/sub/deep/y.tmp|"_s + when + u"|y"_s,
                u"Inj/readme.txt|"_s + when + u"|r"_s, u"Inj/../escaped.txt|"_s + when + u"|e"_s,
                u"Inj/sub/../../../up.txt|"_s + when + u"|e"_s, u"Inj//etc/absolute.txt|"_s + when + u"|e"_s,
                u"Inj/C:/drive.txt|"_s + when + u"|e"_s, u"Inj/link/planted.txt|"_s + when + u"|e"_s,
                u"Inj/plain/under.txt|"_s + when + u"|e"_s, u"Inj/dirname|"_s + when + u"|e"_s,
                u"Inj/filelink|"_s + when + u"|replaced"_s, u"inj/lower.txt|"_s + when + u"|l"_s,
                u"Other/c.txt|"_s + when + u"|c"_s });

        Lines lines;
        // Masks are matched against the whole entry name, so "*.tmp" drops both temporary files
        // while "readme.txt" does not equal "Inj/readme.txt" and leaves that entry in. The second
        // call below passes the folder without a slash at its end; both forms work.
        FileExtractor(id, lines.log()).extractEmbeddedFiles(archive, upd + u'/', u"*.tmp\r\nreadme.txt"_s);

        const auto skipped = [&](const QString& name, const QString& why) -> QString {
            return u"!Ошибка! Файл \""_s + name + u"\" из архива не извлекается: "_s + why;
        };
        const QString escapes = u"его путь выходит за пределы каталога \""_s + upd + u"/\"."_s;
        const QString blocked
            = u"на его пути в каталоге \""_s + upd + u"/\" стоит ссылка или файл, а не каталог."_s;
        const auto extracted = [&](const QString& relative) -> QString {
            return u"Извлекается файл в \""_s + upd + u'/' + relative + u"\"..."_s;
        };
        // Lines follow the order of the archive. A refused entry costs one error line and the rest
        // goes on, as filelink at the end shows. Masked entries leave no line.
        QCOMPARE(lines.seen,
            (QStringList { extracted(u"a.txt"_s), extracted(u"sub/b.txt"_s), extracted(u"readme.txt"_s),
                skipped(u"Inj/../escaped.txt"_s, escapes), skipped(u"Inj/sub/../../../up.txt"_s, escapes),
                skipped(u"Inj//etc/absolute.txt"_s, escapes), skipped(u"Inj/C:/drive.txt"_s, escapes),
                skipped(u"Inj/link/planted.txt"_s, blocked), skipped(u"Inj/plain/under.txt"_s, blocked),
                skipped(u"Inj/dirname"_s, blocked), extracted(u"filelink"_s) }));
        QCOMPARE(readFile(upd + u"/a.txt"_s), "a");
        QCOMPARE(readFile(upd + u"/sub/b.txt"_s), "bb");
        QCOMPARE(readFile(upd + u"/old.txt"_s), "old content");
        QVERIFY(!QFileInfo::exists(upd + u"/x.tmp"_s));
        // Folders are made only for files that are really written; the one file meant for this
        // folder was masked.
        QVERIFY(!QFileInfo::exists(upd + u"/sub/deep"_s));
        // The link at the target itself was replaced; what it pointed to is untouched.
        QVERIFY(!QFileInfo(upd + u"/filelink"_s).isSymLink());
        QCOMPARE(readFile(upd + u"/filelink"_s), "replaced");
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList { u"keep.txt"_s });
        QCOMPARE(readFile(outside + u"/keep.txt"_s), "outside");
        QVERIFY(!QFileInfo::exists(f.file(u"escaped.txt"_s)));
        QVERIFY(!QFileInfo::exists(f.file(u"up.txt"_s)));
        QVERIFY(!QFileInfo::exists(u"/etc/absolute.txt"_s));
        // An extracted file takes the time of its entry, which is also the time recorded for the
        // peer.
        QCOMPARE(QFileInfo(upd + u"/a.txt"_s).lastModified(), at(when));

        // Only files that were written get a row. A row for a refused entry would tell the peer
        // that the file had arrived, and it might not be sent again.
        QCOMPARE(describe(FileSnapshot(FileSnapshot::Table::Extracted, id).rows()),
            (QStringList { u"a.txt|2024-03-01 08:30:00|1"_s, u"sub/b.txt|2024-03-01 08:30:00|2"_s,
                u"readme.txt|2024-03-01 08:30:00|1"_s, u"filelink|2024-03-01 08:30:00|8"_s }));

        // Again, with a newer a.txt: its row is updated, not doubled.
        pythonArchive(
            archive, { u"Inj/A.TXT|2024-03-02 09:00:00|aaa"_s, u"Inj/sub/b.txt|"_s + when + u"|bb"_s });
        FileExtractor(id, lines.log()).extractEmbeddedFiles(archive, upd, QString());
        // A.TXT finds the row of a.txt regardless of case and changes its time and size, while the
        // row keeps its place and first spelling. Rows of files absent from this archive stay as
        // they were.
        QCOMPARE(describe(FileSnapshot(FileSnapshot::Table::Extracted, id).rows()),
            (QStringList { u"a.txt|2024-03-02 09:00:00|3"_s, u"sub/b.txt|2024-03-01 08:30:00|2"_s,
                u"readme.txt|2024-03-01 08:30:00|1"_s, u"filelink|2024-03-01 08:30:00|8"_s }));
    }

    // The first entry is sound and the second fails its checksum, so the step breaks off with one
    // file done.
    void brokenEntryKeepsTheGoodFileAndIsNotAcknowledged()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"Филиал"_s, f.file(u"base"_s)));
        const QString upd = f.file(u"upd"_s);
        writeFile(upd + u"/b.txt"_s, "good old b");
        const QString archive = f.file(u"A010.zip"_s);
        pythonArchive(archive,
            { u"Inj/a.txt|2024-03-01 08:30:00|a"_s, u"Inj/b.txt|2024-03-01 08:30:00|broken b!crc"_s });

        Lines lines;
        const QString failure = failureText(
            [&] { FileExtractor(id, lines.log()).extractEmbeddedFiles(archive, upd, QString()); });
        QVERIFY2(failure.contains(u"Inj/b.txt"_s), qPrintable(failure));
        // The damage shows only once the content has been read, so the existing file must not be
        // touched before the checksum has been verified.
        QCOMPARE(readFile(upd + u"/b.txt"_s), "good old b");
        // Hidden files are listed too, so a half-written leftover under a temporary name would
        // show.
        QCOMPARE(QDir(upd).entryList(QDir::Files | QDir::Hidden), (QStringList { u"a.txt"_s, u"b.txt"_s }));
        // The finished file is recorded although the step failed; b.txt is not, so the list sent
        // back does not claim it.
        QCOMPARE(describe(FileSnapshot(FileSnapshot::Table::Extracted, id).rows()),
            QStringList { u"a.txt|2024-03-01 08:30:00|1"_s });
    }

    // A folder name of blanks counts as none. The step then writes one error line and returns
    // without a failure.
    void extractionWithoutAFolderWritesNothing()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"Филиал"_s, f.file(u"base"_s)));
        const QString archive = f.file(u"A010.zip"_s);
        pythonArchive(
            archive, { u"Exchange.dat|2024-03-01 08:30:00|d"_s, u"Inj/a.txt|2024-03-01 08:30:00|a"_s });
        Lines lines;
        FileExtractor(id, lines.log()).extractEmbeddedFiles(archive, u"  "_s, QString());
        QCOMPARE(
            lines.seen, QStringList { u"!Ошибка! Не указан каталог для извлечения внедренных файлов."_s });
        QVERIFY(FileSnapshot(FileSnapshot::Table::Extracted, id).rows().isEmpty());
        // With an empty folder the relative name would point into the working directory of the
        // process.
        QVERIFY(!QFileInfo::exists(u"a.txt"_s));
    }

    void peerListIsStored()
    {
        JobFixture f;
        const qint32 id = f.addBase(f.folderBase(u"ЦБ"_s, f.file(u"base"_s)));
        const QString archive = f.file(u"A011.zip"_s);
        {
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(u"Exchange.dat"_s, "data");
            // The name of the list is matched with its exact case, so this entry is not read.
            zip.addData(u"injfilelist.txt"_s, "ignored.txt;01.01.2024 0:00:00;1");
            // The first two lines name the same file in different case. The later one sets time
            // and size, while the spelling and the place of the first remain.
            zip.addData(u"InjFileList.txt"_s,
                CodePage::encode(
                    u"sub\\Отчет.txt;05.03.2024 9:05:04;12\r\nSUB\\отчет.TXT;06.03.2024 9:05:04;13\r\n"
                    u"a.txt;01.01.2024;1"_s));
            zip.save();
        }
        Lines lines;
        FileExtractor(id, lines.log()).readInjFileList(archive);
        QVERIFY(lines.seen.isEmpty());
        // The second line for one file updates the row the first one made.
        QCOMPARE(describe(FileSnapshot(FileSnapshot::Table::PeerHas, id).rows()),
            (QStringList { u"sub/Отчет.txt|2024-03-06 09:05:04|13"_s, u"a.txt|2024-01-01 00:00:00|1"_s }));

        ZipArchive::addTextTo(
            archive, u"InjFileList.txt"_s, "b.txt;01.01.2024 0:00:00;2\r\nc.txt;01/01/2024;2");
        const QString failure = failureText([&] { FileExtractor(id, lines.log()).readInjFileList(archive); });
        QVERIFY2(failure.contains(u"строку 2 "_s) && failure.contains(archive), qPrintable(failure));
    }

    // A configuration comes at the archive's top; the embedded files travel beside the data, and a
    // peer's notes.md among them must not lock the users out of the base.
    void configurationIsNotLookedForAmongEmbeddedFiles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("exclusive");
        // Only an entry at the top counts. Folders in the name are recognised with either
        // separator, so the backslash row must be taken as embedded too.
        QTest::newRow("the configuration") << u"1Cv7.MD"_s << true;
        QTest::newRow("embedded notes") << u"Inj/notes.md"_s << false;
        QTest::newRow("embedded deeper, Windows separators") << u"Inj\\docs\\NOTES.MD"_s << false;
    }

    // The base looks occupied in each row, so the result depends on the entry's name alone.
    void configurationIsNotLookedForAmongEmbeddedFiles()
    {
        QFETCH(QString, entry);
        QFETCH(bool, exclusive);
        JobFixture f;
        const QString base = f.file(u"base"_s);
        writeFile(base + u"/1Cv7.DD"_s, QByteArray());
        // A user is in the base.
        writeFile(base + u"/SYSLOG/links.tmp"_s, "4242;Бухгалтер\r\n");
        const QString archive = f.file(u"A010.zip"_s);
        pythonArchive(
            archive, { u"Exchange.dat|2024-03-01 08:30:00|data"_s, entry + u"|2024-03-01 08:30:00|md"_s });

        Lines lines;
        // The 0 is the pause in seconds, as the line expected below shows; with it the test does
        // not wait for users to leave.
        const ExclusiveMode mode({ base, true, true, 0, QString(), QString() }, lines.log());
        QCOMPARE(mode.findMdFile(archive),
            exclusive ? ExclusiveMode::Result::Exclusive : ExclusiveMode::Result::Shared);
        const QString stop = base + u"/MeridexStop"_s;
        // The stop file must exist after an exclusive result and must not be created at all when
        // the base stays shared.
        QCOMPARE(QFileInfo::exists(stop), exclusive);
        if (exclusive) {
            QCOMPARE(lines.seen,
                (QStringList { u"Найден MD-файл!"_s, u"?Создаем стоп-файл \""_s + stop + u'"',
                    u"Пауза 0 сек, пусть выйдут все пользователи."_s,
                    u"Закрываем все открыте дескрипторы в каталоге ИБ..."_s }));
        } else {
            QCOMPARE(lines.seen, QStringList {});
        }
    }

    // Whole minutes are told in minutes and anything else in seconds: 120 gives 2 minutes, 90
    // stays 90 seconds. Zero divides evenly as well but is told in seconds.
    void pauseLineTellsTheRealPause_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << 120 << u"Пауза 2 мин, пусть выйдут все пользователи."_s;
        QTest::newRow("an hour") << 3600 << u"Пауза 60 мин, пусть выйдут все пользователи."_s;
        QTest::newRow("seconds") << 90 << u"Пауза 90 сек, пусть выйдут все пользователи."_s;
        QTest::newRow("none") << 0 << u"Пауза 0 сек, пусть выйдут все пользователи."_s;
    }

    void pauseLineTellsTheRealPause()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(ExclusiveMode::pauseLine(seconds), text);
    }

    // The command is cut at runs of spaces and tabs and is not read as a shell would read it.
    // Quotes group nothing, so 'a b' becomes two parts that keep their quote marks, and $(x) stays
    // plain text.
    void serviceCommandsSplitAtBlanks()
    {
        QCOMPARE(ExclusiveMode::splitCommand(u"  systemctl   stop\tmssql-server "_s),
            (QStringList { u"systemctl"_s, u"stop"_s, u"mssql-server"_s }));
        QCOMPARE(ExclusiveMode::splitCommand(u"/bin/echo 'a b' \"c;d\" $(x)"_s),
            (QStringList { u"/bin/echo"_s, u"'a"_s, u"b'"_s, u"\"c;d\""_s, u"$(x)"_s }));
        // A command of blanks gives an empty list, not a list with one empty part.
        QVERIFY(ExclusiveMode::splitCommand(u"   "_s).isEmpty());
    }
};

// Starts the tests with an event loop but without a display, so they also run on a machine that
// has no desktop session.
QTEST_GUILESS_MAIN(TestEmbeddedFiles)
#include "TestEmbeddedFiles.moc"
