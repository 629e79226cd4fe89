// A compressed soak of a program left running: the main window with its scheduler and jobs, a central
// base and its peripherals exchanging through a folder with the 1C stand-in at every tick, under a
// test clock that runs `speed` times faster than real time (a clock day in 86400/speed seconds). Every
// clock hour it samples what could grow with the uptime: the resident memory, the open descriptors and
// the threads of the process, the files in TempFiles and the rows of the history box. It prints the
// samples and, per clock day, the medians; the last day against the second (the first one fills
// TempFiles and the history) is the ratio that must stay near 1.
//
//     bench_soak [--bases=20] [--speed=2880] [--days=8] [--history=5000]
//
// --bases counts the peripherals; the central base comes on top.
//
// The scheduler's timer is set to 250 ms of real time, so the ticks come about as often as the
// clock's speed would have them come if the timer followed the clock.
#include "platform/CodePage.h"
#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/FolderExchangeStand.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryLines.h"
#include "ui/main/TMainForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

struct Options
{
    int bases = 20;
    double speed = 2880;
    int days = 8;
    int history = 5000;
};

Options parse(const QStringList& arguments)
{
    Options options;
    for (const QString& argument : arguments) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(QLatin1String("--bases=")))
            options.bases = std::max(1, value.toInt());
        else if (argument.startsWith(QLatin1String("--speed=")))
            options.speed = std::max(1.0, value.toDouble());
        else if (argument.startsWith(QLatin1String("--days=")))
            options.days = std::max(2, value.toInt());
        else if (argument.startsWith(QLatin1String("--history=")))
            options.history = std::max(1, value.toInt());
    }
    return options;
}

struct Sample
{
    int hour = 0;
    qint64 runs = 0;
    int jobs = 0;
    double rssMiB = 0;
    double heapMiB = 0;
    int descriptors = 0;
    int threads = 0;
    int scratchFiles = 0;
    qint64 historyRows = 0;
};

