#pragma once

#include "platform/WineRunner.h"
#include "store/AppSettings.h"

#include <QString>

#include <optional>

/// Runs 1C in batch mode, the one way every job does: the program of "Путь к 1С" natively (onec-sim,
/// or a wrapper of the user's own), or, when its name ends in ".exe", the Windows 1C through Wine in
/// its prefix, with every path in that prefix's Windows form.
class OneSRunner final
{
public:
    explicit OneSRunner(const MainOptions& options);

    /// The program is a Windows one, to be run through Wine.
    static bool isWindowsProgram(const QString& pathTo1C);
    bool underWine() const { return m_wine.has_value(); }
    /// Valid under Wine only.
    const WineRunner& wine() const { return *m_wine; }

    /// A local path as 1C sees it, for its command line and its parameter files (Output=,
    /// UnloadToFile=): the path itself natively, the prefix's Windows path under Wine. Throws Failure
    /// when 1C cannot see the path.
    QString pathFor1C(const QString& localPath) const;

    /// Starts 1C with CONFIG /D<base> /N<user> /P<password> /@<parameter file> and waits for it; the
    /// exit code is ProcessRunner::runAndWait's (-1 not started, 1 time limit, 259 shutdown). Under
    /// Wine, a prefix that Wine must build first does not use up the time limit. Throws Failure when
    /// 1C cannot be started under Wine for a reason its text gives; the caller then goes on as with
    /// -1. The password reaches 1C alone, never a line, a file or a Unix command line.
    int runBatch(const QString& basePath, const QString& user, const QString& password,
        const QString& parameterFile, int limitMinutes) const;
    /// The Windows command line of runBatch under Wine, exactly as 1C reads it. Throws Failure.
    QString windowsCommandLine(const QString& basePath, const QString& user, const QString& password,
        const QString& parameterFile) const;

private:
    QString m_program;
    std::optional<WineRunner> m_wine;
};
