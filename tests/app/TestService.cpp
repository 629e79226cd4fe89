/*
 * Checks how the program is registered as a systemd service, partly by running the real program
 * with its command line switches and partly by calling ServiceManager in the test process. Both
 * ways meet in the unit folder named by MERIDEX_UNIT_DIR, which the tests point into a temporary
 * folder, so what one side writes the other can read back. The tests then judge the result by the
 * text of the unit file, the link that enables it and the exit code or error text. The last test
 * starts the program itself and follows it from its "ready" line to its end.
 */
#include "platform/Failure.h"
#include "platform/ServiceManager.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

namespace {

// A file that is missing or cannot be opened gives an empty string, so a `contains` check on the
// result fails without a separate test for existence.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The return type has to be void: a failing QVERIFY leaves the function with a plain return.
void writeAll(const QString& path, const QString& text)
{
    // The folder is created first because opening a QFile for writing does not create missing
    // folders. mkpath also succeeds when the folder is already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Each test gets its own unit folder.
struct UnitFolder
{
    // Only names the folder and does not create it, so a test can start with no unit folder at
    // all. The variable is set in the test's own environment, where ServiceManager objects made
    // here see it and child processes inherit it.
    explicit UnitFolder(const TempProgramFolder& folder)
        : path(folder.root() + QStringLiteral("/units"))
    {
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(path));
    }
    // Unsets the variable even when a failed check leaves the test early, so the next test does
    // not inherit this path.
    ~UnitFolder() { qunsetenv("MERIDEX_UNIT_DIR"); }
    QString path;
};

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Goes through install, uninstall, a second uninstall with nothing left, and a silent install,
    // each in a process of its own. The switches are spelled with "/", "-" and "\" and in both
    // cases on purpose: all of these spellings have to work.
    void installAndUninstallThroughTheCommandLine()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const QString unit = units.path + QStringLiteral("/Meridex.service");
        const QString link = units.path + QStringLiteral("/multi-user.target.wants/Meridex.service");

        MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("/INSTALL") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.contains(QStringLiteral("установлена")), qPrintable(result.err));
        const QString text = readAll(unit);
        QVERIFY(text.contains(QStringLiteral("Description=Меридекс. Служба\n")));
        // The quotes belong to the expected text, and the closing quote followed by a line end
        // shows that no arguments come after the program path.
        QVERIFY(text.contains(
            QStringLiteral("ExecStart=\"") + MeridexProcess::program() + QStringLiteral("\"\n")));
        QVERIFY(text.contains(
            QStringLiteral("Environment=\"MERIDEX_HOME=") + folder.path() + QStringLiteral("\"\n")));
        QVERIFY(text.contains(QStringLiteral("WantedBy=multi-user.target")));
        // A service stop ends the program only; a running 1C finishes its exchange.
        QVERIFY(text.contains(QStringLiteral("[Service]\n")));
        // Searching from the section header on keeps a KillMode line placed before [Service] from
        // passing. The line ends on both sides make it match as a whole line.
        QVERIFY(text.mid(text.indexOf(QStringLiteral("[Service]\n")))
                    .contains(QStringLiteral("\nKillMode=process\n")));
        QVERIFY(QFileInfo(link).isSymLink());
        // Canonical paths resolve the link, so the check holds whether its target is written
        // relative or absolute.
        QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(unit).canonicalFilePath());
        // INSTALL only installs: no window, no database.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("bases.mdb"))));

        result = MeridexProcess::run({ QStringLiteral("-uninstall"), QStringLiteral("-silent") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(unit));
        // isSymLink looks at the link itself. `exists` follows it and would also be false for a
        // dangling link left behind after the unit was removed.
        QVERIFY(!QFileInfo(link).isSymLink());

        // SILENT keeps the confirmation to itself, never the error.
        result = MeridexProcess::run({ QStringLiteral("\\UNINSTALL"), QStringLiteral("/SILENT") });
        // The unit went with the previous call, so this one has nothing to remove and must fail,
        // and say so, in spite of /SILENT.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("не установлена")), qPrintable(result.err));
        result = MeridexProcess::run({ QStringLiteral("/install"), QStringLiteral("/silent") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QVERIFY(QFileInfo::exists(unit));
    }

    void installIntoAFolderThatCannotBeWritten()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        // A regular file in the place of the folder makes creating the folder fail even for root,
        // whom permissions would not stop.
        writeAll(units.path, QStringLiteral("a file where the folder should be"));
        const MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("/INSTALL") });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(units.path), qPrintable(result.err));
    }

    // Two managers with different program paths share one unit folder, as when the program is
    // moved. The paths are only text here; nothing is started from them.
    void startTypeAndProgramPath()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const ServiceManager oldCopy(QStringLiteral("/opt/old/meridex"));
        QVERIFY(!oldCopy.isInstalled());
        QVERIFY(!oldCopy.isAutoStart());
        // `ensure` creates the missing unit but does not enable it, which is why the start type is
        // still off two lines below.
        QVERIFY(oldCopy.ensure());
        QVERIFY(oldCopy.isInstalled());
        QVERIFY(!oldCopy.isAutoStart());

        // An administrator's own line survives; the program path follows the running copy.
        QString text = readAll(oldCopy.unitPath());
        // The line is put straight after the section header, so it lands inside [Service] whatever
        // else the section holds.
        text.replace(QStringLiteral("[Service]\n"), QStringLiteral("[Service]\nNice=5\n"));
        writeAll(oldCopy.unitPath(), text);
        const ServiceManager newCopy(QStringLiteral("/opt/new place/100%/$HOME/meridex"));
        // Enabling from the new copy has to rewrite ExecStart in the existing unit, not replace
        // the whole file: the added Nice line must still be there afterwards.
        newCopy.setStart(true);
        QVERIFY(newCopy.isAutoStart());
        text = readAll(newCopy.unitPath());
        QVERIFY(text.contains(QStringLiteral("Nice=5\n")));
        // systemd reads "%" as the start of a specifier, so "100%" is written as "100%%". The "$"
        // stays single, and the quotes hold the space in "new place" together.
        QVERIFY(text.contains(QStringLiteral("ExecStart=\"/opt/new place/100%%/$HOME/meridex\"\n")));
        QVERIFY(!text.contains(QStringLiteral("/opt/old/")));
        // Switching the automatic start off takes away the enabling only; the unit stays
        // installed.
        newCopy.setStart(false);
        QVERIFY(!newCopy.isAutoStart());
        QVERIFY(newCopy.isInstalled());
    }

    void unitNamesTheProgramAndItsFolderAsSystemdReadsThem()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        // The characters the unit syntax treats specially that systemd allows in a program's path.
        const QString odd = QStringLiteral("opt/$HOME ${X} 100%n ;&");
        const QString oddFolder = folder.root() + QLatin1Char('/') + odd;
        QVERIFY(QDir().mkpath(oddFolder));
        const QString program = oddFolder + QStringLiteral("/meridex");
        // A link to `true` puts a real executable at the odd path, which systemd-analyze needs
        // further down to accept ExecStart.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("true")), program));

        // A program folder given relative to where the administrator stood; the service runs from "/".
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.root()));
        // The value is relative and means something only while the current folder is
        // folder.root(), so `install` has to run before both are put back. The unit must then hold
        // the absolute path.
        qputenv("MERIDEX_HOME", QFile::encodeName(odd));
        const ServiceManager service(program);
        service.install(false);
        qputenv("MERIDEX_HOME", QFile::encodeName(folder.path()));
        QVERIFY(QDir::setCurrent(here));

        const QString text = readAll(service.unitPath());
        // `replace` changes the string it is called on, so it works on a copy. "100%n" becomes
        // "100%%n"; the other special characters are expected unchanged.
        const QString written = QString(oddFolder).replace(QLatin1Char('%'), QStringLiteral("%%"));
        QVERIFY2(text.contains(QStringLiteral("ExecStart=\"") + written + QStringLiteral("/meridex\"\n")),
            qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("Environment=\"MERIDEX_HOME=") + written + QStringLiteral("\"\n")),
            qPrintable(text));

        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        // verify finds the program of ExecStart as systemd unquotes it, or says it is not executable.
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, { QStringLiteral("verify"), service.unitPath() });
        QVERIFY(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(said));
        // The exit code alone is not relied on: the output must not complain about the executable
        // either.
        QVERIFY2(!said.contains(QStringLiteral("executable")), qPrintable(said));

        // Quotes and backslashes systemd takes in no program path: a clear refusal, no unit written.
        QFile::remove(service.unitPath());
        for (const char* name : { "/opt/\"q\"/meridex", "/opt/back\\slash/meridex", "/opt/it's/meridex" }) {
            try {
                ServiceManager(QString::fromUtf8(name)).install(false);
                // Reached only if `install` did not throw; the test then fails with the accepted
                // path as its message.
                QFAIL(name);
            } catch (const Failure& failure) {
                QVERIFY2(failure.text().contains(QString::fromUtf8(name)), qPrintable(failure.text()));
            }
            QVERIFY(!QFileInfo::exists(service.unitPath()));
        }
    }

    // The package ships its unit disabled; `systemctl enable` or the settings page turn it on, and the
    // program started by it is the service.
    void packagedUnit()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const QString vendor = folder.root() + QStringLiteral("/vendor");
        qputenv("MERIDEX_VENDOR_UNIT_DIR", QFile::encodeName(vendor));
        // UnitFolder looks after its own variable only. The guard unsets this one even when a
        // check returns early.
        const auto restore = qScopeGuard([] { qunsetenv("MERIDEX_VENDOR_UNIT_DIR"); });
        // Reads the unit from the source tree, so the test covers the file that is packaged. If
        // MERIDEX_SOURCE_DIR is unset the path is wrong, the text is empty and the next check
        // fails.
        const QString shipped = readAll(
            qEnvironmentVariable("MERIDEX_SOURCE_DIR") + QStringLiteral("/packaging/Meridex.service"));
        QVERIFY(shipped.contains(QStringLiteral("\nExecStart=/usr/bin/meridex\n")));
        QVERIFY(shipped.contains(QStringLiteral("\nEnvironment=MERIDEX_SERVICE=Meridex\n")));
        QVERIFY(shipped.contains(QStringLiteral("\nKillMode=process\n")));
        writeAll(vendor + QStringLiteral("/Meridex.service"), shipped);

        const ServiceManager packaged(QStringLiteral("/usr/bin/meridex"));
        // The unit folder is still empty here, so the answer comes from the vendor folder alone.
        QVERIFY(packaged.isInstalled());
        QVERIFY(!packaged.isAutoStart());
        QCOMPARE(packaged.account(), QStringLiteral("root"));
        // The shipped unit runs as root, so the expected value depends on who runs the tests.
        QCOMPARE(packaged.isServiceInstance(), ServiceManager::currentUser() == QStringLiteral("root"));
        QVERIFY(packaged.ensure());
        packaged.setStart(true);
        QVERIFY(packaged.isAutoStart());
        // Enabling links straight to the vendor file, and no copy of the unit may appear in the
        // unit folder.
        QCOMPARE(
            QFileInfo(packaged.wantsLinkPath()).symLinkTarget(), vendor + QStringLiteral("/Meridex.service"));
        QVERIFY(!QFileInfo::exists(packaged.unitPath()));
        packaged.setStart(false);
        QVERIFY(!packaged.isAutoStart());
        QVERIFY(packaged.isInstalled());

        // UNINSTALL disables it; the file is the package's.
        packaged.setStart(true);
        packaged.uninstall();
        QVERIFY(!QFileInfo(packaged.wantsLinkPath()).isSymLink());
        QCOMPARE(readAll(vendor + QStringLiteral("/Meridex.service")), shipped);

        // Another copy gets a unit of its own, which takes the package's place.
        const ServiceManager other(QStringLiteral("/opt/meridex/meridex"));
        // This program path differs from the ExecStart of the shipped unit, so a separate unit is
        // written and the link moves from the vendor file to it.
        other.setStart(true);
        QVERIFY(readAll(other.unitPath()).contains(QStringLiteral("ExecStart=\"/opt/meridex/meridex\"\n")));
        QVERIFY(other.isAutoStart());
        QCOMPARE(QFileInfo(other.wantsLinkPath()).symLinkTarget(), other.unitPath());
    }

    // Each row gives the lines added to [Service] and the account expected from them. A numeric id
    // has to come back as a name: "User=0" gives "root".
    void account_data()
    {
        QTest::addColumn<QString>("serviceLines");
        QTest::addColumn<QString>("account");
        QTest::newRow("no user: the system account") << QString() << QStringLiteral("root");
        QTest::newRow("named") << QStringLiteral("User=nobody\n") << QStringLiteral("nobody");
        QTest::newRow("numeric") << QStringLiteral("User=0\n") << QStringLiteral("root");
        QTest::newRow("last one wins") << QStringLiteral("User=a\nUser=nobody\n") << QStringLiteral("nobody");
    }

    void account()
    {
        QFETCH(QString, serviceLines);
        QFETCH(QString, account);
        TempProgramFolder folder;
        UnitFolder units(folder);
        const ServiceManager service(QStringLiteral("/usr/bin/meridex"));
        // "User=other" under [Unit] is a decoy: a reader that ignored sections would return it in
        // the row without a user.
        writeAll(service.unitPath(),
            QStringLiteral("[Unit]\nDescription=x\nUser=other\n\n[Service]\nExecStart=/x\n") + serviceLines
                + QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n"));
        QCOMPARE(service.account(), account);
        // True only in rows whose account is the user running the test.
        QCOMPARE(service.isServiceInstance(), account == ServiceManager::currentUser());
    }

    void serviceModeStartsHiddenAndStopsOnSigterm()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const ServiceManager service(MeridexProcess::program());
        service.install(true);
        QString text = readAll(service.unitPath());
        // Without a User line the unit's account is root, and a start by another user would not
        // count as the service. Naming the current user makes the test work for whoever runs it.
        text.replace(QStringLiteral("[Service]\n"),
            QStringLiteral("[Service]\nUser=") + ServiceManager::currentUser() + QLatin1Char('\n'));
        writeAll(service.unitPath(), text);

        // What systemd gives the processes of the unit.
        MeridexProcess started({}, { QStringLiteral("MERIDEX_SERVICE=Meridex") });
        QCOMPARE(started.waitForLine(QStringLiteral("ready")), QStringLiteral("ready service hidden"));
        // The settings file is written at the end, not at the start, so its appearance after
        // SIGTERM shows an orderly exit.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        QCOMPARE(started.terminate(), 0);
        QVERIFY2(QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))),
            qPrintable(started.standardError()));

        // The same user starting the program by hand gets the program.
        MeridexProcess byHand;
        QCOMPARE(byHand.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program shown"));
        QCOMPARE(byHand.terminate(), 0);
        // "Hide" hides the window but does not make the start a service: without MERIDEX_SERVICE
        // it still reports "program".
        MeridexProcess hidden({ QStringLiteral("Hide") });
        QCOMPARE(hidden.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program hidden"));
        QCOMPARE(hidden.terminate(), 0);
    }
};

// The test process needs no display, since the program's windows belong to the child processes.
QTEST_GUILESS_MAIN(TestService)
#include "TestService.moc"
