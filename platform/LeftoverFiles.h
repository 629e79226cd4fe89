#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

/// Temporary files that a killed or powered-off process leaves behind. Only names of the forms this
/// program makes (or made in earlier versions) are touched, only files of this user, and only those
/// last changed before `before`, so a file another process is writing right now stays.
class LeftoverFiles final
{
public:
    /// In the program folder: the compaction's copy "mdb….tmp" of earlier versions with SQLite's journal
    /// files beside it (also the Windows program's "MDB1A2B.TMP"), the temporary files of the settings
    /// file and the registry store, and the probe of a writable folder. The database's own journal files
    /// are never touched. Returns the names removed.
    static QStringList removeFromProgramFolder(const QString& folder, const QDateTime& before);
    /// Beside an archive: the temporary file of an update that never finished ("<archive>.x1y2z3" of
    /// earlier versions, ".<archive>.<random>.part" now).
    static QStringList removeBesideArchive(const QString& archivePath, const QDateTime& before);
};
