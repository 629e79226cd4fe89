// Does one kind of save over and over, printing "done <n>" after each, until it is killed: the kill
// tests stop it at random moments and look at what it left.
#include "platform/Failure.h"
#include "platform/ZipArchive.h"
#include "store/BaseSave.h"
#include "store/Database.h"
#include "store/DatabaseFile.h"
#include "store/SettingsFile.h"
#include "tests/kill/KillVariants.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void done(int n)
{
    std::printf("done %d\n", n);
    // Standard output is buffered when it goes to a pipe, so without this flush a SIGKILL would
    // lose counts already printed and finished saves would look as if they never happened.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "kill_driver save|settings|zip|compact <path> <count> [source]\n");
        return 2;
    }
    const QString kind = args.at(0);
    const QString path = args.at(1);
    // Text that is not a number gives 0, so no save runs and the driver still ends with 0.
    const int count = args.at(2).toInt();
    try {
        if (kind == QLatin1String("save")) {
            Database::setPath(path);
            for (int n = 1; n <= count; ++n) {
                BaseSave::update(1, KillVariants::baseParameters(n), KillVariants::scheduleRows(n));
                // Printed only once the save has returned. A kill between the two leaves the store
                // one ahead of the last count: "done 3" can go with variant 4.
                done(n);
            }
        } else if (kind == QLatin1String("settings")) {
            for (int n = 1; n <= count; ++n) {
                SettingsFile(path).write(KillVariants::settings(n));
                done(n);
            }
        } else if (kind == QLatin1String("zip")) {
            for (int n = 1; n <= count; ++n) {
                // value(3) gives an empty string when the source argument is left out, where at(3)
                // would assert.
                ZipArchive::addFileTo(path, args.value(3), KillVariants::entryName(n));
                done(n);
            }
        } else if (kind == QLatin1String("compact")) {
            for (int n = 1; n <= count; ++n) {
                DatabaseFile::compact(path);
                done(n);
            }
        } else {
            return 2;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.text().toLocal8Bit().constData());
        return 1;
    }
    Database::closeConnection();
    return 0;
}
