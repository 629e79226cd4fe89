#include "jobs/RecThread.h"

#include "jobs/TransportSteps.h"
#include "platform/ZipArchive.h"
#include "store/Database.h"
#include "store/DbValue.h"

TRecThread::TRecThread(JobHost& host, qint32 baseId, qint32 entryId)
    : ExchangeJob(host, Direction::Load, baseId, entryId)
    , m_archiveDate(DbValue::zeroDateTime())
{ }

QString TRecThread::receiveFolder() const
{
    QString folder = base().recDir;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString TRecThread::codeArchive(const QString& code) const
{
    return base().oneSPath + QStringLiteral("/PC/") + code + QStringLiteral("1.zip");
}

QString TRecThread::expectedArchiveName() const
{
    const QString code = base().baseCode.trimmed();
    return code.isEmpty() ? base().recHeader.trimmed() : code + QStringLiteral("1.zip");
}

void TRecThread::work()
{
    removeStopFile();
    RaiseDialUp(*this);
    try {
        fetch();
    } catch (...) {
        HangUp(*this);
        throw;
    }
    HangUp(*this);
    checkPreconditions();
    ensureOneSTitle();
    if (base().recCheckOldFile && !severalCodes())
        checkAge();
    extractEmbeddedFiles();
    runExchangeBatch(prepareExclusiveMode());

    Database::run(QStringLiteral("UPDATE `Bases` SET `LastRecDate`=:ld WHERE `ID`=:id;"),
        { { QStringLiteral("ld"), DbValue::dateTime(m_archiveDate) }, { QStringLiteral("id"), baseId() } });
    log(QStringLiteral("Автоообмен завершен без ошибок!"));
    markLastDone();
    resetTryCounter();
    notifySuccess();
}

void TRecThread::fetch()
{
    switch (base().recMailFTP) {
    case 1:
        FetchByMail(*this);
        break;
    case 2:
        FetchByFtp(*this);
        break;
    default:
        FetchFromFolder(*this);
        break;
    }
}

void TRecThread::checkAge()
{
    if (m_archivePath.isEmpty())
        m_archivePath = receiveFolder() + QLatin1Char('/') + expectedArchiveName();
    m_archiveDate = ZipArchive::firstEntryTime(m_archivePath);
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT `LastRecDate` FROM `Bases` WHERE `ID`=") + QString::number(baseId()));
    const QDateTime last = query.next() ? DbValue::toDateTimeOrZero(query.value(0)) : DbValue::zeroDateTime();
    query.finish();
    if (last >= m_archiveDate) {
        log(QStringLiteral("Ошибка! Файл \"") + m_archivePath + QStringLiteral("\" устарел!"), true);
        end();
    }
}

void TRecThread::extractEmbeddedFiles() { }

bool TRecThread::prepareExclusiveMode()
{
    return false;
}
