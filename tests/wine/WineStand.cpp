#include "WineStand.h"

#include "jobs/OneSBatch.h"
#include "jobs/OneSRunner.h"
#include "platform/Failure.h"
#include "platform/WinePrefix.h"
#include "platform/WineRunner.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

WineStand::WineStand()
{
    // As in a service: no display of a session, so the private one is used.
    qunsetenv("DISPLAY");
    WineRunner::setLauncherFolder(qEnvironmentVariable("MERIDEX_BIN_DIR"));
}

WineStand::~WineStand()
{
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix());
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("wineserver"), { QStringLiteral("-k") });
    server.waitForFinished(30000);
}

bool WineStand::build()
{
    const QString bin = prefix() + QStringLiteral("/drive_c/Program Files/1Cv77/BIN");
    if (!QDir().mkpath(bin) || !QFile::copy(qEnvironmentVariable("MERIDEX_WIN_SIM"), program()))
        return false;
    // The first run makes Wine build the prefix around the program, which takes longer than the
    // run's time limit: one minute, ten seconds at this speed (a loaded machine once took more than
    // five for the run itself). The build has a limit of its own, 200 s at this speed; a machine too
    // loaded to build the prefix within it builds it at the normal speed and runs again, and only
    // then is the first claim not shown.
    const TempProgramFolder scratch;
    QElapsedTimer timer;
    timer.start();
    QString failure;
    if (!firstRun(&failure)) {
        if (!failure.startsWith(QStringLiteral("Wine не подготовил префикс")))
            return false;
        qWarning("the prefix was not built at the test clock's speed; building it at the normal speed");
        try {
            const OneSRunner runner(options());
            runner.wine().prepare();
        } catch (const Failure& again) {
            qWarning("%s", qPrintable(again.text()));
            return false;
        }
        if (!firstRun(&failure))
            return false;
    }
    m_buildMs = timer.elapsed();
    return true;
}

bool WineStand::firstRun(QString* failure) const
{
    const TestClock clock(QDateTime::currentDateTime(), 6);
    const OneSRunner runner(options());
    try {
        const QString prm = OneSBatch::writeExchangePrm(QStringLiteral("A01"), true, Direction::Unload, false,
            [&runner](const QString& path) { return runner.pathFor1C(path); });
        const int exitCode = runner.runBatch(
            folder(QStringLiteral("первый запуск")), QStringLiteral("Администратор"), QString(), prm, 1);
        if (exitCode != 0) {
            qWarning("the first run in the new prefix ended with %d", exitCode);
            return false;
        }
    } catch (const Failure& thrown) {
        *failure = thrown.text();
        qWarning("%s", qPrintable(thrown.text()));
        return false;
    }
    return true;
}

QString WineStand::onZ(const QString& path)
{
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString WineStand::program() const
{
    return prefix() + QStringLiteral("/drive_c/Program Files/1Cv77/BIN/1cv7s.exe");
}

MainOptions WineStand::options() const
{
    MainOptions options;
    options.pathTo1C = program();
    options.showInTray = false;
    options.soundAlert = false;
    return options;
}

QString WineStand::folder(const QString& relative) const
{
    const QString path = m_root.filePath(relative);
    QDir().mkpath(path);
    return path;
}

QList<int> WineStand::processesOf(const QString& prefix)
{
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    QList<int> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const int pid = entry.toInt();
        if (pid <= 0)
            continue;
        const QList<QByteArray> variables = read(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
        if (variables.contains(wanted))
            found.append(pid);
    }
    return found;
}

QByteArray WineStand::read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
