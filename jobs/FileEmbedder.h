#pragma once

#include "jobs/StepLog.h"

#include <QString>

/// The unload's side of the embedded files: the files of a folder added to the outgoing archive as
/// "Inj/..." entries, and the list of files this side has extracted ("InjFileList.txt") for the peer.
class FileEmbedder final
{
public:
    FileEmbedder(qint32 baseId, StepLog log);

    /// sendType 0 every file, 1 only files the peer has not reported, 2 (and above) also files whose
    /// size or time differ from the peer's report. Throws Failure when the archive cannot be changed.
    void embedFiles(const QString& archive, const QString& sendPath, const QString& mask, int sendType,
        const QString& exclusions) const;
    /// Adds "InjFileList.txt" with the rows of file_shot2; throws Failure when the archive cannot be
    /// changed.
    void writeInjFileList(const QString& archive) const;

private:
    qint32 m_baseId;
    StepLog m_log;
};