// A line "Key:   value kB" of /proc/self/status.
qint64 statusValue(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(QByteArray(key + ":")))
            return line.mid(key.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

Sample sample(int hour, qint64 runs, int jobs, qint64 historyRows, const QString& scratch)
{
    QFile file(QStringLiteral("/proc/self/status"));
    file.open(QIODevice::ReadOnly);
    const QByteArray status = file.readAll();
    Sample s;
    s.hour = hour;
    s.runs = runs;
    s.jobs = jobs;
    s.rssMiB = double(statusValue(status, "VmRSS")) / 1024.0;
    // What the program holds allocated, apart from what the allocator keeps for reuse.
    const struct mallinfo2 heap = mallinfo2();
    s.heapMiB = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    s.threads = int(statusValue(status, "Threads"));
    s.descriptors = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    s.scratchFiles = int(QDir(scratch).entryList(QDir::Files).size());
    s.historyRows = historyRows;
    return s;
}

template<typename Value> double median(std::vector<Value> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? double(values[middle])
                             : (double(values[middle - 1]) + double(values[middle])) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MERIDEX_BIN_DIR"))
        qputenv("MERIDEX_BIN_DIR",
            QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    const Options options = parse(app.arguments().mid(1));
    TempProgramFolder folder;
    MessageAnswerer answerer;
    if (!SettingsDatabase::open(Database::defaultPath())) {
        std::fprintf(stderr, "the settings database was not opened\n");
        return 1;
    }
    const FolderExchangeStand stand(folder.path(), options.bases);
    // The machine's own speed sets how long a run takes, not the clock's.
    Database::run(QStringLiteral("UPDATE `bases` SET `OneSTimeout` = 0"));
    Database::closeConnection();
    QFile ini(folder.file(QStringLiteral("Meridex.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Main]\r\nPathTo1C=" + CodePage::encode(OneCBase::program())
        + "\r\nShowInTray=0\r\nSoundAlert=0\r\nHistoryMaxLines=" + QByteArray::number(options.history)
        + "\r\n");
    ini.close();

    TestClock clock(QDateTime(QDate(2026, 1, 5), QTime(0, 0)), options.speed);
    const QDateTime start = clock.now();
    TMainForm form;
    form.LoadSettings();
    form.AutoTimer->setInterval(250);
    qint64 runs = 0;
    QObject::connect(&form.history().lines(), &HistoryLines::rowsAppended, &form,
        [&form, &runs](qsizetype first, qsizetype count) {
            for (qsizetype i = first; i < first + count; ++i) {
                if (form.history().lines().row(i).text.contains(QStringLiteral("] - Выход с процесса")))
                    ++runs;
            }
        });

    const QString scratch = folder.file(QStringLiteral("TempFiles"));
    std::vector<Sample> samples;
    std::printf("%5s %8s %5s %8s %9s %5s %7s %9s %8s\n", "hour", "runs", "jobs", "RSS MiB", "heap MiB", "fds",
        "threads", "TempFiles", "history");
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        // The test clock notes every pause for the tests; a soak asks it for none.
        clock.takePauses();
        const int hour = int(start.msecsTo(clock.now()) / 3600000);
        if (!samples.empty() && samples.back().hour >= hour)
            return;
        const Sample s = sample(
            hour, runs, form.host().starter().runningJobs(), form.history().lines().rowCount(), scratch);
        samples.push_back(s);
        std::printf("%5d %8lld %5d %8.1f %9.1f %5d %7d %9d %8lld\n", s.hour, static_cast<long long>(s.runs),
            s.jobs, s.rssMiB, s.heapMiB, s.descriptors, s.threads, s.scratchFiles,
            static_cast<long long>(s.historyRows));
        std::fflush(stdout);
        if (hour >= options.days * 24)
            app.quit();
    });
    sampler.start();
    app.exec();
    form.AutoTimer->stop();

    // Descriptors and threads follow the jobs running at the moment: their floor is the day's fewest.
    // TempFiles follows the runs of the last 24 hours: two files a run at most.
    std::printf("\n%4s %8s %8s %9s %8s %12s %9s %9s %8s   (medians of the day's hourly samples)\n", "day",
        "runs", "RSS MiB", "heap MiB", "fds min", "threads min", "TempFiles", "per run", "history");
    std::vector<std::array<double, 7>> days;
    for (int day = 0; day < options.days; ++day) {
        std::vector<double> rss, heap, perRun;
        std::vector<int> files;
        std::vector<qint64> rows;
        int fds = INT_MAX, threads = INT_MAX;
        qint64 first = -1, last = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            if (s.hour / 24 != day)
                continue;
            rss.push_back(s.rssMiB);
            heap.push_back(s.heapMiB);
            fds = std::min(fds, s.descriptors);
            threads = std::min(threads, s.threads);
            files.push_back(s.scratchFiles);
            if (i >= 24 && s.runs > samples[i - 24].runs)
                perRun.push_back(double(s.scratchFiles) / double(s.runs - samples[i - 24].runs));
            rows.push_back(s.historyRows);
            if (first < 0)
                first = s.runs;
            last = s.runs;
        }
        days.push_back({ median(rss), median(heap), double(fds), double(threads), median(files),
            median(perRun), median(rows) });
        const auto& d = days.back();
        std::printf("%4d %8lld %8.1f %9.1f %8.0f %12.0f %9.0f %9.2f %8.0f\n", day + 1,
            static_cast<long long>(last - first), d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
    }
    const auto& second = days.at(1);
    const auto& final = days.back();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "\nlast day / second day: RSS %.2f, heap %.2f, descriptors %.2f, threads %.2f, TempFiles per run "
        "%.2f, history %.2f; %lld runs in %.1f clock days\n",
        ratio(final[0], second[0]), ratio(final[1], second[1]), ratio(final[2], second[2]),
        ratio(final[3], second[3]), ratio(final[5], second[5]), ratio(final[6], second[6]),
        static_cast<long long>(runs), double(start.msecsTo(clock.now())) / 86400000.0);
    return 0;
}
