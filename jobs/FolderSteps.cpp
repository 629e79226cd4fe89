#include "jobs/FileCopy.h"
#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/TransportSteps.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kLocal = QStringLiteral("Local");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void FetchFromFolder(TRecThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    // A central base that has never sent may lack its PC folder; it belongs to the base, so it is
    // made here (a folder the user named is not: a missing one shows a wrong setting).
    if (several && QFileInfo(base.oneSPath).isDir())
        QDir().mkpath(base.oneSPath + QStringLiteral("/PC"));
    for (const QString& code : job.codes()) {
        const QString source
            = several ? base.recLocalFilename + code + QStringLiteral("1.zip") : base.recLocalFilename;
        const QString local = several ? job.codeArchive(code)
                                      : job.receiveFolder() + QLatin1Char('/') + QFileInfo(source).fileName();
        job.setArchivePath(local);
        if (!QFileInfo(source).isFile()) {
            // One code: 1C reads whatever lies in place already.
            job.log(QStringLiteral("Ошибка! Файл ") + quoted(source) + QStringLiteral(" не найден."), true,
                kLocal);
            continue;
        }
        job.log(QStringLiteral("Копируем файл ") + quoted(source) + QStringLiteral("..."), false, kLocal);
        try {
            FileCopy::replace(source, local);
        } catch (const Failure& failure) {
            job.logFailure(failure, false);
            job.log(QStringLiteral("Ошибка! Проблемы при копировании файла..."), true, kLocal);
            if (!several)
                job.end();
            continue;
        }
        if (several)
            job.recordReceivedCode(code);
        job.log(QStringLiteral("Скопировали файл ") + quoted(source), false, kLocal);
        if (base.recDelFile) {
            job.detail(QStringLiteral("Удаляем файл..."), false, kLocal);
            QFile file(source);
            if (!file.remove())
                job.log(QStringLiteral("Не удается удалить файл ") + quoted(source) + QStringLiteral(": ")
                    + file.errorString());
        }
    }
}

void SendToFolder(TSendThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    for (const QString& code : job.codes()) {
        if (!job.shouldSend(code))
            continue;
        const QString source = job.outgoingFile(code);
        const QString target
            = several ? base.sendLocalFilename + code + QStringLiteral("0.zip") : base.sendLocalFilename;
        job.log(QStringLiteral("Копируем файл из ") + quoted(source) + QStringLiteral(" в ") + quoted(target)
                + QStringLiteral("..."),
            false, kLocal);
        try {
            FileCopy::replace(source, target);
        } catch (const Failure& failure) {
            job.logFailure(failure, true);
            job.log(QStringLiteral("Ошибка! Невозможно скопировать файл."), true, kLocal);
            job.end();
        }
        job.log(QStringLiteral("Файл скопирован."), false, kLocal);
    }
}
