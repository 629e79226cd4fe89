/*
 * Unloads one base: runs the exchange, checks that each code has its archive, embeds files into
 * the archives and delivers them by mail, FTP or folder, with the dial-up connection raised only
 * for delivery. The last-done time and the try counter are updated only after delivery, so an
 * exception on the way leaves both untouched.
 */
#include "jobs/SendThread.h"

#include "jobs/FileEmbedder.h"
#include "jobs/JobHost.h"
#include "jobs/TransportSteps.h"

#include <QFileInfo>

TSendThread::TSendThread(JobHost& host, qint32 baseId, bool onlyIfLoaded, qint32 entryId)
    : ExchangeJob(host, Direction::Unload, baseId, entryId)
    , m_onlyIfLoaded(onlyIfLoaded)
{ }

QString TSendThread::outgoingFile(const QString& code) const
{
    if (!severalCodes())
        return base().sendFile;
    // Code "AB" gives CP/AB0.zip, while its incoming archive is PC/AB1.zip.
    return base().oneSPath + QStringLiteral("/CP/") + code + QStringLiteral("0.zip");
}

bool TSendThread::shouldSend(const QString& code)
{
    // Codes are taken only for a conditional unload of a several-code base; otherwise the left
    // side is true and nothing is consumed.
    return !(m_onlyIfLoaded && severalCodes()) || takeReceivedCode(code);
}

void TSendThread::work()
{
    removeStopFile();
    checkPreconditions();
    runExchangeBatch(false);
    checkOutgoingFiles();
    embedFiles();
    RaiseDialUp(*this);
    try {
        deliver();
    } catch (...) {
        // Hangs up on failure too, then passes the same exception on.
        HangUp(*this);
        throw;
    }
    HangUp(*this);

    markLastDone();
    host().clearReceivedCodes(baseId());
    resetTryCounter();
    notifySuccess();
}

void TSendThread::checkOutgoingFiles()
{
    for (const QString& code : codes()) {
        const QString file = outgoingFile(code);
        if (QFileInfo(file).isFile())
            continue;
        log(QStringLiteral("Ошибка! Файл выгрузки \"") + file + QStringLiteral("\" не создан"), true);
        end();
    }
}

void TSendThread::embedFiles()
{
    const BaseRecord& b = base();
    if (!b.injSend && !b.injRec)
        return;
    bool embed = b.injSend;
    if (embed && (b.injSendPath.trimmed().isEmpty() || !QFileInfo(b.injSendPath).isDir())) {
        log(QStringLiteral("Ошибка! Каталог внедряемых файлов \"") + b.injSendPath
                + QStringLiteral("\" не найден, файлы не внедряются."),
            true);
        // Only the embedding is dropped; the file list is still written when injRec is set.
        embed = false;
    }
    const FileEmbedder embedder(baseId(), stepLog());
    // Every code's archive, whether it is delivered this time or not.
    for (const QString& code : codes()) {
        const QString file = outgoingFile(code);
        if (embed)
            embedder.embedFiles(file, b.injSendPath, b.injSendMask, b.injSendType, b.injSendExc);
        if (b.injRec)
            embedder.writeInjFileList(file);
    }
}

void TSendThread::deliver()
{
    switch (base().sendMailFTP) {
    case 1:
        SendByMail(*this);
        break;
    case 2:
        SendByFtp(*this);
        break;
    // Any value other than 1 or 2 means the folder.
    default:
        SendToFolder(*this);
        break;
    }
}
