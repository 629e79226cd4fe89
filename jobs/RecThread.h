#pragma once

#include "jobs/ExchangeJob.h"
#include "platform/Pop3Client.h"

#include <QDateTime>

/// "Загрузка" of one base: fetch the incoming archive, check its age, make 1C read it.
class TRecThread final : public ExchangeJob
{
    Q_OBJECT

public:
    TRecThread(JobHost& host, qint32 baseId, qint32 entryId);

    /// The local path of the incoming archive: set by the fetch step, empty until then.
    const QString& archivePath() const { return m_archivePath; }
    void setArchivePath(const QString& path) { m_archivePath = path; }
    /// RecDir without one trailing separator: where a one-code base puts its incoming archive.
    QString receiveFolder() const;
    /// Where a several-code base keeps the incoming archive of a code: PC/<code>1.zip in its folder.
    QString codeArchive(const QString& code) const;
    /// The name a one-code load looks for in the receive folder when the fetch named no file:
    /// BaseCode + "1.zip", or RecHeader when the code is empty.
    QString expectedArchiveName() const;
    /// The letters whose archives this load took, to delete once 1C has loaded them (RecDelFile).
    QList<Pop3Client::LetterId>& lettersToDelete() { return m_lettersToDelete; }

private:
    void work() override;
    void fetch();
    /// Creates RecDir with its parents when it is missing; a failure is reported and the fetch goes on.
    /// Ends the job when that would make the base folder or a folder above it.
    void makeReceiveFolder();
    void checkAge();
    /// Extracts the embedded files and stores the peer's file list, from each incoming archive.
    void extractEmbeddedFiles();
    /// Looks for a configuration file in the archive and prepares an exclusive load; true when 1C must
    /// load with exclusive access.
    bool prepareExclusiveMode();

    QString m_archivePath;
    QDateTime m_archiveDate;
    QList<Pop3Client::LetterId> m_lettersToDelete;
};
