/*
 * Tests the building blocks of archiving one at a time: archive names, the parameter file and log
 * of an unload, the choice of surplus archives, and the check of a finished ZIP file. Most tests
 * are tables, where a slot ending in _data fills the rows and Qt Test runs its partner once for
 * each row. Tests that touch files make a TempProgramFolder of their own, so rows do not share
 * files. Errors are expected as a thrown Failure, whose text is compared too.
 */
#include "archive/ArcBatch.h"
#include "archive/ArcFileName.h"
#include "archive/ArcPruning.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ZipArchive.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Makes the parent folders and replaces an existing file. QVERIFY and QCOMPARE return from the
// function they stand in, so a failure here marks the test as failed but leaves only this helper;
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened gives the same empty array as an empty one, so callers compare with
// content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The order of the entries matters to archiveCheck(), which damages a byte of the first one.
void writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    ZipArchive archive(path, ZipArchive::Mode::Create);
    for (const auto& [name, content] : entries)
        archive.addData(name, content);
    archive.save();
}

// The temporary root is no part of the expected values, so only file names are compared; their
// order is kept and therefore tested as well.
QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

} // namespace

class TestArcPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileName_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("suffix");
        QTest::addColumn<QString>("name");
        // Milliseconds are padded to two digits, not three: 45 gives "_45", 7 gives "_07", 0 gives
        // "_00", and 123 stays "_123".
        QTest::newRow("milliseconds of two digits")
            << QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9, 45)) << 0 << u"2024-03-05_07-04-09_45.zip"_s;
        QTest::newRow("end of a year")
            << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7)) << 0 << u"2023-12-31_23-59-58_07.zip"_s;
        QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0)) << 0
                                  << u"2024-01-01_00-00-00_00.zip"_s;
        QTest::newRow("milliseconds of three digits")
            << QDateTime(QDate(2024, 2, 2), QTime(10, 20, 30, 123)) << 0 << u"2024-02-02_10-20-30_123.zip"_s;
        // Suffix 0 in the rows above leaves no trace in the name; 2 adds "_2" after the
        // milliseconds.
        QTest::newRow("name taken") << QDateTime(QDate(2024, 2, 2), QTime(10, 20, 30, 123)) << 2
                                    << u"2024-02-02_10-20-30_123_2.zip"_s;
    }

    void fileName()
    {
        QFETCH(QDateTime, time);
        QFETCH(int, suffix);
        QFETCH(QString, name);
        QCOMPARE(ArcFileName::nameFor(time, suffix), name);
        // Every name made is a name of ours again, for the count of kept archives.
        const std::optional<ArcFileName::Parsed> parsed = ArcFileName::parse(name);
        // This has to come before the next two checks, which dereference the optional. They demand
        // an exact way back: "_07" must be read as 7 ms and a name without a suffix as suffix 0.
        QVERIFY(parsed);
        QCOMPARE(parsed->moment, time);
        QCOMPARE(parsed->suffix, suffix);
    }

    void foreignNames_data()
    {
        QTest::addColumn<QString>("name");
        // Each name breaks one rule: capitals in the extension, text after or before the name, 30
        // February, hour 24, milliseconds of one digit, a suffix 0 that nameFor() would leave out,
        // no milliseconds at all, and a name of another kind. Accepting one would let pruning
        // count a file that the program did not make.
        for (const QString& name : { u"2024-03-05_07-04-09_45.ZIP"_s, u"2024-03-05_07-04-09_45.zip.bak"_s,
                 u"копия 2024-03-05_07-04-09_45.zip"_s, u"2024-02-30_07-04-09_45.zip"_s,
                 u"2024-03-05_24-00-00_00.zip"_s, u"2024-03-05_07-04-09_5.zip"_s,
                 u"2024-03-05_07-04-09_45_0.zip"_s, u"2024-03-05_07-04-09.zip"_s, u"archive.zip"_s })
            QTest::newRow(qPrintable(name)) << name;
    }

    void foreignNames()
    {
        QFETCH(QString, name);
        QVERIFY(!ArcFileName::parse(name));
    }

    void makeCreatesTheFolderAndNeverReusesAName()
    {
        TempProgramFolder folder;
        const QDateTime time(QDate(2024, 3, 5), QTime(7, 4, 9, 45));
        const QString deep = folder.root() + u"/архивы/ночные"_s;
        const QString first = ArcFileName::make(deep + u'/', time);
        QCOMPARE(first, deep + u"/2024-03-05_07-04-09_45.zip"_s);
        QVERIFY(QFileInfo(deep).isDir());
        // make() creates the folder but no file, so until something is written the same moment
        // gives the same name again. The separator at the end of the folder makes no difference.
        QCOMPARE(ArcFileName::make(deep, time), first);

        // Two runs of the same millisecond, or a clock put back: the second name is a new one.
        writeFile(first, "old archive");
        QCOMPARE(ArcFileName::make(deep, time), deep + u"/2024-03-05_07-04-09_45_1.zip"_s);
        // A link that leads nowhere occupies its name as well, although QFile::exists() answers
        // false for it. The next free suffix is therefore 2, not 1.
        QVERIFY(QFile::link(u"/nowhere/at/all"_s, deep + u"/2024-03-05_07-04-09_45_1.zip"_s));
        QCOMPARE(ArcFileName::make(deep, time), deep + u"/2024-03-05_07-04-09_45_2.zip"_s);
        QCOMPARE(readAll(first), QByteArray("old archive"));

        // The root keeps its separator.
        QCOMPARE(ArcFileName::folderOf(u"/"_s), u"/"_s);
        // Just one separator is cut off, so of the two in "/a//" the first remains.
        QCOMPARE(ArcFileName::folderOf(u"/a//"_s), u"/a/"_s);

        writeFile(folder.root() + u"/file"_s, "x");
        // Nothing can be created below a plain file, and an empty path names no folder. Both must
        // end in a Failure that quotes the path as it was given.
        for (const QString& bad : QStringList { folder.root() + u"/file/sub"_s, QString() }) {
            try {
                ArcFileName::make(bad, time);
                QFAIL("a folder that cannot be made was accepted");
            } catch (const Failure& failure) {
                QCOMPARE(
                    failure.text(), u"Ошибка! Не удается создать каталог для архивов \""_s + bad + u"\"."_s);
            }
        }
    }

    void unloadParameterFile_data()
    {
        QTest::addColumn<bool>("noClose");
        QTest::addColumn<QString>("quit");
        // The flag and the key are opposites: noClose false writes Quit=1, noClose true writes
        // Quit=0.
        QTest::newRow("1C ends") << false << u"Quit=1"_s;
        QTest::newRow("1C stays open") << true << u"Quit=0"_s;
    }

    void unloadParameterFile()
    {
        QFETCH(bool, noClose);
        QFETCH(QString, quit);
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 11, 20), QTime(23, 59, 58, 7)));
        // With the clock standing still, all three calls below fall into the same millisecond; the
        // suffixes "_1" and "_2" depend on that.
        clock.setFrozen(true);
        const QString archive = u"/srv/архив 1С/2024-11-20_23-59-58_07.zip"_s;
        const QString prm = ArcBatch::writeUnloadPrm(archive, noClose);
        // Unlike in archive names, the milliseconds are not padded here: 2024-11-20 23:59:58 gives
        // 20241120235958, and the 7 ms add a single "7". The log named inside the file shares this
        // stem.
        const QString stem = folder.file(u"TempFiles/202411202359587"_s);
        QCOMPARE(prm, stem + u".prm"_s);
        const QString text = u"[General]\r\nUnloadData=1\r\nOutput="_s + stem + u".log\r\n"_s + quit
            + u"\r\n[UnloadData]\r\nSharedMode=0\r\nUnloadToFile="_s + archive
            + u"\r\nIncludeUserDef=1\r\n"_s;
        // Comparing bytes pins down the order of the keys, the CRLF line ends and the code page
        // together.
        QCOMPARE(readAll(prm), CodePage::encode(text));
        // A second file of the same millisecond has a stem of its own.
        QCOMPARE(ArcBatch::writeUnloadPrm(archive, noClose), stem + u"_1.prm"_s);

        // Both paths inside the file are written as 1C sees them (a Windows 1C under Wine).
        const auto windows
            = [](const QString& path) -> QString { return u"Z:"_s + QString(path).replace(u'/', u'\\'); };
        const QString mapped = ArcBatch::writeUnloadPrm(archive, noClose, windows);
        const QString mappedStem = stem + u"_2"_s;
        // The returned path is not mapped, because the file is opened from this side. Only Output
        // and UnloadToFile pass through the function, which turns /srv/a.zip into Z:\srv\a.zip.
        QCOMPARE(mapped, mappedStem + u".prm"_s);
        QCOMPARE(readAll(mapped),
            CodePage::encode(u"[General]\r\nUnloadData=1\r\nOutput="_s + windows(mappedStem + u".log"_s)
                + u"\r\n"_s + quit + u"\r\n[UnloadData]\r\nSharedMode=0\r\nUnloadToFile="_s + windows(archive)
                + u"\r\nIncludeUserDef=1\r\n"_s));
    }

    void extractUnloadErrors_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("errors");
        // Fields are split at ";" and counted from 0, so the code is field 5. Begin and success
        // codes there yield no text.
        QTest::newRow("passing log") << u"20240305;10:00:00;Админ;Конфигуратор;Выгрузка данных;UpDownDnldBeg;"
                                        u"Начало выгрузки данных;/a.zip\r\n"
                                        u"20240305;10:00:01;Админ;Конфигуратор;Выгрузка данных;UpDownDnldSuc;"
                                        u"Выгрузка данных завершена успешно;/a.zip\r\n"_s
                                     << QString();
        // The lines end in LF, CR and CRLF. The second has another code in field 5 and is passed
        // over. Fields 6 and 7 make the message, joined by "; "; the third line has no field 7,
        // which leaves "Нет места; " with nothing behind it. CRLF stands between messages, not
        // after the last.
        QTest::newRow("two errors, any line ends")
            << u"x;x;x;x;Ошибка;UpDownDnldErr;Ошибка записи;диск полон\n"
               u"x;x;x;x;Ошибка;DistDnlErr;чужая;ошибка\r"
               u"x;x;x;x;Ошибка;UpDownDnldErr;Нет места\r\n"_s
            << u"Обнаружена ошибка \"Ошибка записи; диск полон\"!\r\nОбнаружена ошибка \"Нет места; \"!"_s;
        QTest::newRow("the code outside field 5") << u"x;x;x;x;UpDownDnldErr;Ошибка;a;b\r\n"_s << QString();
        // Neither a longer code nor one with a blank in front matches, so the field is compared
        // whole and untrimmed.
        QTest::newRow("field 5 must be the whole code")
            << u"x;x;x;x;x;UpDownDnldErr2;a;b\r\nx;x;x;x;x; UpDownDnldErr;a;b\r\n"_s << QString();
    }

    void extractUnloadErrors()
    {
        QFETCH(QString, log);
        QFETCH(QString, errors);
        QCOMPARE(ArcBatch::extractUnloadErrors(log), errors);
    }

    void oldArchivesBeyondTheCount_data()
    {
        // A count of 0 means no limit, not an empty folder. The surplus column lists what has to
        // go, oldest first.
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("surplus");
        // The folder: six archives of ours (one with a suffix; "_99" and "_100" sort by their
        // milliseconds, not as text), and files and folders that only look like ours.
        QTest::newRow("all kept") << 0 << u"2024-03-09_10-00-00_00.zip"_s << QStringList();
        QTest::newRow("more kept than there are") << 7 << u"2024-03-09_10-00-00_00.zip"_s << QStringList();
        QTest::newRow("as many kept as there are") << 6 << u"2024-03-09_10-00-00_00.zip"_s << QStringList();
        // Six archives less three leaves three to go. Order is by moment and then by suffix, so 99
        // ms comes before 100 ms, and "_100" before "_100_1".
        QTest::newRow("three kept") << 3 << u"2024-03-09_10-00-00_00.zip"_s
                                    << QStringList { u"2024-03-01_10-00-00_99.zip"_s,
                                           u"2024-03-01_10-00-00_100.zip"_s,
                                           u"2024-03-01_10-00-00_100_1.zip"_s };
        // The new archive counts as one of those kept, so with 1 it alone stays and the other five
        // go.
        QTest::newRow("one kept") << 1 << u"2024-03-09_10-00-00_00.zip"_s
                                  << QStringList { u"2024-03-01_10-00-00_99.zip"_s,
                                         u"2024-03-01_10-00-00_100.zip"_s, u"2024-03-01_10-00-00_100_1.zip"_s,
                                         u"2024-03-02_09-00-00_00.zip"_s, u"2024-03-08_23-59-59_999.zip"_s };
        // The clock was put back: the new archive has the oldest name and stays all the same.
        QTest::newRow("new archive of the oldest name")
            << 2 << u"2024-03-01_10-00-00_99.zip"_s
            << QStringList { u"2024-03-01_10-00-00_100.zip"_s, u"2024-03-01_10-00-00_100_1.zip"_s,
                   u"2024-03-02_09-00-00_00.zip"_s, u"2024-03-08_23-59-59_999.zip"_s };
    }

    void oldArchivesBeyondTheCount()
    {
        QFETCH(int, keep);
        QFETCH(QString, current);
        QFETCH(QStringList, surplus);
        TempProgramFolder folder;
        const QString dir = folder.root() + u"/arc"_s;
        // The names are created out of order, so a sorted result cannot come from the order of
        // creation.
        for (const QString& name : { u"2024-03-08_23-59-59_999.zip"_s, u"2024-03-01_10-00-00_100.zip"_s,
                 u"2024-03-01_10-00-00_99.zip"_s, u"2024-03-09_10-00-00_00.zip"_s,
                 u"2024-03-02_09-00-00_00.zip"_s, u"2024-03-01_10-00-00_100_1.zip"_s,
                 u"2023-01-01_00-00-00_00.zip.bak"_s, u"notes.txt"_s, u"backup.zip"_s })
            writeFile(dir + u'/' + name, "x");
        // This folder and the link below have valid names older than any real archive. If they
        // were counted, they would head the surplus list; only regular files may appear there.
        QVERIFY(QDir(dir).mkdir(u"2022-01-01_00-00-00_00.zip"_s));
        QVERIFY(QFile::link(dir + u"/notes.txt"_s, dir + u"/2021-01-01_00-00-00_00.zip"_s));
        // In the row with 2 kept and "_99" as the current archive, that one and the archive of
        // 2024-03-09 stay, and the four between them are returned.
        QCOMPARE(names(ArcPruning::surplus(dir, keep, dir + u'/' + current)), surplus);
    }

    void archiveCheck_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        // An empty error column means that the check must pass; the other rows give a part of the
        // expected message.
        QTest::newRow("whole") << QString() << QString();
        QTest::newRow("missing") << u"remove"_s << u"не найден"_s;
        QTest::newRow("empty file") << u"empty"_s << u"Не удается открыть архив"_s;
        QTest::newRow("not a ZIP") << u"text"_s << u"не является ZIP-архивом"_s;
        QTest::newRow("cut short") << u"cut"_s << u"Не удается открыть архив"_s;
        QTest::newRow("data damaged") << u"flip"_s << u"данные архива повреждены"_s;
        // Unlike the file of zero bytes above, this one is a well-formed ZIP of 4 + 18 bytes. It
        // opens, and must be turned down for having no entries.
        QTest::newRow("no entries") << u"no entries"_s << u"пуст"_s;
    }

    void archiveCheck()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        TempProgramFolder folder;
        const QString path = folder.root() + u"/2024-03-05_10-00-00_00.zip"_s;
        QByteArray data;
        // The multiplication scatters the numbers so that the text does not pack down to almost
        // nothing, and byte 200 still falls into packed data. The largest product, about 158
        // million, fits an int.
        for (int i = 0; i < 20000; ++i)
            data += QByteArray::number(i * 7919 % 10007) + ';';
        writeZip(path, { { u"onec-sim-records.txt"_s, data }, { u"Users.txt"_s, "Админ\n" } });
        QByteArray bytes = readAll(path);
        if (damage == u"remove"_s) {
            QFile::remove(path);
        } else if (damage == u"empty"_s) {
            writeFile(path, QByteArray());
        } else if (damage == u"text"_s) {
            writeFile(path, "1C wrote a message instead of an archive\r\n");
        } else if (damage == u"cut"_s) {
            // A ZIP file keeps its directory at the end, so the first half alone cannot be opened.
            writeFile(path, bytes.left(bytes.size() / 2));
        } else if (damage == u"flip"_s) {
            // Inside the deflated data of the first entry, well past its local header.
            bytes[200] = char(bytes.at(200) ^ 0x55);
            // XOR with a value other than zero changes the byte whatever it was. Length and
            // directory stay intact, so the damage can show only when the data themselves are
            // checked.
            writeFile(path, bytes);
        } else if (damage == u"no entries"_s) {
            // The end-of-directory record alone: a ZIP file that holds nothing.
            writeFile(path, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        }
        try {
            // verify() reports by throwing. Coming back is right for the "whole" row alone; for
            // the others the catch below wants both the expected words and the path in the
            // message.
            ZipArchive::verify(path);
            QVERIFY2(error.isEmpty(), "a damaged archive passed the check");
        } catch (const Failure& failure) {
            QVERIFY2(!error.isEmpty(), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(error), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(path), qPrintable(failure.text()));
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestArcPieces)
#include "TestArcPieces.moc"
