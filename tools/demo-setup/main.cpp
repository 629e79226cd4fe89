/*
 * Turns three command-line arguments into a finished demo: it checks them, creates the bases at
 * the current clock time and pairs the returned ids with the bases for printing. Only the base
 * lines go to standard output; the usage text and failures go to standard error with exit codes 64
 * and 1.
 */
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "tools/demo-setup/DemoStand.h"

#include <QCoreApplication>

#include <cstdio>

// meridex-demo-setup <demo folder> <onec-sim> <minutes>: lays out the demo; prints what scripts/demo.sh
// needs to watch it, one "id<TAB>name<TAB>code<TAB>folder" line per base, the central base first.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const int minutes = arguments.value(3).toInt(&ok);
    // The program name counts as an argument, hence 4. With fewer, value(3) is an empty string,
    // which leaves ok false.
    if (arguments.size() != 4 || !ok || minutes < 1) {
        std::fprintf(stderr, "%s\n",
            QStringLiteral(
                "Использование: meridex-demo-setup <папка демонстрации> <путь к onec-sim> <минуты>")
                .toUtf8()
                .constData());
        return 64;
    }
    const DemoStand stand(arguments.at(1), arguments.at(2), minutes);
    QList<qint32> ids;
    try {
        ids = stand.create(Clock::instance().now());
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.text().toUtf8().constData());
        return 1;
    }
    QList<DemoStand::Base> bases { stand.central() };
    bases += stand.branches();
    // create() returns the central id first, so the bases are listed in that order too.
    for (qsizetype i = 0; i < bases.size() && i < ids.size(); ++i) {
        const DemoStand::Base& base = bases.at(i);
        std::printf("%s\n",
            (QString::number(ids.at(i)) + u'\t' + base.name + u'\t' + base.code + u'\t' + base.folder)
                .toUtf8()
                .constData());
    }
    return 0;
}
