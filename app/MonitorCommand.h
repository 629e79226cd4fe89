#pragma once

#include "app/CommandLine.h"

/// /STATUS and /CHECK <hours> (nothing else with /CHECK): a start that answers on standard output and
/// ends. It never becomes the running instance and never takes its lock, so a monitoring system may ask
/// at any moment.
class MonitorCommand final
{
public:
    /// The arguments of argv (without the program name), before any application object exists.
    static QStringList arguments(int argc, char** argv);
    static bool applies(const CommandLine& commandLine);
    /// Runs the command with a core application of its own; returns the exit status.
    static int run(int argc, char** argv, const CommandLine& commandLine);

private:
    static int status();
    static int check(const CommandLine& commandLine);
};
