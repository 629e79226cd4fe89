/*
 * Checks which folder the program takes for its data. The choice itself works on a plain Facts
 * value, so the table covers installed, service and build-tree cases without touching the machine.
 * Recognising an installed copy is tried on small made-up trees, and the remaining functions on
 * the running test process, whose environment is changed and then put back.
 */
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestProgramFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the order of precedence: MERIDEX_HOME, then the executable's folder for a copy
    // that is not installed, then the service folder, then the user's data folder.
    void choice_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build tree") << QString() << false << false << QString() << u"/src/build/bin"_s;
        QTest::newRow("build tree, service")
            << QString() << false << true << QString() << u"/src/build/bin"_s;
        QTest::newRow("installed, user")
            << QString() << true << false << QString() << u"/home/anna/.local/share/meridex"_s;
        QTest::newRow("installed, user with XDG_DATA_HOME")
            << QString() << true << false << u"/data/anna"_s << u"/data/anna/meridex"_s;
        QTest::newRow("installed, relative XDG_DATA_HOME is ignored")
            << QString() << true << false << u"data"_s << u"/home/anna/.local/share/meridex"_s;
        // XDG_DATA_HOME is set here, yet a service keeps to its own folder.
        QTest::newRow("installed, service")
            << QString() << true << true << u"/data/anna"_s << u"/var/lib/meridex"_s;
        // The trailing slash is dropped, so callers get one spelling of the folder.
        QTest::newRow("MERIDEX_HOME wins")
            << u"/srv/meridex/"_s << true << true << QString() << u"/srv/meridex"_s;
    }

    void choice()
    {
        QFETCH(QString, home);
        QFETCH(bool, installed);
        QFETCH(bool, service);
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);
        ProgramFolder::Facts facts;
        facts.home = home;
        // The build folder has a trailing slash and the expected value none, so this branch must
        // drop it too.
        facts.executableFolder = installed ? u"/usr/bin"_s : u"/src/build/bin/"_s;
        facts.installed = installed;
        facts.service = service;
        facts.dataHome = dataHome;
        facts.userHome = u"/home/anna"_s;
        QCOMPARE(ProgramFolder::choose(facts), expected);
    }

    // A copy counts as installed only where a package would have put its shared files.
    void installedCopy()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(u"usr/bin"_s));
        QVERIFY(QDir(root.path()).mkpath(u"build/bin/Help"_s));
        QVERIFY(QDir(root.path()).mkpath(u"opt/share/other"_s));
        QVERIFY(QDir(root.path()).mkpath(u"opt/bin"_s));
        // Asked before and after share/meridex appears, so that folder alone makes the difference.
        QVERIFY(!ProgramFolder::isInstalledCopy(root.filePath(u"usr/bin"_s)));
        QVERIFY(QDir(root.path()).mkpath(u"usr/share/meridex"_s));
        QVERIFY(ProgramFolder::isInstalledCopy(root.filePath(u"usr/bin"_s)));
        QVERIFY(ProgramFolder::isInstalledCopy(root.filePath(u"usr/bin/"_s)));
        QVERIFY(!ProgramFolder::isInstalledCopy(root.filePath(u"build/bin"_s)));
        // opt has a share folder, but only with another program's files in it.
        QVERIFY(!ProgramFolder::isInstalledCopy(root.filePath(u"opt/bin"_s)));
        // Seen from here, the shared files would have to lie in usr/share/share/meridex, which
        // does not exist.
        QVERIFY(!ProgramFolder::isInstalledCopy(root.filePath(u"usr/share/meridex"_s)));
    }

    // The test program lies in the build tree: beside it, unless MERIDEX_HOME says otherwise.
    void thisProcess()
    {
        // A null value means the variable was not set, which differs from set but empty; the end
        // of the test relies on this to restore the right state.
        const QByteArray saved = qgetenv("MERIDEX_HOME");
        qunsetenv("MERIDEX_HOME");
        QCOMPARE(ProgramFolder::path(), QCoreApplication::applicationDirPath());
        QCOMPARE(ProgramFolder::servicePath(), QCoreApplication::applicationDirPath());
        qputenv("MERIDEX_HOME", "/tmp/elsewhere/");
        // The new value counts at once, so the path must not be remembered from the first call.
        QCOMPARE(ProgramFolder::path(), u"/tmp/elsewhere"_s);
        QCOMPARE(ProgramFolder::file(u"Logs"_s), u"/tmp/elsewhere/Logs"_s);
        if (saved.isNull())
            qunsetenv("MERIDEX_HOME");
        else
            qputenv("MERIDEX_HOME", saved);
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "TestProgramFolder.moc"
