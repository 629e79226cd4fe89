/*
 * Checks that replacing a file is all or nothing: when the disk is full or a sync fails, the
 * writer throws, the old file keeps its bytes and no temporary file stays behind. The table from
 * writers() supplies the rows of three tests, each of which looks up its writer by name, lays down
 * an old file and runs the write. The two failure tests then lift the fault and expect the same
 * write to succeed. Another test looks at links and file rights, and the FTP download stands apart
 * because it needs a server.
 */
#include "jobs/FileCopy.h"
#include "platform/Autostart.h"
#include "platform/Failure.h"
#include "platform/FtpClient.h"
#include "platform/MailLetter.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "platform/SystemErrorText.h"
#include "platform/ZipArchive.h"
#include "store/SettingsFile.h"
#include "tests/support/FtpServer.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/main/ExchangeHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unreadable or missing file gives empty bytes. The old contents used here are not empty, so a
// lost file fails the comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder as well, so callers need not. A failed check in here marks the test as failed
// but returns only from this helper, not from the test.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The fixed seed gives the same bytes on every call, which keeps runs repeatable. Random bytes
// hardly compress, so an archive entry of 1000 of them really needs about that much room.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The archive writer opens its target for update, so the old file has to be a real archive and the
// plain text "old" would not do. It is built in the scratch folder and only its bytes are handed
// on.
QByteArray smallZip(const QString& scratch)
{
    const QString path = scratch + QStringLiteral("/old.zip");
    ZipArchive archive(path, ZipArchive::Mode::Create);
    archive.addData(QStringLiteral("old.txt"), "old entry");
    archive.save();
    return readAll(path);
}

// The body goes in as it is, so the caller must already have encoded it in the way the header
// says. For base64, 1000 bytes become 1336 characters, four for each group of three, the last one
// padded.
QByteArray letterWith(const QByteArray& encoding, const QByteArray& body)
{
    return "From: a@x\r\nTo: b@x\r\nSubject: MEG1\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: application/zip; name=\"MEG1.zip\"\r\n"
           "Content-Disposition: attachment; filename=\"MEG1.zip\"\r\n"
           "Content-Transfer-Encoding: "
        + encoding + "\r\n\r\n" + body + "\r\n--b--\r\n";
}

// One way the program replaces a file: the folder it writes into, and the write itself.
struct Writer
{
    // Folder and file must name the place the write really goes to. The tests put the fault, the
    // old file and the leftover check there, and some writers choose that place themselves.
    QString folder; ///< relative to the temporary root
    QString file;
    // Takes the scratch folder for files it needs on the way; an empty function is tested for
    // before the call.
    std::function<QByteArray(const QString& scratch)> old; ///< what lies there before; "old" when empty
    // Has to throw a Failure whose text contains the target path when the file cannot be written;
    // the failure tests check both.
    std::function<void(const QString& target, const QString& scratch)> write;
};

