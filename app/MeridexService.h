#pragma once

#include "app/CommandLine.h"

/// The service side of the program: INSTALL and UNINSTALL of the systemd unit, which say on standard
/// output what they did (SILENT keeps that to itself, never an error), and whether this start is the
/// service.
class MeridexService final
{
public:
    /// INSTALL or UNINSTALL is on the command line.
    static bool isServiceCommand(const CommandLine& commandLine);
    /// Runs INSTALL or UNINSTALL with no window and no instance of its own; returns the exit status.
    static int runCommand(const CommandLine& commandLine);
    /// IsServiceInstance: the unit "Meridex" exists, runs under this process's account, and started
    /// this process.
    static bool isServiceInstance();
};
