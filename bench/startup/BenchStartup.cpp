// Start-up of the program to its shown main window: settings databases with 1,000 and 10,000 bases
// against the same start with no bases (the baseline), each in a program folder of its own, and a
// bare window of the same toolkit as the floor. The starts run in turn, one of each per round, and
// the table at the end gives the medians and their ratios to the empty database.
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// MERIDEX_BIN_DIR in the environment overrides the folder compiled in, so another build can be
// timed without rebuilding the benchmark.
QString program()
{
    const QString dir = qEnvironmentVariable("MERIDEX_BIN_DIR", QStringLiteral(MERIDEX_DEFAULT_BIN_DIR));
    return dir + QStringLiteral("/meridex");
}

// The temporary folder goes when its World is destroyed, so a World has to outlive the starts that
// use its environment.
struct World
{
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    explicit World(int bases)
    {
        QDir dir(root.path());
        for (const char* sub : { "prog", "run", "config", "units" })
            dir.mkpath(QString::fromLatin1(sub));
        // The XDG rules want a runtime folder that only its owner can enter.
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("MERIDEX_HOME"), dir.filePath(QStringLiteral("prog")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("MERIDEX_UNIT_DIR"), dir.filePath(QStringLiteral("units")));
        environment.insert(QStringLiteral("MERIDEX_TRACE_REQUESTS"), QStringLiteral("1"));
        // Qt's offscreen platform needs no display server, so the starts also run on a machine
        // without one.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        const QString path = dir.filePath(QStringLiteral("prog/bases.mdb"));
        // The database is filled by this process, not by the program, so the variable is set here
        // too. The next World overwrites it; the started programs take theirs from environment.
        qputenv("MERIDEX_HOME", QFile::encodeName(dir.filePath(QStringLiteral("prog"))));
        Database::setPath(path);
        SettingsDatabase::open(path);
        // One transaction holds all the inserts, so 10,000 rows are committed once and not row by
        // row.
        Database::connection().transaction();
        const QDateTime moment(QDate(2024, 1, 1), QTime(12, 0));
        for (int i = 0; i < bases; ++i) {
            // For i = 7 the row is "База 0007" at /bases/base7, read at 12:00:07 and written at
            // 12:00:14. Four digits are enough for the largest index here, 9999.
            Database::run(
                QStringLiteral("INSERT INTO `bases` (`Name`, `OneSPath`, `LastDoRead`, `LastDoWrite`) "
                               "VALUES (:n, :p, :r, :w)"),
                { { QStringLiteral("n"), QStringLiteral("База %1").arg(i, 4, 10, QLatin1Char('0')) },
                    { QStringLiteral("p"), QStringLiteral("/bases/base%1").arg(i) },
                    { QStringLiteral("r"), DbValue::dateTime(moment.addSecs(i)) },
                    { QStringLiteral("w"), DbValue::dateTime(moment.addSecs(2 * i)) } });
        }
        Database::connection().commit();
        // The connection is closed before the next World points Database at its own file.
        Database::closeConnection();
    }
};

// Starts the program, waits for its window to be up, and stops it again outside the timing.
// Returns the seconds to the shown window, or a negative number when it did not come up.
double startOnce(const QString& executable, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // The clock starts before the process does, so creating the process is part of the figure.
    const auto start = std::chrono::steady_clock::now();
    process.start(executable, {});
    QByteArray out;
    QDeadlineTimer deadline(30000);
    // The output is collected in out, so a marker that arrives in two pieces is still found. The
    // 100 ms is only an upper limit for one wait; new output ends it sooner.
    while (!out.contains("ready ") && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid_t(process.processId()), SIGTERM);
    // SIGTERM gets ten seconds to work before the process is killed; the last wait then collects
    // it before the next start begins.
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    // The loop ends at any "ready ", but only the full words count as a shown window. The bare
    // window is timed here as well and has to print the same words.
    return out.contains("ready program shown") ? seconds : -1;
}

// Takes its values by copy because it sorts them. For 4, 1, 3, 2 it returns 2.5, the mean of the
// middle two; for no values it returns 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // 24 is the length of the switch up to and including "=". Text that is no number reads as
        // 0 and is raised to 1.
        if (argument.startsWith("--benchmark_repetitions="))
            rounds = qMax(1, argument.mid(24).toInt());
    }
    const std::vector<int> sizes { 0, 1000, 10000 };
    // World holds a QTemporaryDir, which cannot be copied, so the map keeps pointers and owns the
    // worlds until main() ends.
    std::map<int, std::unique_ptr<World>> worlds;
    for (const int bases : sizes)
        worlds[bases] = std::make_unique<World>(bases);
    // The bare window gets the environment of the empty database, so the floor and the baseline
    // differ in the program alone.
    QProcessEnvironment bare = worlds[0]->environment;
    std::map<int, std::vector<double>> seconds;
    std::vector<double> bareSeconds;
    for (int round = 0; round < rounds; ++round) {
        bareSeconds.push_back(startOnce(QStringLiteral(BARE_WINDOW_PROGRAM), bare));
        for (const int bases : sizes)
            seconds[bases].push_back(startOnce(program(), worlds[bases]->environment));
    }
    // Works on a copy and drops the failed starts, which are negative; the "starts" column shows
    // how many were left.
    const auto valid = [](std::vector<double> values) {
        values.erase(
            std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
        return values;
    };
    const double empty = median(valid(seconds[0]));
    std::printf("\n%-28s %8s %12s %16s\n", "start to shown window", "starts", "median ms", "ratio to empty");
    std::printf("%-28s %8zu %12.1f %16.2f\n", "bare window", valid(bareSeconds).size(),
        median(valid(bareSeconds)) * 1000, empty > 0 ? median(valid(bareSeconds)) / empty : 0);
    // The row for 0 bases is compared with itself and shows 1.00. With a baseline of 0.4 s, a
    // median of 0.5 s prints as 500.0 ms and 1.25; without a valid baseline the ratio is 0.
    for (const int bases : sizes) {
        const std::vector<double> ok = valid(seconds[bases]);
        std::printf("%-28s %8zu %12.1f %16.2f\n", qPrintable(QStringLiteral("%1 bases").arg(bases)),
            ok.size(), median(ok) * 1000, empty > 0 ? median(ok) / empty : 0);
    }
    return 0;
}