// The table is built anew on each call and holds no state between tests. The keys serve as row
// names, so they have to be unique: a second insert under the same key would replace the first.
QHash<QString, Writer> writers()
{
    QHash<QString, Writer> all;
    all.insert(QStringLiteral("settings file"),
        { QStringLiteral("prog"), QStringLiteral("Meridex.ini"), {},
            [](const QString& target, const QString&) {
                AppSettings settings;
                // Two thousand letters make the new file far larger than the three bytes of the
                // old one, so it cannot fit by chance where the old one lay.
                settings.main.pathTo1C = QString(2000, u'ж');
                SettingsFile(target).write(settings);
            } });
    all.insert(QStringLiteral("autostart file"),
        { QStringLiteral("config/autostart"), QStringLiteral("Meridex.desktop"), {},
            [](const QString&, const QString&) {
                // Both arguments are unused: the class finds its own folder, which has to agree
                // with the one named in this entry. The service unit below works the same way.
                Autostart(QStringLiteral("/opt/meridex/meridex")).enable();
            } });
    all.insert(QStringLiteral("service unit"),
        { QStringLiteral("systemd"), QStringLiteral("Meridex.service"), {},
            [](const QString&, const QString&) {
                ServiceManager(QStringLiteral("/opt/meridex/meridex")).install();
            } });
    all.insert(QStringLiteral("saved history"),
        { QStringLiteral("prog/saved"), QStringLiteral("история.rtf"), {},
            [](const QString& target, const QString&) {
                ExchangeHistory history;
                // The condition is true for 34 of the 100 lines, so the saved text holds lines of
                // both kinds.
                for (int i = 0; i < 100; ++i)
                    history.addLine(
                        QStringLiteral("10:00:00[Склад] - строка %1").arg(i), i % 3 == 0, {}, false);
                history.saveRtf(target, QStringLiteral("Sans"));
            } });
    all.insert(QStringLiteral("copied archive"),
        { QStringLiteral("prog/in"), QStringLiteral("MEG1.zip"), {},
            [](const QString& target, const QString& scratch) {
                // The source lies outside the folder under test, so a full disk or a failed sync
                // there can only hit the copy.
                const QString source = scratch + QStringLiteral("/source.zip");
                writeAll(source, noise(1000));
                FileCopy::replace(source, target);
            } });
    all.insert(QStringLiteral("mail attachment, base64"),
        { QStringLiteral("prog/in"), QStringLiteral("MEG1.zip"), {},
            [](const QString& target, const QString&) {
                const MailLetter letter = MailLetter::fromBytes(letterWith("base64", noise(1000).toBase64()));
                letter.saveAttachment(letter.attachments().first(), target);
            } });
    all.insert(QStringLiteral("mail attachment, 8bit"),
        { QStringLiteral("prog/in"), QStringLiteral("MEG1.zip"), {},
            [](const QString& target, const QString&) {
                // Repeated letters instead of noise: an 8bit body is not encoded, and random bytes
                // could hold a line end or the boundary and change how the letter is read.
                const MailLetter letter = MailLetter::fromBytes(letterWith("8bit", QByteArray(1000, 'z')));
                letter.saveAttachment(letter.attachments().first(), target);
            } });
    all.insert(QStringLiteral("zip archive"),
        { QStringLiteral("prog/out"), QStringLiteral("MEG0.zip"), smallZip,
            [](const QString& target, const QString&) {
                // Update mode starts from the existing archive, so this writer has to read the old
                // file before it replaces it.
                ZipArchive archive(target, ZipArchive::Mode::Update);
                archive.addData(QStringLiteral("InjFileList.txt"), noise(1000));
                archive.save();
            } });
    all.insert(QStringLiteral("registry"),
        { QStringLiteral("prog/reg"), QStringLiteral("registry.json"), {},
            [](const QString& target, const QString&) {
                RegistryStore(target).setValue(QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles"),
                    QString(3000, u'п'), QStringLiteral("База"));
            } });
    return all;
}

// A QHash has no fixed order; sorting keeps the rows in the same order from run to run.
QStringList writerNames()
{
    QStringList names = writers().keys();
    names.sort();
    return names;
}

// One row for each writer, by its name.
void addWriterRows()
{
    // A row carries only the name, and the test fetches the writer from writers() again. A name
    // missing from the table would give a Writer with an empty function, and calling that throws.
    QTest::addColumn<QString>("writer");
    for (const QString& name : writerNames())
        QTest::newRow(qPrintable(name)) << name;
}

