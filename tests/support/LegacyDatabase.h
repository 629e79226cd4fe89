#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

/// Settings databases the way earlier versions of the program left them, for upgrade tests. Each call
/// works on a private connection that is closed before it returns, so Database's connections are not
/// disturbed. Every function throws Failure with the engine's text on an error.
class LegacyDatabase final
{
public:
    struct Options
    {
        /// `bases` still holds RecFTPLocal and SendFTPLocal (only while step 2 has not run).
        bool ftpLocal = false;
        /// Rows that were there before the upgrades ran, so they received the fills.
        int bases = 0;
        int entriesPerBase = 0; ///< schedule entries per base, from step 3 on
        int groupActions = 0; ///< each with one item per base, from step 6 on
        int snapshotsPerBase = 0; ///< rows of file_shot and file_shot2 each, from step 10 on
        /// The journal in WAL mode, as the program leaves the file; rollback mode otherwise.
        bool wal = false;
    };

    /// Writes `path` as a version that stopped after `lastStep` of the upgrade left it: 1 is the shipped
    /// file (`bases` with its original columns only), kCurrentStep the current layout. Steps add their
    /// columns with their fills; step 9 changes nothing in SQLite. `BaseCode` is declared TEXT(3), as step 2
    /// wrote it. Base names are "База 1", "База 2", ...; `OneSPath` is "/bases/N".
    static void create(const QString& path, int lastStep, const Options& options);
    /// The last step of the upgrade: create() with it writes the current layout.
    static constexpr int kCurrentStep = 13;
    static void create(const QString& path, int lastStep) { create(path, lastStep, Options()); }

    /// Runs one statement (foreign keys on).
    static void exec(const QString& path, const QString& sql, const QVariantMap& parameters = {});
    /// The first column of the first row, or an invalid QVariant when there is no row.
    static QVariant value(const QString& path, const QString& sql, const QVariantMap& parameters = {});
};
