#pragma once

#include <QString>

/// The folder of the executable, where the settings, scratch files, logs and help live.
/// MERIDEX_HOME overrides it (tests, installed copies).
class ProgramFolder final
{
public:
    /// Absolute path without a trailing separator.
    static QString path();
    /// path() + "/" + relative.
    static QString file(const QString& relative);
};
