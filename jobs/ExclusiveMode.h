#pragma once

#include "jobs/StepLog.h"

#include <QString>
#include <QStringList>

/// The preparation of an exclusive load: when the incoming archive carries a configuration (an entry
/// "*.md") and users are in the base, they are asked to leave through the stop file, given a pause,
/// and then evicted by force when that is set.
class ExclusiveMode final
{
public:
    struct Settings
    {
        QString baseFolder;
        /// RecMono: look for a configuration at all.
        bool recMono = false;
        /// RecHardFreeUsers: evict whoever is still in after the pause.
        bool recHardFreeUsers = false;
        /// ExclusiveWait, in seconds.
        int waitSeconds = 120;
        QString sqlStopCommand;
        QString sqlStartCommand;
    };

    enum class Result
    {
        /// 1C loads in shared mode.
        Shared,
        /// A configuration was found: 1C loads with "SharedMode=0".
        Exclusive,
        /// The program is closing: the pause was cut short and nobody was evicted.
        Interrupted,
    };

    ExclusiveMode(Settings settings, StepLog log);

    /// Throws Failure when the archive cannot be read or the stop file cannot be made.
    Result findMdFile(const QString& archivePath) const;
    void evictUsers() const;

    /// A program and its arguments separated by blanks (no quoting, no shell).
    static QStringList splitCommand(const QString& command);
    static QString pauseLine(int seconds);

private:
    QString file(const QString& relative) const;
    /// The pause in steps, so a closing program is not held up; false when it was cut short.
    bool pause() const;
    void runCommand(const QString& command) const;

    Settings m_settings;
    StepLog m_log;
};
