/*
 * Starts child processes that hold files below a temporary folder and checks which of them
 * KillMount reports, ends or spares. initTestCase() builds the folder tree once and the tests
 * share it, while each test owns the processes it starts. These end with their QProcess objects,
 * so one test's holders are not found by the next, which matters because the tests compare exact
 * sets of process ids.
 */
#include "platform/KillMount.h"
#include "tests/support/FileHolder.h"
#include "tests/support/OwnRun.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The caller must keep the result for as long as the file is to be held, because destroying a
// QProcess kills its child.
std::unique_ptr<QProcess> holding(const QString& path, bool ignoreTerm = false)
{
    return FileHolder::start(path, ignoreTerm);
}

// The ids are sorted so that a comparison does not depend on the order in which the holders were
// found.
QList<qint64> pidsOf(const QList<KillMount::Holder>& holders)
{
    QList<qint64> pids;
    for (const KillMount::Holder& holder : holders)
        pids.append(holder.pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

class TestKillMount : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // base1 and base-old begin with the letters of base, so a plain prefix match on the path
        // would take their holders for holders of base.
        for (const QString& file : { u"base/1Cv7.DD"_s, u"base/SYSLOG/links.tmp"_s, u"base1/x.txt"_s,
                 u"base-old/1Cv7.DD"_s, u"outside/y.txt"_s }) {
            // Opening a file for writing does not create its parent folders, so they are made
            // first.
            QDir().mkpath(QFileInfo(path(file)).path());
            QFile f(path(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(path(u"base"_s), path(u"link"_s)));
    }

    void holdersAreFoundByWholeComponents_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("plain") << path(u"base"_s);
        QTest::newRow("trailing slash") << path(u"base/"_s);
        QTest::newRow("through a symlink") << path(u"link"_s);
        QTest::newRow("with dot-dot") << path(u"outside/../base"_s);
    }

    void holdersAreFoundByWholeComponents()
    {
        QFETCH(QString, spelling);
        const auto file = holding(path(u"base/1Cv7.DD"_s));
        const auto inSubfolder = holding(path(u"base/SYSLOG/links.tmp"_s));
        // This one holds the folder itself and no file in it, so it is missing from the expected
        // ids below.
        const auto folderOnly = holding(path(u"base"_s));
        const auto sibling = holding(path(u"base1/x.txt"_s));
        const auto siblingOld = holding(path(u"base-old/1Cv7.DD"_s));
        const auto outside = holding(path(u"outside/y.txt"_s));
        QVERIFY(file && inSubfolder && folderOnly && sibling && siblingOld && outside);
        // This process holds a file of the base as well, and is never counted.
        QFile own(path(u"base/1Cv7.DD"_s));
        QVERIFY(own.open(QIODevice::ReadOnly));

        const QList<KillMount::Holder> found = KillMount::findFileHolders(spelling);
        QList<qint64> expected { file->processId(), inSubfolder->processId() };
        std::sort(expected.begin(), expected.end());
        QCOMPARE(pidsOf(found), expected);
        for (const KillMount::Holder& holder : found) {
            QCOMPARE(holder.name, u"sleep"_s);
            QCOMPARE(holder.spared, KillMount::Spared::No);
            // The reported file is under the resolved path for each spelling: asked through link,
            // the answer still lies below base.
            QVERIFY2(holder.file.startsWith(QFileInfo(path(u"base"_s)).canonicalFilePath() + u'/'),
                qPrintable(holder.file));
        }
    }

    // A holder of the base runs throughout, so the empty answers come from the arguments and not
    // from a lack of holders. The last argument is a held file, which is not a folder.
    void nothingForAMissingFolderOrTheRoot()
    {
        const auto file = holding(path(u"base/1Cv7.DD"_s));
        QVERIFY(file);
        QVERIFY(KillMount::findFileHolders(path(u"missing"_s)).isEmpty());
        QVERIFY(KillMount::findFileHolders(QString()).isEmpty());
        QVERIFY(KillMount::findFileHolders(u"/"_s).isEmpty());
        QVERIFY(KillMount::findFileHolders(path(u"base/1Cv7.DD"_s)).isEmpty());
    }

    void holdersEndAndTheOthersStay()
    {
        TestClock clock(QDateTime::currentDateTime(), 20);
        const auto polite = holding(path(u"base/1Cv7.DD"_s));
        // The second argument makes this holder ignore SIGTERM.
        const auto stubborn = holding(path(u"base/SYSLOG/links.tmp"_s), true);
        const auto folderOnly = holding(path(u"base"_s));
        const auto sibling = holding(path(u"base1/x.txt"_s));
        QVERIFY(polite && stubborn && folderOnly && sibling);

        // The folder is named through the symlink and with a trailing slash, and the holders of
        // base must be found all the same.
        const KillMount::Eviction eviction = KillMount::killFileHolders(path(u"link/"_s));
        QCOMPARE(eviction.ended.size(), 2);
        QVERIFY(eviction.spared.isEmpty());
        // Waiting lets QProcess collect the exit status, without which the checks below would have
        // nothing to read.
        QVERIFY(polite->waitForFinished(5000));
        QVERIFY(stubborn->waitForFinished(5000));
        QCOMPARE(polite->exitStatus(), QProcess::CrashExit);
        // On Unix, QProcess gives the signal number as the exit code of a child that a signal
        // ended.
        QCOMPARE(polite->exitCode(), int(SIGTERM));
        // It ignored SIGTERM: the grace ran out and SIGKILL followed.
        QCOMPARE(stubborn->exitCode(), int(SIGKILL));
        QCOMPARE(folderOnly->state(), QProcess::Running);
        QCOMPARE(sibling->state(), QProcess::Running);
        QVERIFY(KillMount::findFileHolders(path(u"base"_s)).isEmpty());
    }

    // Ending Wine's server would end every Windows program of its prefix, and ending a run of this
    // program (its 1C, a Wine launcher and what they started) would break that run.
    void runsOfThisProgramAndWineServersAreSpared_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("spared");
        QTest::newRow("a run of this program")
            << int(OwnRun::Shape::Itself) << int(KillMount::Spared::OwnRun);
        QTest::newRow("a child of a run") << int(OwnRun::Shape::Child) << int(KillMount::Spared::OwnRun);
        QTest::newRow("left in the process group of a run")
            << int(OwnRun::Shape::LeftInGroup) << int(KillMount::Spared::OwnRun);
        // -1 is no OwnRun::Shape: it selects the branch that starts a copy of sleep under this
        // name.
        QTest::newRow("a program named wineserver64") << -1 << int(KillMount::Spared::WineServer);
    }

    void runsOfThisProgramAndWineServersAreSpared()
    {
        QFETCH(int, shape);
        QFETCH(int, spared);
        TestClock clock(QDateTime::currentDateTime(), 20);
        std::unique_ptr<OwnRun> run;
        std::unique_ptr<QProcess> server;
        qint64 kept = 0;
        if (shape >= 0) {
            run = std::make_unique<OwnRun>(path(u"base/1Cv7.DD"_s), OwnRun::Shape(shape));
            kept = run->holder();
        } else {
            // The rule goes by the executable, as Debian names Wine's server.
            const QString wineServer = path(u"bin/wineserver64"_s);
            QDir().mkpath(path(u"bin"_s));
            // QFile::copy does not overwrite, so a copy that is already there is accepted too.
            QVERIFY(QFile::copy(u"/bin/sleep"_s, wineServer) || QFile::exists(wineServer));
            server = std::make_unique<QProcess>();
            // In the script "sh" is $0, the base file $1 and the copy $2. The shell opens the file
            // as descriptor 3, and exec replaces the shell while keeping both that descriptor and
            // the process id, so processId() is the id of the holder.
            server->start(u"/bin/sh"_s,
                { u"-c"_s, u"exec 3<\"$1\"; exec \"$2\" 600"_s, u"sh"_s, path(u"base/1Cv7.DD"_s),
                    wineServer });
            QVERIFY(server->waitForStarted(5000));
            kept = server->processId();
            // Until the second exec has happened the process is still called sh, and the rule for
            // Wine's server would not apply to it. The name has 12 characters, which fits into the
            // 15 that comm can show.
            const auto named = [kept] {
                QFile comm(u"/proc/%1/comm"_s.arg(kept));
                return comm.open(QIODevice::ReadOnly) && comm.readAll() == "wineserver64\n";
            };
            QTRY_VERIFY_WITH_TIMEOUT(named(), 5000);
        }
        QVERIFY(kept > 0);
        // An ordinary holder beside the spared one shows that sparing one process does not keep
        // the others from being ended.
        const auto user = holding(path(u"base/SYSLOG/links.tmp"_s));
        QVERIFY(user);
        const qint64 userPid = user->processId();

        const KillMount::Eviction eviction = KillMount::killFileHolders(path(u"base"_s));
        QCOMPARE(pidsOf(eviction.ended), QList<qint64> { userPid });
        QCOMPARE(pidsOf(eviction.spared), QList<qint64> { kept });
        QCOMPARE(int(eviction.spared.first().spared), spared);
        QVERIFY(eviction.spared.first().file.endsWith(u"/base/1Cv7.DD"_s));
        QVERIFY(user->waitForFinished(5000));
        if (run)
            QVERIFY(run->alive());
        else
            QCOMPARE(server->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestKillMount)
#include "TestKillMount.moc"
