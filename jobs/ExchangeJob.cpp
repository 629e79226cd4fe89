/*
 * Runs one exchange of one base, load or unload, around the work() that a subclass supplies. The
 * run registers the base, reads its settings row, checks the passwords it will need, does the
 * work, then records the result and takes the base off the running list. A step that cannot go on
 * writes its error line and calls end(), whose exception unwinds to run(), so the closing steps
 * still follow. The batch run of 1C is judged from both its exit code and markers in its log. The
 * settings row exists only between the opening and the closing steps; the base's name is kept
 * apart for the last lines.
 */
#include "jobs/ExchangeJob.h"

#include "jobs/BaseCodes.h"
#include "jobs/BatchFiles.h"
#include "jobs/JobHost.h"
#include "jobs/JobLine.h"
#include "jobs/OneSBatch.h"
#include "jobs/OneSTitle.h"
#include "jobs/TryCounter.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProcessRunner.h"
#include "platform/SystemErrorText.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Thrown by end(): the job's work stops here, its closing steps run.
struct JobEnd
{
};

// Pairs a password column, as it is looked up in damagedPasswords, with the words that name it in
// the error line.
struct PasswordColumn
{
    const char* column;
    const char* label;
};

QString withQuotes(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Only the ids are kept here; the settings row is read by open() once the job runs, so changes
// saved in between still count.
ExchangeJob::ExchangeJob(JobHost& host, Direction direction, qint32 baseId, qint32 entryId)
    : JobThread(host)
    , m_direction(direction)
    , m_baseId(baseId)
    , m_entryId(entryId)
    , m_detail(host.options().detailMes)
{ }

void ExchangeJob::run()
{
    const RunList list = m_direction == Direction::Load ? RunList::Rec : RunList::Send;
    // Without a registration there is nothing to take back: no history line, no result and no
    // unregister, only the connection is closed.
    if (!registerIn(list, m_baseId)) {
        Database::closeConnection();
        return;
    }
    // Becomes true only when work() returns; an exception or a missing settings row leaves it
    // false.
    bool passed = false;
    try {
        open();
        if (m_base) {
            checkPasswords();
            work();
            passed = true;
        }
    } catch (const JobEnd&) {
    } catch (const Failure& failure) {
        logFailure(failure, true);
    } catch (const std::exception& error) {
        log(QString::fromLocal8Bit(error.what()), true);
    }
    // Remembered before the row is dropped: a base that is no longer in the table gets no result
    // and no end report.
    const bool hadBase = m_base.has_value();
    if (hadBase)
        recordResult(passed && !report().hasErrors());
    // From here on base() must not be called; the closing lines use m_name, the copy made by
    // open().
    m_base.reset();
    log(m_direction == Direction::Load ? QStringLiteral("Выход с процесса загрузки")
                                       : QStringLiteral("Выход с процесса выгрузки"));
    if (hadBase)
        reportEnd(m_direction == Direction::Load ? JobOutcome::Kind::Load : JobOutcome::Kind::Unload,
            m_baseId, m_name);
    // Comes after the result and the report because ChildWait takes leaving the list as the end of
    // the job, and a composite job may go on at once.
    host().unregister(list, m_baseId);
    Database::closeConnection();
}

void ExchangeJob::open()
{
    m_base = BaseRecord::read(m_baseId);
    // The row may have been deleted before the job ran; run() then skips the work but still writes
    // its exit line.
    if (!m_base)
        return;
    // Only a load clears the codes; an unload must not, since it is a separate job that may still
    // ask for those the load recorded.
    if (m_direction == Direction::Load)
        host().clearReceivedCodes(m_baseId);
    m_startTick = Clock::instance().tickCount();
    // Counted before any work, so an attempt that fails stays counted; resetTryCounter() is what
    // clears it.
    TryCounter::increase(m_entryId);
    // Set before the first history line, which carries the name.
    m_name = m_base->name;
    log(m_direction == Direction::Load ? QStringLiteral("Вход в процесс загрузки")
                                       : QStringLiteral("Вход в процесс выгрузки"));
    m_codes = BaseCodes::list(m_base->baseCode);
}

// Checks only the passwords this direction and transport use, so a damaged one of an unused
// transport stops nothing. A load with recMailFTP 2, a non-zero recFTPProxyType and no autoConn
// needs OneSPsw, RecFTPPsw and RecFTPProxyPsw.
void ExchangeJob::checkPasswords()
{
    const BaseRecord& b = base();
    QList<PasswordColumn> needed { { "OneSPsw", "пароль пользователя 1С" } };
    if (b.autoConn)
        needed.append(PasswordColumn { "ConnPsw", "пароль подключения" });
    if (m_direction == Direction::Load) {
        if (b.recMailFTP == 1)
            needed.append(PasswordColumn { "RecPsw", "пароль почтового ящика" });
        if (b.recMailFTP == 2)
            needed.append(PasswordColumn { "RecFTPPsw", "пароль FTP" });
        if (b.recMailFTP == 2 && b.recFTPProxyType != 0)
            needed.append(PasswordColumn { "RecFTPProxyPsw", "пароль прокси FTP" });
    } else {
        if (b.sendMailFTP == 1 && b.sendAuth)
            needed.append(PasswordColumn { "SendPsw", "пароль SMTP" });
        if (b.sendMailFTP == 2)
            needed.append(PasswordColumn { "SendFTPPsw", "пароль FTP" });
        if (b.sendMailFTP == 2 && b.sendFTPProxyType != 0)
            needed.append(PasswordColumn { "SendFTPProxyPsw", "пароль прокси FTP" });
    }
    // Collected instead of ending at the first hit, so one run names every password that has to be
    // entered again.
    bool damaged = false;
    for (const PasswordColumn& password : needed) {
        if (!b.damagedPasswords.contains(QString::fromLatin1(password.column), Qt::CaseInsensitive))
            continue;
        log(QStringLiteral("Ошибка! Не удается расшифровать сохраненный ") + QString::fromUtf8(password.label)
                + QStringLiteral(". Введите его заново в настройках обмена."),
            true);
        damaged = true;
    }
    if (damaged)
        end();
}

void ExchangeJob::log(const QString& message, bool isError, const QString& category)
{
    addLine(JobLine::compose(Clock::instance().now(), m_name, message), isError, category);
}

void ExchangeJob::detail(const QString& message, bool isError, const QString& category)
{
    if (m_detail)
        log(message, isError, category);
}

void ExchangeJob::logFailure(const Failure& failure, bool isError)
{
    // The platform layer words file and network errors as the system does.
    log(SystemErrorText::translated(failure.text()), isError);
}

// The functions hold a pointer to this job, so the result must not outlive it.
StepLog ExchangeJob::stepLog()
{
    return StepLog { [this](const QString& message, bool isError) { log(message, isError); },
        [this](const QString& message) { detail(message); } };
}

void ExchangeJob::end()
{
    // JobEnd is neither a Failure nor a std::exception, so steps that catch those let it through
    // to run(). A catch-all handler in a step would swallow it and the job would carry on.
    throw JobEnd {};
}

void ExchangeJob::recordReceivedCode(const QString& code)
{
    host().recordReceivedCode(m_baseId, code);
}

bool ExchangeJob::takeReceivedCode(const QString& code)
{
    return host().takeReceivedCode(m_baseId, code);
}

// The same file name that ExclusiveMode creates in its base folder; the two must stay equal.
QString ExchangeJob::stopFilePath() const
{
    return base().oneSPath + QStringLiteral("/MeridexStop");
}

void ExchangeJob::removeStopFile()
{
    const QString path = stopFilePath();
    if (!QFileInfo::exists(path))
        return;
    detail(QStringLiteral("Удаляем стоп-файл ") + withQuotes(path));
    QFile file(path);
    // A file that cannot be removed gives an error line but does not end the job here.
    if (!file.remove())
        log(QStringLiteral("Не удается удалить файл ") + withQuotes(path) + QStringLiteral(": ")
                + SystemErrorText::translated(file.errorString()),
            true);
}

void ExchangeJob::checkPreconditions()
{
    if (!QFileInfo(host().options().pathTo1C).isFile()) {
        log(QStringLiteral("Ошибка! 1С не найдено!"), true);
        end();
    }
    if (!QFileInfo(base().oneSPath).isDir())
        endForMissingBase();
}

void ExchangeJob::endForMissingBase()
{
    log(QStringLiteral("Ошибка! Не правильный путь (") + base().oneSPath
            + QStringLiteral(") к информационной базе!"),
        true);
    end();
}

const OneSRunner& ExchangeJob::runner()
{
    if (!m_runner)
        m_runner.emplace(host().options());
    return *m_runner;
}

void ExchangeJob::ensureOneSTitle()
{
    try {
        OneSTitle::ensure(runner(), host().options().minimizeConf, base().oneSPath, [this] {
            log(QStringLiteral("Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"));
        });
    } catch (const Failure& failure) {
        logFailure(failure, true);
        end();
    }
}

void ExchangeJob::runExchangeBatch(bool configurationFound)
{
    const bool load = m_direction == Direction::Load;
    const OneSRunner& runner = this->runner();
    QString parameterFile;
    try {
        // The second argument is false only for a load with a configuration found; an unload
        // passes true whatever the caller gave.
        parameterFile = OneSBatch::writeExchangePrm(BaseCodes::forOneS(base().baseCode),
            load ? !configurationFound : true, m_direction, host().options().noClose1C,
            [&runner](const QString& path) { return runner.pathFor1C(path); });
    } catch (const Failure& failure) {
        logFailure(failure, true);
        log(load ? QStringLiteral("Ошибка! Невозможно создать пакетный файл 1С")
                 : QStringLiteral("Ошибка! Невозможно содлать пакетный файл 1С"),
            true);
        end();
    }
    addBatchRun(parameterFile);
    if (!load)
        ensureOneSTitle();
    log(QStringLiteral("Запускаем 1С для автообмена [") + base().oneSPath + QStringLiteral("]..."));
    // The password goes to 1C's command line only, never into a line or a file.
    int exitCode = ProcessRunner::kNotStarted;
    // A failure here does not end the job by itself: exitCode stays kNotStarted and the judgement
    // below decides.
    try {
        exitCode = runner.runBatch(
            base().oneSPath, base().oneSLogin, base().oneSPsw, parameterFile, base().oneSTimeout);
    } catch (const Failure& failure) {
        logFailure(failure, true);
    }
    const QString logPath = BatchFiles::logPathFor(parameterFile);
    if (load)
        judgeLoad(exitCode, logPath);
    else
        judgeUnload(exitCode, logPath);
}

// An unopened log gives an empty text; the flag tells that apart from a log that is really empty.
QString ExchangeJob::readOneSLog(const QString& logPath, bool* readable) const
{
    QFile file(logPath);
    *readable = file.open(QIODevice::ReadOnly);
    return *readable ? CodePage::decode(file.readAll()) : QString();
}

// Looks at the log first and the exit code last, so 1C's own messages reach the history even when
// it ended with an error.
void ExchangeJob::judgeLoad(int exitCode, const QString& logPath)
{
    bool readable = false;
    const QString text = readOneSLog(logPath, &readable);
    if (!readable) {
        log(QStringLiteral("Ошибка! Не удается прочитать лог 1С ") + withQuotes(logPath)
                + QStringLiteral(" (1С не запустилась или была прервана до его записи)."),
            true);
        end();
    }
    const MainOptions options = host().options();
    if (options.showConfMsg && !options.confErrOnlyShow)
        log(QStringLiteral("\r\n\r\n") + text);
    // The failure marker wins even beside the success marker, and a log with neither, such as an
    // empty or cut-off one, also counts as failed.
    if (text.contains(QLatin1String("DistUplFail")) || !text.contains(QLatin1String("DistUplSuc"))) {
        if (options.showConfMsg && options.confErrOnlyShow)
            log(OneSBatch::extractExchangeErrors(
                    text, QStringLiteral("DistUplBeg"), QStringLiteral("DistUplErr")),
                true);
        log(QStringLiteral("Ошибка! Найдено соообщение об ошибке в логе 1С."), true);
        end();
    }
    // The log shows the load succeeded, so the stop file goes now, before the exit code can still
    // end the job. After a load that failed by its log it stays.
    QFile::remove(stopFilePath());
    if (exitCode != 0) {
        log(QStringLiteral("Ошибка! Автоообмен завершен с ошибкой."), true);
        end();
    }
}

void ExchangeJob::judgeUnload(int exitCode, const QString& logPath)
{
    // Unlike a load, a non-zero exit code ends the job before the log is read.
    if (exitCode != 0) {
        log(QStringLiteral("Ошибка! 1С завершила работу с ошибкой."), true);
        end();
    }
    bool readable = false;
    // The flag needs no check of its own: an unreadable log gives an empty text, which lacks
    // DistDnldSuc and so ends the job below.
    const QString text = readOneSLog(logPath, &readable);
    const MainOptions options = host().options();
    if (options.showConfMsg && !options.confErrOnlyShow)
        log(QStringLiteral("\r\n\r\n") + text);
    if (text.contains(QLatin1String("DistDnldFail")) || !text.contains(QLatin1String("DistDnldSuc"))) {
        if (options.confErrOnlyShow)
            log(OneSBatch::extractExchangeErrors(
                    text, QStringLiteral("DistDnldBeg"), QStringLiteral("DistDnlErr")),
                true);
        log(QStringLiteral("Ошибка! Найдено соообщение об ошибке в логе 1С."), true);
        end();
    }
}

void ExchangeJob::markLastDone()
{
    detail(QStringLiteral("Помечаем последнее время обновления"));
    const QString column
        = m_direction == Direction::Load ? QStringLiteral("LastDoRead") : QStringLiteral("LastDoWrite");
    // A column name cannot be bound as a value, so it is picked from two literals. A Failure is
    // not caught here: it ends the work and the run counts as failed.
    Database::run(QStringLiteral("UPDATE `Bases` SET `") + column + QStringLiteral("`=:ld WHERE `ID`=:id;"),
        { { QStringLiteral("ld"), DbValue::dateTime(Clock::instance().now()) },
            { QStringLiteral("id"), m_baseId } });
}

// Example: LastResult is 2 (unload failed) and a load fails: bit 1, keep 2, so (2 & 2) | 1 = 3. An
// unload that then passes has bit 2, keep 1, and leaves (3 & 1) | 0 = 1.
void ExchangeJob::recordResult(bool passed)
{
    // A bit for each direction: a load that failed must not pass for fine once an unload passes
    // after it (in a load-then-unload, or on a schedule of its own), nor the other way round.
    const int bit = m_direction == Direction::Load ? 1 : 2;
    // Runs outside the try block of run(), so a database failure must be caught here; otherwise
    // the base would never be unregistered.
    try {
        Database::run(
            QStringLiteral("UPDATE `Bases` SET `LastResult`=(IFNULL(`LastResult`, 0) & :keep) | :lr, "
                           "`LastResultAt`=:la WHERE `ID`=:id;"),
            { { QStringLiteral("keep"), 3 & ~bit }, { QStringLiteral("lr"), passed ? 0 : bit },
                { QStringLiteral("la"), DbValue::dateTime(Clock::instance().now()) },
                { QStringLiteral("id"), m_baseId } });
    } catch (const Failure& failure) {
        logFailure(failure, true);
    }
}

void ExchangeJob::resetTryCounter()
{
    TryCounter::reset(m_entryId);
}

void ExchangeJob::notifySuccess()
{
    if (host().options().showInTray) {
        const QString text = JobLine::dateTimeText(Clock::instance().now()) + QStringLiteral("\r\n")
            + (m_direction == Direction::Load ? QStringLiteral("Загрузка ИБ ")
                                              : QStringLiteral("Выгрузка ИБ "))
            + withQuotes(m_name) + QStringLiteral(" выполнена!");
        host().showTrayBalloon(text, QStringLiteral("Меридекс"), 60);
    }
    // Asked for whether or not the balloon was shown, with the tick taken in open() as the start
    // of the job.
    host().playSoundAlert(m_startTick);
}
