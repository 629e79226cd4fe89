#pragma once

#include "jobs/FileMask.h"
#include "jobs/InjFileEntry.h"
#include "jobs/StepLog.h"
#include "platform/ZipEntryInfo.h"

#include <QList>
#include <QString>

/// The load's side of the embedded files: the "Inj/..." entries of an incoming archive extracted into
/// a folder and recorded in file_shot2, and the peer's "InjFileList.txt" stored in file_shot.
class ZipArchive;

class FileExtractor final
{
public:
    FileExtractor(qint32 baseId, StepLog log);

    /// An entry whose path is absolute or has a ".." part, or that would pass through a symbolic link
    /// or a file below the folder, is left out with a line; the others are extracted. Throws Failure
    /// when the archive cannot be read or an entry cannot be written.
    void extractEmbeddedFiles(
        const QString& archive, const QString& recPath, const QString& exclusions) const;
    /// Throws Failure when the archive cannot be read or a line of the list cannot be.
    void readInjFileList(const QString& archive) const;

private:
    void extractEntries(const ZipArchive& zip, const QList<ZipEntryInfo>& entries, const QString& recPath,
        const QString& root, const QList<FileMask>& masks, QList<InjFileEntry>& extracted) const;
    /// The folder for relative (with "/") below root, made as needed; empty when a part of the way is a
    /// symbolic link or not a folder.
    static QString safeFolder(const QString& root, const QString& relative);

    qint32 m_baseId;
    StepLog m_log;
};
