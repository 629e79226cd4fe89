/*
 * Writes benchmark files of a given size with repeatable contents, and takes a repetition count
 * from the command line.
 */
#include "bench/support/BenchSetup.h"

#include <QByteArray>
#include <QFile>

#include <cstring>

bool BenchSetup::makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // A fixed seed, carried on from block to block, gives the same bytes on every run.
    quint32 seed = 42;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (char& c : block) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        // The last block is cut to the remainder: 1.5 MiB goes out as 1 MiB, then 512 KiB.
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

int BenchSetup::pairCount(int argc, char** argv, int fallback)
{
    const char* const flag = "--benchmark_repetitions=";
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // The first match wins; zero, negative or unparsable values become 1, not the fallback.
        if (argument.startsWith(flag))
            return qMax(1, argument.mid(int(std::strlen(flag))).toInt());
    }
    return fallback;
}
