#pragma once

#include "jobs/JobThread.h"

#include <QDateTime>
#include <QVariant>

class JobStarter;

/// "Загрузка->Выгрузка" of one base: a load job, then an unload job (with unload-only-if-loaded
/// and one code, only when the load took effect), each waited for through the running lists.
class TAutoThread final : public JobThread
{
    Q_OBJECT

public:
    TAutoThread(JobHost& host, JobStarter& starter, qint32 baseId, bool onlyIfLoaded, qint32 entryId);

private:
    void run() override;
    void work();
    QVariant column(const QString& name) const;
    /// A date-time column; empty or no row: the zero date-time.
    QDateTime lastDone(const QString& name) const;
    QString text(const QString& name) const;

    JobStarter& m_starter;
    const qint32 m_baseId;
    const bool m_onlyIfLoaded;
    const qint32 m_entryId;
};
