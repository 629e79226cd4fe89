#include "jobs/FileCopy.h"
#include "jobs/RecThread.h"
#include "jobs/SendThread.h"
#include "jobs/TransportSteps.h"
#include "platform/Failure.h"
#include "platform/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace {

const QString kLocal = QStringLiteral("Local");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The same file by device and inode, whatever the spelling of the two paths or a symlink on the way.
bool sameFile(const QString& a, const QString& b)
{
    std::error_code error;
    return std::filesystem::equivalent(
        QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(), error);
}

} // namespace

void FetchFromFolder(TRecThread& job)
{
    const BaseRecord& base = job.base();
    const bool several = job.severalCodes();
    // A central base that has never sent may lack its PC folder; it belongs to the base, so it is
    // made here.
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
        // Copying the file onto itself would succeed, and deleting the "source" would then delete the
        // archive 1C is about to read.
        if (sameFile(source, local)) {
            job.detail(QStringLiteral("Файл ") + quoted(source)
                    + QStringLiteral(" уже на месте загрузки: его не копируем и не удаляем."),
                false, kLocal);
            if (several)
                job.recordReceivedCode(code);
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
                    + SystemErrorText::translated(file.errorString()));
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
