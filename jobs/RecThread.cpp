/*
 * Runs one base's load from start to finish: work() fetches the archive, checks it, unpacks
 * embedded files, has 1C read it and then records the result. The fetch runs between dialling up
 * and hanging up, and the later steps need its files on disk. m_archivePath carries the archive
 * from step to step: the fetch may set it, and checkAge() fills it in when it is still empty. The
 * success lines at the end of work() are reached only when nothing before them threw.
 */
#include "jobs/RecThread.h"

#include "jobs/ExclusiveMode.h"
#include "jobs/FileExtractor.h"
#include "jobs/JobHost.h"
#include "jobs/TransportSteps.h"
#include "platform/MissingFolders.h"
#include "platform/SystemErrorText.h"
#include "platform/ZipArchive.h"
#include "store/Database.h"
#include "store/DbValue.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

TRecThread::TRecThread(JobHost& host, qint32 baseId, qint32 entryId)
    : ExchangeJob(host, Direction::Load, baseId, entryId)
    , m_archiveDate(DbValue::zeroDateTime())
{ }

// Drops one separator at most: "/in/" gives "/in", while a lone "/" gives an empty string, which
// makeReceiveFolder() takes as nothing to create.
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

// A code " AB " gives "AB1.zip"; a blank code gives the trimmed RecHeader as it stands, with no
// extension added.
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
        // The connection must be dropped after a failed fetch too; the rethrow then passes the
        // same exception on, so none of the steps below run.
        HangUp(*this);
        throw;
    }
    HangUp(*this);
    checkPreconditions();
    ensureOneSTitle();
    if (base().recCheckOldFile && !severalCodes())
        checkAge();
    extractEmbeddedFiles();
    // The argument is evaluated before the call, so exclusive access is settled before 1C starts.
    runExchangeBatch(prepareExclusiveMode());

    Database::run(QStringLiteral("UPDATE `Bases` SET `LastRecDate`=:ld WHERE `ID`=:id;"),
        { { QStringLiteral("ld"), DbValue::dateTime(m_archiveDate) }, { QStringLiteral("id"), baseId() } });
    log(QStringLiteral("Автоообмен завершен без ошибок!"));
    markLastDone();
    resetTryCounter();
    notifySuccess();
    // Only now: a letter deleted before 1C had loaded its archive would be lost with a failed load.
    DeleteLoadedLetters(*this);
}

void TRecThread::fetch()
{
    if (!severalCodes())
        makeReceiveFolder();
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

void TRecThread::makeReceiveFolder()
{
    // The folder the dialog proposes need not exist yet; a transport would only fail to write into it.
    const QString folder = receiveFolder();
    if (folder.isEmpty())
        return;
    // Made again, a missing base folder (an unmounted share, say) would get a new empty base from 1C.
    if (MissingFolders::wouldCreate(folder, base().oneSPath))
        endForMissingBase();
    // This overload reports a failure through error instead of throwing, which lets the fetch
    // still be tried; a folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        log(QStringLiteral("Не удается создать папку \"") + folder + QStringLiteral("\": ")
                + SystemErrorText::of(error.value()),
            true);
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
    // An equal time counts as old, so an archive already loaded is not loaded again: with 10:00
    // stored, an archive of 10:00 ends the job and one of 10:01 goes on.
    if (last >= m_archiveDate) {
        log(QStringLiteral("Ошибка! Файл \"") + m_archivePath + QStringLiteral("\" устарел!"), true);
        end();
    }
}

void TRecThread::extractEmbeddedFiles()
{
    const BaseRecord& b = base();
    if (!b.injRec && !b.injSend)
        return;
    const FileExtractor extractor(baseId(), stepLog());
    // An empty path or a missing file is skipped quietly, so a code without an archive does not
    // stop the others.
    const auto extract = [&](const QString& archive) {
        if (archive.isEmpty() || !QFileInfo(archive).isFile())
            return;
        if (b.injRec)
            extractor.extractEmbeddedFiles(archive, b.injRecPath, b.injRecExc);
        if (b.injSend)
            extractor.readInjFileList(archive);
    };
    if (!severalCodes()) {
        extract(m_archivePath);
        return;
    }
    for (const QString& code : codes()) {
        m_archivePath = codeArchive(code);
        extract(m_archivePath);
    }
}

bool TRecThread::prepareExclusiveMode()
{
    const MainOptions options = host().options();
    const ExclusiveMode mode(
        ExclusiveMode::Settings { base().oneSPath, base().recMono, base().recHardFreeUsers,
            options.exclusiveWait, options.sqlStopCommand, options.sqlStartCommand },
        stepLog());
    // Only Exclusive returns true; an interrupted wait ends the job before 1C is started.
    switch (mode.findMdFile(m_archivePath)) {
    case ExclusiveMode::Result::Exclusive:
        return true;
    case ExclusiveMode::Result::Interrupted:
        end();
    case ExclusiveMode::Result::Shared:
        break;
    }
    return false;
}