// Hidden names are listed because temporary files may start with a dot, and the System flag also
// brings in broken links. The list is sorted by name, which puts ".filler" first.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString& path)
{
    // The word struct is needed, since the function stat() hides the type of the same name.
    struct stat info
    {
    };
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100644 becomes 0644. Links are followed, and zero means that stat() failed.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// fsync() and fdatasync() fail under a folder while it lives, through the sync_fault shim that the test
// runs with (LD_PRELOAD).
class SyncFault final
{
public:
    // For "EIO" the variable holds "EIO:" and the real path. The folder must exist by now, because
    // the canonical path of a missing one is empty.
    SyncFault(const QByteArray& error, const QString& folder)
    {
        // The shim compares the descriptors' real paths.
        qputenv("MERIDEX_SYNC_FAULT", error + ':' + QFile::encodeName(QFileInfo(folder).canonicalFilePath()));
    }
    ~SyncFault() { qunsetenv("MERIDEX_SYNC_FAULT"); }
    // A copy would remove the variable in its own destructor and end the fault while the first
    // object still lives.
    SyncFault(const SyncFault&) = delete;
    SyncFault& operator=(const SyncFault&) = delete;

    /// A file of the folder fails to sync with that error: the shim is in place.
    static bool isActive(const QString& folder, int error)
    {
        // The probe has to lie inside the folder, as the fault applies only there. It is removed
        // again so that it does not turn up among the entries checked later.
        const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/probe"));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Each call is followed at once by the look at errno, before another call can change it.
        // Both functions must fail, since a writer may use either one.
        const bool failed = ::fsync(fd) != 0 && errno == error && ::fdatasync(fd) != 0 && errno == error;
        ::close(fd);
        ::unlink(probe.constData());
        return failed;
    }
};

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oldFileStaysWhole_data() { addWriterRows(); }

    // Order matters: the old file is laid down while there is still room, the disk is filled, and
    // only then does the writer run.
    void oldFileStaysWhole()
    {
        QFETCH(QString, writer);
        const Writer w = writers().value(writer);
        TempProgramFolder folder;
        const QString scratch = folder.root() + QStringLiteral("/scratch");
        // Scratch lies beside the small disk, not on it, so helper files can still be written when
        // that disk is full.
        QDir().mkpath(scratch);
        FullDisk disk(folder.root() + QLatin1Char('/') + w.folder);
        // Where the small file system cannot be set up the row is skipped, not failed.
        if (!disk.isReady())
            QSKIP(qPrintable(QStringLiteral("no small file system: ") + disk.error()));
        const QString target = disk.folder() + QLatin1Char('/') + w.file;
        const QByteArray old = w.old ? w.old(scratch) : QByteArray("old");
        writeAll(target, old);
        disk.fill();
        // With even a little room left a small file might fit, and the write would rightly
        // succeed.
        QCOMPARE(disk.available(), 0);

        bool failed = false;
        try {
            // Only a Failure counts as a proper report; an exception of another type is not caught
            // here.
            w.write(target, scratch);
        } catch (const Failure& failure) {
            failed = true;
            QVERIFY2(failure.text().contains(target), qPrintable(failure.text()));
        }
        QVERIFY2(failed, "a write on a full disk was reported as done");
        QCOMPARE(readAll(target), old);
        // Besides the file that fills the disk, only the old file may be there: a leftover
        // temporary file would show up in this list.
        QCOMPARE(entries(disk.folder()), (QStringList { QStringLiteral(".filler"), w.file }));

        // With room again the same write goes through.
        disk.release();
        w.write(target, scratch);
        // The old bytes have to be gone, which shows that the second write did replace the file.
        QVERIFY(readAll(target) != old);
        QCOMPARE(entries(disk.folder()), QStringList { w.file });
    }

    // A disk that fails only when the data goes out (a dying disk, a thin or network volume that fills
    // up): the writer must say so and keep the old file, not report a file it never got to the disk.
    void failedSyncKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("code");
        // Two rows for each writer. The name of the error goes to the shim, the number is compared
        // with errno and gives the system's text for the message check.
        for (const QString& name : writerNames()) {
            QTest::addRow("%s, EIO", qPrintable(name)) << name << QByteArray("EIO") << EIO;
            QTest::addRow("%s, ENOSPC", qPrintable(name)) << name << QByteArray("ENOSPC") << ENOSPC;
        }
    }

    void failedSyncKeepsTheOldFile()
    {
        QFETCH(QString, writer);
        QFETCH(QByteArray, error);
        QFETCH(int, code);
        const Writer w = writers().value(writer);
        TempProgramFolder folder;
        const QString scratch = folder.root() + QStringLiteral("/scratch");
        // An ordinary folder is enough here: there is room for the data, and only the sync is made
        // to fail.
        const QString place = folder.root() + QLatin1Char('/') + w.folder;
        QDir().mkpath(scratch);
        QDir().mkpath(place);
        const QString target = place + QLatin1Char('/') + w.file;
        const QByteArray old = w.old ? w.old(scratch) : QByteArray("old");
        writeAll(target, old);

        {
            // Set up after the folder and the old file, so that the preparation is not hit, and
            // lifted at the end of the block for the repeated write.
            const SyncFault fault(error, place);
            // Without the shim the write would succeed and the test would blame the writer; this
            // check names the real cause first.
            QVERIFY2(SyncFault::isActive(place, code),
                "fsync does not fail: run the test with LD_PRELOAD=sync_fault.so");
            bool failed = false;
            try {
                w.write(target, scratch);
            } catch (const Failure& failure) {
                failed = true;
                QVERIFY2(failure.text().contains(target), qPrintable(failure.text()));
                // The message has to give the system's own reason as well as the path, so a
                // general "cannot write" is not enough.
                QVERIFY2(failure.text().contains(SystemErrorText::of(code)), qPrintable(failure.text()));
            }
            QVERIFY2(failed, "a write that never reached the disk was reported as done");
            QCOMPARE(readAll(target), old);
            QCOMPARE(entries(place), QStringList { w.file });
        }

        // The fault is gone and nothing else has changed, so the same call must now go through
        // without an exception.
        w.write(target, scratch);
        QVERIFY(readAll(target) != old);
        QCOMPARE(entries(place), QStringList { w.file });
    }

    // A file kept elsewhere behind a link (a settings file shared between copies, a folder-transport
    // target on another disk) is rewritten where it lies, the link stays, and so do the file's rights.
    void linkAndModeAreKept_data() { addWriterRows(); }

    // The old file lies in another folder and the writer is given only the link, so any writer
    // that renames a new file over the path it was given would destroy the link.
    void linkAndModeAreKept()
    {
        QFETCH(QString, writer);
        const Writer w = writers().value(writer);
        TempProgramFolder folder;
        const QString scratch = folder.root() + QStringLiteral("/scratch");
        const QString place = folder.root() + QLatin1Char('/') + w.folder;
        const QString elsewhere = folder.root() + QStringLiteral("/elsewhere");
        QDir().mkpath(scratch);
        QDir().mkpath(place);
        const QString target = place + QLatin1Char('/') + w.file;
        const QString real = elsewhere + QLatin1Char('/') + w.file;
        const QByteArray old = w.old ? w.old(scratch) : QByteArray("old");
        writeAll(real, old);
        // Set outright, so the result does not hang on the umask. A replacement made with
        // mkstemp() would start as 0600 and show up below unless its rights were set.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0644) == 0);
        // Relative, as links made by hand often are: it names the file from the link's folder.
        QVERIFY(QFile::link(QDir(place).relativeFilePath(real), target));

        w.write(target, scratch);
        QVERIFY2(QFileInfo(target).isSymLink(), "the link was replaced by a file");
        // symLinkTarget() gives an absolute path even for a relative link, so it can be compared
        // with the real path directly.
        QCOMPARE(QFileInfo(target).symLinkTarget(), real);
        // Read through the real path, so new bytes put in place of the link would not count.
        QVERIFY(readAll(real) != old);
        QCOMPARE(modeOf(real), mode_t(0644));
        QCOMPARE(entries(place), QStringList { w.file });
        // The temporary file may have been made beside the real file, so that folder is checked
        // for leftovers too.
        QCOMPARE(entries(elsewhere), QStringList { w.file });
    }

    // Server and file to be fetched are outside the small disk, so only the local side of the
    // transfer runs out of room.
    void ftpDownload()
    {
        TempProgramFolder folder;
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        writeAll(server.home() + QStringLiteral("/MEG1.zip"), noise(1000));
        FullDisk disk(folder.root() + QStringLiteral("/in"));
        if (!disk.isReady())
            QSKIP(qPrintable(QStringLiteral("no small file system: ") + disk.error()));
        const QString target = disk.folder() + QStringLiteral("/MEG1.zip");
        // Eleven bytes against the 1000 on the server, so the size alone tells later which of the
        // two files is in place.
        writeAll(target, "old archive");
        disk.fill();

        FtpClient client;
        FtpClient::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.port();
        settings.user = server.user();
        settings.password = server.password();
        client.connectToHost(settings);
        // The connection is made before, so the exception expected here belongs to the download
        // and not to the login.
        QVERIFY_THROWS_EXCEPTION(Failure, client.download(QStringLiteral("/MEG1.zip"), target));
        QCOMPARE(readAll(target), QByteArray("old archive"));
        QCOMPARE(
            entries(disk.folder()), (QStringList { QStringLiteral(".filler"), QStringLiteral("MEG1.zip") }));
        disk.release();
        // The same client is used again without a new connection, so a failed download must leave
        // the session fit for the next one.
        client.download(QStringLiteral("/MEG1.zip"), target);
        QCOMPARE(readAll(target).size(), 1000);
    }
};

QTEST_MAIN(TestFullDisk)
#include "TestFullDisk.moc"
