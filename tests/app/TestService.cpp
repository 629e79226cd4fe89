/*
 * Drives the program's systemd service support from two sides: by running the real program with
 * command-line switches, and by calling ServiceManager inside the test process. Each test makes a
 * temporary program folder and then a UnitFolder, which points MERIDEX_UNIT_DIR into it, so unit
 * files are written there. Tests of the packaged unit add a PackageUnit and a FakeSystemctl, whose
 * recorded calls are compared with the expected ones. The unit folders are passed on through
 * environment variables of this process, so the helpers must be built before the ServiceManager
 * call or child process that is to see them.
 */
#include "platform/Failure.h"
#include "platform/ServiceManager.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/FakeSystemctl.h"
#include "tests/support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// A file that cannot be opened reads as an empty string. A contains() check on the result then
// fails as it should, but a check that some text is absent would pass, so pair such a check with a
// positive one on the same text.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole content, making missing parent folders first. QVERIFY returns only from this
// helper: when the open fails the test is marked as failed, yet the caller runs on.
void writeAll(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// The package's unit as the package ships it, starting program.
struct PackageUnit
{
    // The folder parameter is needed only while constructing, but the unit lies under its root, so
    // the TempProgramFolder has to outlive this object.
    PackageUnit(const TempProgramFolder& folder, const QString& program)
        : path(folder.root() + QStringLiteral("/vendor/Meridex.service"))
    {
        // The search text includes both line breaks, so only a complete ExecStart line is
        // replaced. The program path goes in unquoted and unescaped. If the shipped line ever
        // changes, replace() silently does nothing; packagedUnitOnTheSettingsPage() checks that
        // the line is there.
        text = readAll(
            qEnvironmentVariable("MERIDEX_SOURCE_DIR") + QStringLiteral("/packaging/Meridex.service"))
                   .replace(QStringLiteral("\nExecStart=/usr/bin/meridex\n"),
                       QStringLiteral("\nExecStart=") + program + QLatin1Char('\n'));
        writeAll(path, text);
        // The variable takes the folder that holds the unit, not the unit file itself.
        qputenv("MERIDEX_VENDOR_UNIT_DIR", QFile::encodeName(QFileInfo(path).absolutePath()));
    }
    // Without this, the next test in the same process would still look for a vendor unit in a
    // folder that belonged to this one.
    ~PackageUnit() { qunsetenv("MERIDEX_VENDOR_UNIT_DIR"); }
    QString path;
    // What was written at the start, kept so that a test can prove the file on disk was left
    // untouched.
    QString text;
};

// Each test gets its own unit folder.
struct UnitFolder
{
    // Only names the folder and does not create it. Several tests rely on this: if the path still
    // does not exist at the end, no unit was written.
    explicit UnitFolder(const TempProgramFolder& folder)
        : path(folder.root() + QStringLiteral("/units"))
    {
        // Child processes inherit the variable, so the program started by MeridexProcess and a
        // ServiceManager in this process use the same folder.
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(path));
    }
    ~UnitFolder() { qunsetenv("MERIDEX_UNIT_DIR"); }
    QString path;
};

} // namespace

