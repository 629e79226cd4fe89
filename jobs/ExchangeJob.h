#pragma once

#include "jobs/Direction.h"
#include "jobs/JobThread.h"
#include "jobs/OneSRunner.h"
#include "jobs/StepLog.h"
#include "store/BaseRecord.h"

#include <QStringList>

#include <optional>

class Failure;

/// What the load job and the unload job share: the opening and closing steps around their work,
/// the history lines, the preconditions and the batch run of 1C, the success tail.
///
/// The step functions of the transports receive the job and use its public part: they write lines
/// with log() and detail(), and call end() after their error line to end the job.
class ExchangeJob : public JobThread
{
    Q_OBJECT

public:
    qint32 baseId() const { return m_baseId; }
    qint32 entryId() const { return m_entryId; }
    Direction direction() const { return m_direction; }
    /// The base's settings row; valid while the job works.
    const BaseRecord& base() const { return *m_base; }
    /// The code list of the base: one entry (perhaps empty) in one-code mode.
    const QStringList& codes() const { return m_codes; }
    bool severalCodes() const { return m_codes.size() > 1; }

    /// One history line: the time, the base's name and the message.
    void log(const QString& message, bool isError = false, const QString& category = {});
    /// A line written only when "Вывод детальных сообщений" was on when the job was made.
    void detail(const QString& message, bool isError = false, const QString& category = {});
    /// The own text of a failure caught inside a step, as a line without category.
    void logFailure(const Failure& failure, bool isError);
    /// log() and detail() for a step that takes no job.
    StepLog stepLog();
    /// Ends the job's work; the closing steps still run. Call it after the step's error line.
    [[noreturn]] void end();

    void recordReceivedCode(const QString& code);
    bool takeReceivedCode(const QString& code);

protected:
    ExchangeJob(JobHost& host, Direction direction, qint32 baseId, qint32 entryId);

    /// The steps between the opening and the closing steps.
    virtual void work() = 0;

    /// Removes a stop file left in the base folder.
    void removeStopFile();
    /// The 1C executable and the base folder exist; ends the job otherwise.
    void checkPreconditions();
    /// The line of a missing base folder, then end().
    [[noreturn]] void endForMissingBase();
    /// The job's one runner of 1C, so that its Wine prefix is prepared once.
    const OneSRunner& runner();
    void ensureOneSTitle();
    /// Parameter file, run and judgement of 1C's log; ends the job on any failure.
    void runExchangeBatch(bool configurationFound);
    /// Sets LastDoRead or LastDoWrite to now.
    void markLastDone();
    void resetTryCounter();
    /// The success balloon and the sound alert.
    void notifySuccess();

    QString stopFilePath() const;

private:
    void run() final;
    void open();
    void close();
    /// Ends the job with a clear line when a password it needs could not be unprotected.
    void checkPasswords();
    void judgeLoad(int exitCode, const QString& logPath);
    void judgeUnload(int exitCode, const QString& logPath);
    /// LastResult and LastResultAt of the base: how this run ended, and when. LastResult keeps the
    /// last load's outcome in bit 1 and the last unload's in bit 2 (set: failed).
    void recordResult(bool passed);
    QString readOneSLog(const QString& logPath, bool* readable) const;

    const Direction m_direction;
    const qint32 m_baseId;
    const qint32 m_entryId;
    const bool m_detail;
    std::optional<BaseRecord> m_base;
    std::optional<OneSRunner> m_runner;
    QStringList m_codes;
    QString m_name;
    quint32 m_startTick = 0;
};
