#pragma once

#include "tools/onec-sim/SimRecord.h"

#include <QString>

/// The data of a base: "onec-sim-records.txt" in the base folder, one record per line, saved atomically.
class RecordStore final
{
public:
    static QString fileName() { return QStringLiteral("onec-sim-records.txt"); }

    /// A missing file is an empty store. Throws Failure when the file exists but cannot be read.
    static SimRecords read(const QString& baseFolder);
    /// Throws Failure when the file cannot be written; the old file then stays.
    static void write(const QString& baseFolder, const SimRecords& records);
};
