/*
 * Checks which leftover temporary files are deleted and which are kept. The tables pair a file
 * name, and for archives its content, with an age and the expected fate, and each row works in a
 * new temporary folder. In the program folder the removal is called directly with a start time;
 * beside an archive it happens as part of updating that archive. File times are set by hand, so no
 * test has to wait.
 */
#include "platform/LeftoverFiles.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The signature of a zip entry and seven letters, 4 + 7 = 11 bytes: it starts like an archive but
// cannot be read as one.
const QByteArray kZipStart("PK\x03\x04partial", 11);

void make(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Data still in the buffer would be written on closing and set the modification time back to
    // the present, so it goes out before the time is set.
    file.flush();
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QStringList namesIn(const QString& folder)
{
    // Hidden and system entries are listed too, so an unexpected file with a leading dot would
    // also break the comparison.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

class TestLeftoverFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the forms the program makes go, and only when they are older than the start.
    void programFolder_data()
    {
        QTest::addColumn<QString>("name");
        // True gives a modification time an hour before the start, false one five seconds after
        // it.
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("removed");
        QTest::newRow("compaction copy") << u"mdb0a1b2c3d.tmp"_s << true << true;
        QTest::newRow("its journal") << u"mdb0a1b2c3d.tmp-journal"_s << true << true;
        QTest::newRow("its log") << u"mdb0a1b2c3d.tmp-wal"_s << true << true;
        QTest::newRow("its shared memory") << u"mdb0a1b2c3d.tmp-shm"_s << true << true;
        // Upper case matches as well, and the number of digits may vary: four here, eight in the
        // rows above.
        QTest::newRow("Windows program's copy") << u"MDB1A2B.TMP"_s << true << true;
        QTest::newRow("settings file's temporary") << u"Meridex.ini.aBcDeF"_s << true << true;
        QTest::newRow("registry store's temporary") << u"registry.json.QwErTy"_s << true << true;
        QTest::newRow("made after the start") << u"mdb0a1b2c3d.tmp"_s << false << false;
        QTest::newRow("the database") << u"bases.mdb"_s << true << false;
        QTest::newRow("the database's journal") << u"bases.mdb-journal"_s << true << false;
        QTest::newRow("the database's log") << u"bases.mdb-wal"_s << true << false;
        QTest::newRow("the settings file") << u"Meridex.ini"_s << true << false;
        // The suffix "backup1" has seven characters, while the temporaries above end in six, so
        // the length alone keeps this file.
        QTest::newRow("a user's copy") << u"Meridex.ini.backup1"_s << true << false;
        QTest::newRow("not hexadecimal") << u"mdbxyz.tmp"_s << true << false;
        // The form must fit from the first character of the name, not from somewhere inside it.
        QTest::newRow("another prefix") << u"xmdb0a1b.tmp"_s << true << false;
    }

    void programFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QDateTime start = QDateTime::currentDateTime();
        make(dir.filePath(name), "x", old ? start.addSecs(-3600) : start.addSecs(5));
        // Old enough to go, but its name fits none of the forms: age alone must not delete
        // anything.
        make(dir.filePath(u"keep.txt"_s), "x", start.addSecs(-3600));

        const QStringList gone = LeftoverFiles::removeFromProgramFolder(dir.path(), start);
        // The answer lists bare file names, not paths, and is empty when nothing was removed.
        QCOMPARE(gone, removed ? QStringList { name } : QStringList());
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
        QVERIFY(QFile::exists(dir.filePath(u"keep.txt"_s)));
    }

    // Another user's file of the right form, or a folder of that name, is not ours to remove.
    void othersFilesStay()
    {
        QTemporaryDir dir;
        const QDateTime start = QDateTime::currentDateTime();
        const QString foreign = dir.filePath(u"mdb00000001.tmp"_s);
        make(foreign, "x", start.addSecs(-3600));
        // Giving a file to another owner needs root rights, so the test fails when run as an
        // ordinary user.
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        QVERIFY(QDir(dir.path()).mkdir(u"mdb00000002.tmp"_s));
        QVERIFY(LeftoverFiles::removeFromProgramFolder(dir.path(), start).isEmpty());
        QVERIFY(QFile::exists(foreign));
    }

    void besideArchive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("removed");
        QTest::newRow("partial update") << u"A011.zip.x1y2z3"_s << kZipStart << true << true;
        // An update killed this early leaves an empty file, so missing content counts as a
        // leftover too.
        QTest::newRow("killed before the first byte") << u"A011.zip.Ab12Cd"_s << QByteArray() << true << true;
        QTest::newRow("update running now") << u"A011.zip.x1y2z3"_s << kZipStart << false << false;
        // "backup" has six characters like a real temporary suffix; only the content, which does
        // not start like a zip, saves this file.
        QTest::newRow("a user's text file") << u"A011.zip.backup"_s << QByteArray("notes") << true << false;
        QTest::newRow("another archive's") << u"A021.zip.x1y2z3"_s << kZipStart << true << false;
        // Seven characters after the dot instead of six.
        QTest::newRow("a longer suffix") << u"A011.zip.x1y2z3w"_s << kZipStart << true << false;
    }

    // The next update of the archive removes what an update killed before its rename left beside it.
    void besideArchive()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString archive = dir.filePath(u"A011.zip"_s);
        {
            // The archive is complete before the leftover is planted, so its own saving cannot be
            // what removes the file.
            ZipArchive zip(archive, ZipArchive::Mode::Create);
            zip.addData(u"1cv7.dat"_s, "data");
            zip.save();
        }
        const QDateTime now = QDateTime::currentDateTime();
        // No start time is passed here, so the row stays a full hour on either side of the
        // present, clear of whatever moment the update compares with.
        make(dir.filePath(name), content, old ? now.addSecs(-3600) : now.addSecs(3600));

        // Reading leaves it; updating removes it.
        ZipArchive(archive, ZipArchive::Mode::Read);
        QVERIFY(QFile::exists(dir.filePath(name)));
        ZipArchive::addTextTo(archive, u"InjFileList.txt"_s, "list");
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
        QCOMPARE(ZipArchive::entryNames(archive), (QStringList { u"1cv7.dat"_s, u"InjFileList.txt"_s }));
        QStringList expected { u"A011.zip"_s };
        if (!removed)
            expected << name;
        expected.sort();
        // The whole folder is compared, which also shows that the update leaves no temporary of
        // its own behind.
        QCOMPARE(namesIn(dir.path()), expected);
    }
};

QTEST_GUILESS_MAIN(TestLeftoverFiles)
#include "TestLeftoverFiles.moc"
