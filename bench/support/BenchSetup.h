#pragma once

#include <QString>

#include <chrono>
#include <cstdio>
#include <exception>

/// What the pair-running benchmarks set up alike: their data files, their count of pairs and the
/// timing of one run of their own side.
class BenchSetup final
{
public:
    /// A file of size bytes of a fixed pseudo-random content (nothing a transfer could compress).
    static bool makeFile(const QString& path, qint64 size);
    /// The N of --benchmark_repetitions=N, or fallback.
    static int pairCount(int argc, char** argv, int fallback = 5);

    /// Seconds that work took, or -1 when it threw (its message on standard error).
    template<class Work> static double timed(Work work)
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            work();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            return -1;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};
