#include "jobs/BatchFiles.h"
#include "platform/InstanceChannel.h"
#include "store/AppSettings.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "store/SettingsFile.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/LegacyDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/main/HistoryFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests run as root; "nobody" plays the other local user.
struct Outcome
{
    int exitCode = -1;
    QString output;
};

Outcome asNobody(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"setpriv"_s,
        QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s } + command);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAll()) };
}

int mode(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

void openForOthers(const QString& path)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
}

// Connects as nobody, sends a well-formed request and prints what came back.
const char* const kClient = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.settimeout(3)
    s.connect(sys.argv[1])
    s.sendall(b"MRDX\x00\x00\x04\x02\x00\x00\x00\x07")
    print("answer:", s.recv(1))
except OSError as e:
    print("refused:", e)
)";

} // namespace

class TestOtherUsers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Everything the program keeps in its folder is for its user only, even with the folder itself
    // open to all; an older database readable by all is closed at start.
    void filesAreClosedToOthers()
    {
        TempProgramFolder folder;
        MessageAnswerer answerer;
        openForOthers(folder.root());
        openForOthers(folder.path());
        const QString db = folder.file(u"bases.mdb"_s);
        LegacyDatabase::Options options;
        options.bases = 1;
        LegacyDatabase::create(db, 10, options);
        QVERIFY(::chmod(QFile::encodeName(db).constData(), 0644) == 0);
        QCOMPARE(asNobody({ u"cat"_s, db }).exitCode, 0); // the fixture is sound: open before the start

        QVERIFY2(SettingsDatabase::open(db), qPrintable(answerer.texts().join(u'\n')));
        Database::run(u"UPDATE `bases` SET `Name` = 'x'"_s);
        SettingsFile().write(AppSettings());
        BatchFiles::writeParameterFile([](const QString&) { return QStringList { u"[General]"_s }; });
        HistoryFiles::write(u"line"_s, u"Mail"_s, QDate(2024, 5, 1));

        const QStringList files { db, db + u"-wal"_s, db + u"-shm"_s, folder.file(u"Meridex.ini"_s) };
        for (const QString& file : files) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(mode(file), 0600);
            const Outcome read = asNobody({ u"cat"_s, file });
            QVERIFY2(
                read.exitCode != 0 && read.output.contains(u"Permission denied"_s), qPrintable(read.output));
        }
        for (const QString& dir : { folder.file(u"Logs"_s), folder.file(u"TempFiles"_s) }) {
            QCOMPARE(mode(dir), 0700);
            QVERIFY(asNobody({ u"ls"_s, dir }).exitCode != 0);
        }
        Database::closeConnection();

        // A database the user has write-protected stays write-protected.
        QVERIFY(::chmod(QFile::encodeName(db).constData(), 0444) == 0);
        SettingsDatabase::open(db);
        Database::closeConnection();
        QCOMPARE(mode(db), 0400);
    }

    // Only this user's programs can hand a request to the running instance, whichever of the three
    // guards (the folder, the socket's mode, the peer's credentials) is taken away.
    void socketRefusesOthers()
    {
        TempProgramFolder folder;
        MeridexProcess running;
        QVERIFY2(!running.waitForLine(u"ready"_s).isEmpty(), qPrintable(running.standardError()));
        const QString runtime = InstanceChannel::folder();
        const QString socket = InstanceChannel().socketPath();
        QVERIFY(QFileInfo::exists(socket));
        openForOthers(folder.root());

        const auto attempt = [&] {
            return asNobody({ u"/usr/bin/python3"_s, u"-c"_s, QString::fromLatin1(kClient), socket }).output;
        };
        QString heard = attempt();
        QVERIFY2(heard.startsWith(u"refused:"_s), qPrintable(heard));
        openForOthers(runtime);
        heard = attempt();
        QVERIFY2(heard.startsWith(u"refused:"_s), qPrintable(heard));
        QVERIFY(::chmod(QFile::encodeName(socket).constData(), 0777) == 0);
        heard = attempt();
        QVERIFY2(!heard.contains(u"answer: b'A'"_s), qPrintable(heard));

        // This user's request still goes through, and it is the only one the instance took. (A runtime
        // folder open to others would not be used by the second start.)
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QCOMPARE(MeridexProcess::run({ u"/WRITE"_s, u"5"_s }).exitCode, 0);
        QCOMPARE(running.waitForLine(u"request"_s), u"request 0x403 5"_s);
        QVERIFY(!running.pendingLines().join(u'\n').contains(u"request"_s));
        QCOMPARE(running.terminate(), 0);
    }

    // Without XDG_RUNTIME_DIR, folders another user makes first in the shared temporary folder
    // change nothing: the lock lives where only this user can create it.
    void foldersMadeFirstDoNotBlock()
    {
        TempProgramFolder folder;
        const QString shared = folder.root() + u"/tmp"_s;
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        openForOthers(folder.root());
        for (const QString& name : { u"meridex-0"_s, u"runtime-root"_s, u"Meridex"_s }) {
            const Outcome made = asNobody({ u"mkdir"_s, u"-m"_s, u"0777"_s, shared + u'/' + name });
            QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        }
        const QStringList environment { u"XDG_RUNTIME_DIR"_s, u"TMPDIR="_s + shared };

        MeridexProcess running({}, environment);
        QVERIFY2(!running.waitForLine(u"ready"_s).isEmpty(), qPrintable(running.standardError()));
        QCOMPARE(MeridexProcess::run({ u"/READ"_s, u"3"_s }, environment).exitCode, 0);
        QCOMPARE(running.waitForLine(u"request"_s), u"request 0x402 3"_s);
        const MeridexProcess::Result bare = MeridexProcess::run({}, environment);
        QCOMPARE(bare.exitCode, 1);
        QVERIFY2(bare.err.contains(u"Меридекс уже запущен."_s), qPrintable(bare.err));
        QCOMPARE(running.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOtherUsers)
#include "TestOtherUsers.moc"
