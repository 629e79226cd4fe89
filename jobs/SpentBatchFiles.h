#pragma once

#include <QStringList>

/// The parameter files and 1C logs in TempFiles of jobs that have ended. Each job's pair goes a day
/// after its end, so a program left running for months keeps only the last day's, and the files of a
/// running job are never among them.
class SpentBatchFiles final
{
public:
    /// How long a job's files stay after its end, in milliseconds.
    static constexpr quint32 kKeptMs = 24 * 3600 * 1000;

    /// A job that ran 1C with these parameter files has ended now; removes what is due meanwhile.
    static void add(const QStringList& parameterFiles);
    /// Removes the files of the jobs that ended kKeptMs ago or earlier.
    static void removeExpired();
};
