/*
 * Checks how processes that hold files open beneath a folder are found and ended. The tests start
 * real child processes on files of one temporary tree, then compare what KillMount reports or ends
 * with the ids, states and exit codes of those children. initTestCase builds the tree once and the
 * tests share it, only opening its files. The holders belong to the test that started them.
 */
#include "platform/KillMount.h"
#include "tests/support/FileHolder.h"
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

// The caller owns the process: the QProcess destructor kills a child that still runs, so no holder
// is left over for the next test.
std::unique_ptr<QProcess> holding(const QString& path, bool ignoreTerm = false)
{
    return FileHolder::start(path, ignoreTerm);
}

// Sorted, so that comparisons do not depend on the order in which the holders were found.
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
        // base1 and base-old begin with the same letters as base, so comparing paths as plain text
        // would wrongly count their holders.
        for (const QString& file : { u"base/1Cv7.DD"_s, u"base/SYSLOG/links.tmp"_s, u"base1/x.txt"_s,
                 u"base-old/1Cv7.DD"_s, u"outside/y.txt"_s }) {
            // QFile does not create missing parent folders, so they are made first.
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
        // Holds the folder itself, not a file in it, and so must be absent from the result.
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
            // The reported path is the canonical one whatever the spelling asked for; the closing
            // slash keeps base1 from passing as base.
            QVERIFY2(holder.file.startsWith(QFileInfo(path(u"base"_s)).canonicalFilePath() + u'/'),
                qPrintable(holder.file));
        }
    }

    void nothingForAMissingFolderOrTheRoot()
    {
        // With a live holder in the tree, an empty answer cannot come from there being nothing to
        // find.
        const auto file = holding(path(u"base/1Cv7.DD"_s));
        QVERIFY(file);
        QVERIFY(KillMount::findFileHolders(path(u"missing"_s)).isEmpty());
        QVERIFY(KillMount::findFileHolders(QString()).isEmpty());
        // The root folder lies above every open file, so accepting it would select processes all
        // over the system.
        QVERIFY(KillMount::findFileHolders(u"/"_s).isEmpty());
        QVERIFY(KillMount::findFileHolders(path(u"base/1Cv7.DD"_s)).isEmpty());
    }

    void holdersEndAndTheOthersStay()
    {
        TestClock clock(QDateTime::currentDateTime(), 20);
        const auto polite = holding(path(u"base/1Cv7.DD"_s));
        const auto stubborn = holding(path(u"base/SYSLOG/links.tmp"_s), true);
        const auto folderOnly = holding(path(u"base"_s));
        const auto sibling = holding(path(u"base1/x.txt"_s));
        QVERIFY(polite && stubborn && folderOnly && sibling);

        // The link and the trailing slash must lead to the same two holders as the plain folder.
        const QList<KillMount::Holder> ended = KillMount::killFileHolders(path(u"link/"_s));
        QCOMPARE(ended.size(), 2);
        // The exit status and code are valid only once QProcess has seen the child finish.
        QVERIFY(polite->waitForFinished(5000));
        QVERIFY(stubborn->waitForFinished(5000));
        QCOMPARE(polite->exitStatus(), QProcess::CrashExit);
        // For a child ended by a signal, the exit code here is the signal's number.
        QCOMPARE(polite->exitCode(), int(SIGTERM));
        // It ignored SIGTERM: the grace ran out and SIGKILL followed.
        QCOMPARE(stubborn->exitCode(), int(SIGKILL));
        QCOMPARE(folderOnly->state(), QProcess::Running);
        QCOMPARE(sibling->state(), QProcess::Running);
        QVERIFY(KillMount::findFileHolders(path(u"base"_s)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKillMount)
#include "TestKillMount.moc"
