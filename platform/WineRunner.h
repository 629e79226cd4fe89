#pragma once

#include "platform/WinePrefix.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// Runs Windows programs through Wine in one prefix, with what they need there: the Russian code
/// page, a display (see PrivateDisplay) and none of Wine's diagnostics.
class WineRunner final
{
public:
    /// The launcher's exit code when it could not start the program; the program's own codes are
    /// passed on as 0 to 254, never 0 for a failure.
    static constexpr int kLauncherFailed = 255;
    /// Time limit of prepare() and of one run of a Wine tool, in minutes.
    static constexpr int kPrepareMinutes = 20;
    static constexpr int kToolMinutes = 5;

    WineRunner(const WinePrefix& prefix, const QString& wineCommand);

    const WinePrefix& prefix() const { return m_prefix; }

    /// Lets Wine build the prefix, or bring it up to date after an upgrade of Wine, which takes tens
    /// of seconds, under a limit of its own, so that a program's own time limit is not spent on it.
    /// Quick when the prefix is ready; done once per runner. Throws Failure.
    void prepare() const;
    /// Starts the Windows command line exactly as written (first the quoted program, then its
    /// switches) and waits for it; at the time limit the program ends with everything it started.
    /// The line reaches the launcher on its standard input, so nothing of it shows on a Unix
    /// command line. Returns the exit code as ProcessRunner does. Throws Failure when Wine or the
    /// launcher cannot start it.
    int runCommandLine(const QString& commandLine, int limitMinutes) const;
    /// Runs one of Wine's own programs ("reg", ...) with arguments; returns its exit code as
    /// ProcessRunner does. Throws Failure when the environment cannot be set up.
    int runTool(const QStringList& arguments) const;

    /// The launcher, beside the executable or in <prefix>/lib/meridex; empty when neither has it.
    static QString launcherPath();
    /// Looks for the launcher in folder first (tests, whose executables live elsewhere).
    static void setLauncherFolder(const QString& folder);

private:
    QProcessEnvironment environment(bool forTools) const;
    QString wineFailure(int exitCode) const;
    /// What Wine notes in the prefix when it has built or updated it.
    QByteArray updateStamp() const;
    QString wineServer() const;

    WinePrefix m_prefix;
    QString m_wineCommand;
    mutable bool m_prepared = false;
};