// The slots with a _data partner run once per row of that table, and each run builds its folders
// anew.
class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Walks one unit through install, silent uninstall, a second uninstall that must fail, silent
    // install and a final uninstall. On the way the switches are given with a slash, a dash and a
    // backslash and in upper and lower case, so all these spellings are covered.
    void installAndUninstallThroughTheCommandLine()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const QString unit = units.path + QStringLiteral("/Meridex.service");
        // Enabling a unit for multi-user.target means a symbolic link in this folder; systemd
        // starts what is linked here at boot.
        const QString link = units.path + QStringLiteral("/multi-user.target.wants/Meridex.service");

        MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("/INSTALL") });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("Служба \"Меридекс. Служба\" установлена: ") + unit + u'\n');
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        const QString text = readAll(unit);
        QVERIFY(text.contains(QStringLiteral("Description=Меридекс. Служба\n")));
        QVERIFY(text.contains(
            QStringLiteral("ExecStart=\"") + MeridexProcess::program() + QStringLiteral("\"\n")));
        // The service does not inherit the installing shell's environment, so the program folder
        // in use at installation has to be written into the unit.
        QVERIFY(text.contains(
            QStringLiteral("Environment=\"MERIDEX_HOME=") + folder.path() + QStringLiteral("\"\n")));
        QVERIFY(text.contains(QStringLiteral("WantedBy=multi-user.target")));
        // A service stop ends the program only; a running 1C finishes its exchange.
        QVERIFY(text.contains(QStringLiteral("[Service]\n")));
        // The search starts at the section header because systemd honours KillMode only under
        // [Service]; the same line in an earlier section would not count.
        QVERIFY(text.mid(text.indexOf(QStringLiteral("[Service]\n")))
                    .contains(QStringLiteral("\nKillMode=process\n")));
        // Checked before the paths are compared: canonicalFilePath() is empty for a missing file,
        // so two missing files would compare equal.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(unit).canonicalFilePath());
        // INSTALL only installs: no window, no database.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("bases.mdb"))));

        result = MeridexProcess::run({ QStringLiteral("-uninstall"), QStringLiteral("-silent") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.isEmpty() && result.err.isEmpty(), qPrintable(result.out + result.err));
        QVERIFY(!QFileInfo::exists(unit));
        // Asks for the link itself. QFileInfo::exists() follows links, so it would also report a
        // link left behind as gone once its unit is deleted.
        QVERIFY(!QFileInfo(link).isSymLink());

        // SILENT keeps the confirmation to itself, never the error.
        result = MeridexProcess::run({ QStringLiteral("\\UNINSTALL"), QStringLiteral("/SILENT") });
        // The unit was removed a moment ago, so this second removal has nothing to work on and
        // must report that on standard error only.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("не установлена")), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        result = MeridexProcess::run({ QStringLiteral("/install"), QStringLiteral("/silent") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.isEmpty() && result.err.isEmpty());
        QVERIFY(QFileInfo::exists(unit));
        result = MeridexProcess::run({ QStringLiteral("/UNINSTALL") });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("Служба \"Меридекс. Служба\" удалена.\n"));
    }

    // INSTALL and UNINSTALL are one-shot commands: a running program of the same folder is no reason to
    // refuse them, and they never reach it.
    void installBesideARunningProgram()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        MeridexProcess running;
        // Waits until the program is up; otherwise the commands might run before there is a
        // running instance to disturb.
        QVERIFY(!running.waitForLine(QStringLiteral("ready")).isEmpty());
        MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("/INSTALL") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("установлена")), qPrintable(result.out + result.err));
        result = MeridexProcess::run({ QStringLiteral("/UNINSTALL") });
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!QFileInfo::exists(units.path + QStringLiteral("/Meridex.service")));
        // The program is ended before its output is searched, so a request line printed late would
        // be found as well.
        QCOMPARE(running.terminate(), 0);
        QCOMPARE(running.pendingLines().filter(QStringLiteral("request")), QStringList());
    }

    void installIntoAFolderThatCannotBeWritten()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        // A plain file in place of the folder makes creating the folder fail even for root, whom
        // permission bits would not stop.
        writeAll(units.path, QStringLiteral("a file where the folder should be"));
        const MeridexProcess::Result result = MeridexProcess::run({ QStringLiteral("/INSTALL") });
        QCOMPARE(result.exitCode, 1);
        // The message has to name the path, so that the administrator knows where writing failed.
        QVERIFY2(result.err.contains(units.path), qPrintable(result.err));
    }

    void startTypeAndProgramPath()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        // Only the path text matters here: no program is started, so none has to exist at this
        // place.
        const ServiceManager oldCopy(QStringLiteral("/opt/old/meridex"));
        QVERIFY(!oldCopy.isInstalled());
        QVERIFY(!oldCopy.isAutoStart());
        // A save with the service off makes none: nobody asked for one.
        oldCopy.setStart(false);
        QVERIFY(!QFileInfo::exists(units.path));
        // Turning the start on without a unit both writes the unit and enables it, as the next two
        // checks show.
        oldCopy.setStart(true);
        QVERIFY(oldCopy.isInstalled());
        QVERIFY(oldCopy.isAutoStart());

        // An administrator's own line survives; the program path follows the running copy.
        QString text = readAll(oldCopy.unitPath());
        // Plays the administrator's edit. The later save must change the program path in place and
        // not write the unit afresh, or this line would be lost.
        text.replace(QStringLiteral("[Service]\n"), QStringLiteral("[Service]\nNice=5\n"));
        writeAll(oldCopy.unitPath(), text);
        const ServiceManager newCopy(QStringLiteral("/opt/new place/100%/$HOME/meridex"));
        // The service is already enabled at this point, so the save must update the path even
        // though the start type stays the same.
        newCopy.setStart(true);
        QVERIFY(newCopy.isAutoStart());
        text = readAll(newCopy.unitPath());
        QVERIFY(text.contains(QStringLiteral("Nice=5\n")));
        // A percent sign starts a specifier in unit files and is doubled to stand for itself, so
        // 100% becomes 100%%. The dollar sign is expected unchanged, and the quotes keep the path
        // with its space in one piece.
        QVERIFY(text.contains(QStringLiteral("ExecStart=\"/opt/new place/100%%/$HOME/meridex\"\n")));
        QVERIFY(!text.contains(QStringLiteral("/opt/old/")));
        // Turned off, the unit stays with manual start.
        newCopy.setStart(false);
        // Turning off removes the automatic start only; deleting the unit is left to the uninstall
        // command.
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
        // The link gives systemd-analyze a real executable at the odd path, which the verification
        // further down needs.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("true")), program));

        // A program folder given relative to where the administrator stood; the service runs from "/".
        const QString here = QDir::currentPath();
        // The relative MERIDEX_HOME is resolved against the current folder during install(), so
        // the folder is changed before the call and set back right after, along with the variable.
        QVERIFY(QDir::setCurrent(folder.root()));
        qputenv("MERIDEX_HOME", QFile::encodeName(odd));
        const ServiceManager service(program);
        service.install();
        qputenv("MERIDEX_HOME", QFile::encodeName(folder.path()));
        QVERIFY(QDir::setCurrent(here));

        const QString text = readAll(service.unitPath());
        // What the unit must contain: the absolute folder with each percent sign doubled. The
        // 100%n in the name becomes 100%%n; left single, systemd would put the unit's name in
        // place of %n.
        const QString written = QString(oddFolder).replace(QLatin1Char('%'), QStringLiteral("%%"));
        QVERIFY2(text.contains(QStringLiteral("ExecStart=\"") + written + QStringLiteral("/meridex\"\n")),
            qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("Environment=\"MERIDEX_HOME=") + written + QStringLiteral("\"\n")),
            qPrintable(text));

        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        // QSKIP leaves the whole test function, so the refusals at the end are checked only where
        // systemd-analyze is installed.
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        // verify finds the program of ExecStart as systemd unquotes it, or says it is not executable.
        QProcess verify;
        // The complaints arrive on standard error; merging the channels puts them into the text
        // shown when a check fails.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, { QStringLiteral("verify"), service.unitPath() });
        QVERIFY(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(said));
        // Checked besides the exit code, so that a mere warning about the program's path fails the
        // test too.
        QVERIFY2(!said.contains(QStringLiteral("executable")), qPrintable(said));

        // Quotes and backslashes systemd takes in no program path: a clear refusal, no unit written.
        QFile::remove(service.unitPath());
        for (const char* name : { "/opt/\"q\"/meridex", "/opt/back\\slash/meridex", "/opt/it's/meridex" }) {
            try {
                // Each name holds one forbidden character: a double quote, a backslash or an
                // apostrophe. The Failure must quote the path as it was given.
                ServiceManager(QString::fromUtf8(name)).install();
                // Reached only when install() did not throw.
                QFAIL(name);
            } catch (const Failure& failure) {
                QVERIFY2(failure.text().contains(QString::fromUtf8(name)), qPrintable(failure.text()));
            }
            // Means something only because the unit of the earlier install was deleted before the
            // loop.
            QVERIFY(!QFileInfo::exists(service.unitPath()));
        }
    }

    // The package ships its unit disabled; the settings page enables and disables it through systemctl
    // and writes nothing of its own for it.
    void packagedUnitOnTheSettingsPage()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        FakeSystemctl systemctl;
        const QString shipped = readAll(
            qEnvironmentVariable("MERIDEX_SOURCE_DIR") + QStringLiteral("/packaging/Meridex.service"));
        // The three lines the rest relies on: PackageUnit replaces the first, the second marks the
        // processes of the service, and the third lets processes other than the main one survive a
        // stop.
        QVERIFY(shipped.contains(QStringLiteral("\nExecStart=/usr/bin/meridex\n")));
        QVERIFY(shipped.contains(QStringLiteral("\nEnvironment=MERIDEX_SERVICE=Meridex\n")));
        QVERIFY(shipped.contains(QStringLiteral("\nKillMode=process\n")));
        const PackageUnit vendor(folder, QStringLiteral("/usr/bin/meridex"));

        const ServiceManager packaged(QStringLiteral("/usr/bin/meridex"));
        QVERIFY(packaged.isInstalled());
        QVERIFY(!packaged.isAutoStart());
        QCOMPARE(packaged.account(), QStringLiteral("root"));
        // Compared with the current user instead of plain true, so the test holds for root and for
        // other accounts.
        QCOMPARE(packaged.isServiceInstance(), ServiceManager::currentUser() == QStringLiteral("root"));
        // The queries above may have reached systemctl as well; clearing leaves only the calls
        // made by setStart().
        systemctl.clearCalls();
        packaged.setStart(false);
        // setStart() first asks for the present state and acts only on a difference. Off to off
        // ends after the question, off to on adds enable, and on to off adds disable.
        QCOMPARE(systemctl.calls(), QStringList { QStringLiteral("is-enabled Meridex.service") });
        systemctl.clearCalls();
        packaged.setStart(true);
        QCOMPARE(systemctl.calls(),
            QStringList(
                { QStringLiteral("is-enabled Meridex.service"), QStringLiteral("enable Meridex.service") }));
        QVERIFY(packaged.isAutoStart());
        systemctl.clearCalls();
        packaged.setStart(false);
        QCOMPARE(systemctl.calls(),
            QStringList(
                { QStringLiteral("is-enabled Meridex.service"), QStringLiteral("disable Meridex.service") }));
        QVERIFY(!packaged.isAutoStart());
        QVERIFY(!QFileInfo::exists(units.path));
        QCOMPARE(readAll(vendor.path), vendor.text);

        // Another copy: with its service off nothing changes; asked for, it gets a unit of its own, which
        // takes the package's place.
        const ServiceManager other(QStringLiteral("/opt/meridex/meridex"));
        // This path differs from the package's ExecStart, so the packaged unit is not this copy's
        // service and must not be switched on its behalf.
        other.setStart(false);
        QVERIFY(!QFileInfo::exists(units.path));
        other.setStart(true);
        QVERIFY(readAll(other.unitPath()).contains(QStringLiteral("ExecStart=\"/opt/meridex/meridex\"\n")));
        QVERIFY(other.isAutoStart());
        // The link has to lead to the copy's own unit and not to the package's file, which bears
        // the same name.
        QCOMPARE(QFileInfo(other.wantsLinkPath()).symLinkTarget(), other.unitPath());
    }

    void packagedUnitThroughTheCommandLine_data()
    {
        // The active column is what the fake systemctl reports, failing names the systemctl
        // command that fails (empty for none), and calls lists the expected commands in order. The
        // <unit> mark stands for the package's unit, whose path is not known until the row runs.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("withSystemctl");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("calls");
        const QString enabled = QStringLiteral("Служба \"Меридекс. Служба\" включена: <unit>");
        const QString started = QStringLiteral("Служба \"Меридекс. Служба\" запущена.");
        const QString stopped = QStringLiteral("Служба \"Меридекс. Служба\" остановлена.");
        const QString disabled
            = QStringLiteral("Служба \"Меридекс. Служба\" отключена; ее файл <unit> остается в пакете.");
        const QString enable = QStringLiteral("enable Meridex.service");
        const QString start = QStringLiteral("start Meridex.service");
        const QString isActive = QStringLiteral("--quiet is-active Meridex.service");
        const QString stop = QStringLiteral("stop Meridex.service");
        const QString disable = QStringLiteral("disable Meridex.service");
        // Must stay equal to the text packagedUnitThroughTheCommandLine() passes to fail(),
        // because the program is expected to repeat it in its own message.
        const QString noSystemd = QStringLiteral(
            "System has not been booted with systemd as init system (PID 1). Can't operate.");
        QTest::newRow("install") << QStringList { QStringLiteral("/INSTALL") } << false << QString() << true
                                 << 0 << QStringList { enabled, started } << QString()
                                 << QStringList { enable, start };
        QTest::newRow("install, silent")
            << QStringList { QStringLiteral("/INSTALL"), QStringLiteral("/SILENT") } << false << QString()
            << true << 0 << QStringList() << QString() << QStringList { enable, start };
        // Enabling has succeeded by the time starting fails, so its line is printed all the same
        // and the service stays enabled: no disable call follows.
        QTest::newRow("install without a running systemd")
            << QStringList { QStringLiteral("/INSTALL") } << false << QStringLiteral("start") << true << 1
            << QStringList { enabled }
            << QStringLiteral("Меридекс: Не удалось запустить службу \"Меридекс. Служба\" (systemctl start "
                              "Meridex.service): ")
                + noSystemd
            << QStringList { enable, start };
        // With no systemctl to be found, the command fails before doing anything, so both the
        // output and the calls stay empty.
        QTest::newRow("install without systemctl")
            << QStringList { QStringLiteral("/INSTALL") } << false << QString() << false << 1 << QStringList()
            << QStringLiteral(
                   "Меридекс: Не удалось включить службу \"Меридекс. Служба\": не найдена программа "
                   "systemctl, а службой пакета (<unit>) управляет systemd.")
            << QStringList();
        // The state is asked first and the service is stopped before it is disabled. The row after
        // this one shows that a stopped service gets no stop call.
        QTest::newRow("uninstall of a running service")
            << QStringList { QStringLiteral("/UNINSTALL") } << true << QString() << true << 0
            << QStringList { stopped, disabled } << QString() << QStringList { isActive, stop, disable };
        QTest::newRow("uninstall of a stopped service")
            << QStringList { QStringLiteral("-uninstall") } << false << QString() << true << 0
            << QStringList { disabled } << QString() << QStringList { isActive, disable };
        QTest::newRow("uninstall refused")
            << QStringList { QStringLiteral("/UNINSTALL"), QStringLiteral("/SILENT") } << false
            << QStringLiteral("disable") << true << 1 << QStringList()
            << QStringLiteral("Меридекс: Не удалось отключить службу \"Меридекс. Служба\" (systemctl disable "
                              "Meridex.service): Access denied")
            << QStringList { isActive, disable };
    }

    // With the package's unit for this program, INSTALL and UNINSTALL enable and start it, stop and
    // disable it, through systemctl; a unit of ours in the unit folder would shadow it.
    void packagedUnitThroughTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, active);
        QFETCH(QString, failing);
        QFETCH(bool, withSystemctl);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        QFETCH(QStringList, calls);
        TempProgramFolder folder;
        UnitFolder units(folder);
        FakeSystemctl systemctl;
        // The unit starts the very program under test, which is how the child process recognises
        // the package's unit as its own.
        const PackageUnit vendor(folder, MeridexProcess::program());
        systemctl.setActive(active);
        if (!failing.isEmpty())
            systemctl.fail(failing,
                failing == QStringLiteral("start") ? QStringLiteral(
                    "System has not been booted with systemd as init system (PID 1). Can't operate.")
                                                   : QStringLiteral("Access denied"));
        QStringList environment;
        // Replaces PATH for the child only, so that it finds neither the fake systemctl nor a real
        // one.
        if (!withSystemctl)
            environment << QStringLiteral("PATH=") + systemctl.emptyFolder();

        const MeridexProcess::Result result = MeridexProcess::run(arguments, environment);
        QCOMPARE(result.exitCode, exitCode);
        out.replaceInStrings(QStringLiteral("<unit>"), vendor.path);
        // Empty parts are dropped so that the final line break adds no entry and no output at all
        // gives an empty list.
        QCOMPARE(result.out.split(u'\n', Qt::SkipEmptyParts), out);
        if (err.isEmpty())
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        else
            QCOMPARE(result.err.trimmed(), err.replace(QStringLiteral("<unit>"), vendor.path));
        QCOMPARE(systemctl.calls(), calls);
        // A unit written here would win over the package's, so not even the folder may appear.
        QVERIFY2(!QFileInfo::exists(units.path), qPrintable(QDir(units.path).entryList().join(u' ')));
        QCOMPARE(readAll(vendor.path), vendor.text);
    }

    void account_data()
    {
        QTest::addColumn<QString>("serviceLines");
        QTest::addColumn<QString>("account");
        QTest::newRow("no user: the system account") << QString() << QStringLiteral("root");
        QTest::newRow("named") << QStringLiteral("User=nobody\n") << QStringLiteral("nobody");
        // A number is looked up as a user ID, so 0 gives the name root.
        QTest::newRow("numeric") << QStringLiteral("User=0\n") << QStringLiteral("root");
        // As in systemd, a later User line replaces an earlier one.
        QTest::newRow("last one wins") << QStringLiteral("User=a\nUser=nobody\n") << QStringLiteral("nobody");
    }

    void account()
    {
        QFETCH(QString, serviceLines);
        QFETCH(QString, account);
        TempProgramFolder folder;
        UnitFolder units(folder);
        const ServiceManager service(QStringLiteral("/usr/bin/meridex"));
        // The User line under [Unit] is a decoy that must be ignored. The row's lines are added at
        // the end of [Service], just before [Install].
        writeAll(service.unitPath(),
            QStringLiteral("[Unit]\nDescription=x\nUser=other\n\n[Service]\nExecStart=/x\n") + serviceLines
                + QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n"));
        QCOMPARE(service.account(), account);
        QCOMPARE(service.isServiceInstance(), account == ServiceManager::currentUser());
    }

    void serviceModeStartsHiddenAndStopsOnSigterm()
    {
        TempProgramFolder folder;
        UnitFolder units(folder);
        const ServiceManager service(MeridexProcess::program());
        service.install();
        QString text = readAll(service.unitPath());
        // A unit without a User line belongs to root. Naming the current user makes the account
        // match whoever runs the tests.
        text.replace(QStringLiteral("[Service]\n"),
            QStringLiteral("[Service]\nUser=") + ServiceManager::currentUser() + QLatin1Char('\n'));
        writeAll(service.unitPath(), text);

        // What systemd gives the processes of the unit.
        MeridexProcess started({}, { QStringLiteral("MERIDEX_SERVICE=Meridex") });
        // The line reports both the mode and the window state, so one comparison covers the two.
        QCOMPARE(started.waitForLine(QStringLiteral("ready")), QStringLiteral("ready service hidden"));
        // The settings file is absent while the program runs and present once it has ended, which
        // shows that the stop went through the normal shutdown with its save.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))));
        QCOMPARE(started.terminate(), 0);
        QVERIFY2(QFileInfo::exists(folder.file(QStringLiteral("Meridex.ini"))),
            qPrintable(started.standardError()));

        // The same user starting the program by hand gets the program.
        MeridexProcess byHand;
        // The unit still names this user and this program; only MERIDEX_SERVICE is gone, so the
        // variable is what makes the difference.
        QCOMPARE(byHand.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program shown"));
        QCOMPARE(byHand.terminate(), 0);
        // Hide affects the window alone and does not turn the program into the service.
        MeridexProcess hidden({ QStringLiteral("Hide") });
        QCOMPARE(hidden.waitForLine(QStringLiteral("ready")), QStringLiteral("ready program hidden"));
        QCOMPARE(hidden.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "TestService.moc"
