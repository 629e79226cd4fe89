#pragma once

#include "app/CommandLine.h"

/// --help, -h, /? and /HELP print the usage, --version the version: a start that answers on standard
/// output and ends, before any window system and without looking for the running instance.
class HelpCommand final
{
public:
    static bool applies(const CommandLine& commandLine);
    /// Returns the exit status.
    static int run(const CommandLine& commandLine);

    /// The usage in Russian, naming the program folder.
    static QString usage(const QString& programFolder);
    static QString version();
};
