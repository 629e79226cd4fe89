#pragma once

#include <QDateTime>
#include <QString>

class JobHost;

/// One pass of the scheduler: finds the due schedule entries of the bases with "Автоматически" on and
/// starts their jobs through the host. It keeps no state: everything comes from the settings database
/// and the clock, so a restart loses nothing. Runs on the main thread.
class ScheduleTick final
{
public:
    explicit ScheduleTick(JobHost& host);

    /// Throws Failure on the first row that cannot be evaluated; the rows after it and the later steps
    /// are skipped until the next tick.
    void run();

    /// Counts the due run of an entry as done without a job: the base's last-done column gets now and
    /// the entry's attempts start again from 0.
    static void markScheduleDone(qint32 baseId, qint32 entryId, const QString& column, const QDateTime& now);

    /// The query of the exchange entries, with the parameters :AutoExchange (1) and :Day (Monday 0).
    static QString exchangeQuery();

private:
    void exchangeEntries(const QDateTime& now);
    void groupActions(const QDateTime& now);
    void automaticArchive(const QDateTime& now);

    JobHost& m_host;
};
