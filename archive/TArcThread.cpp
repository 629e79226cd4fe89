/*
 * Runs one archive job: 1C unloads a base into a ZIP file, and the result is checked before older
 * archives are removed. run() claims the archive slot, calls work() and turns a Failure or
 * standard exception into an error line. work() takes its steps in a fixed order and leaves
 * through end() at the first one that fails; the exit line, the end report and the release of the
 * slot still follow in run(). Both share m_arc, the copy of the archive settings that work() takes
 * first.
 */
#include "archive/TArcThread.h"

#include "archive/ArcBatch.h"
#include "archive/ArcFileName.h"
#include "archive/ArcPruning.h"
#include "jobs/BatchFiles.h"
#include "jobs/JobHost.h"
#include "jobs/JobLine.h"
#include "jobs/OneSRunner.h"
#include "jobs/OneSTitle.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProcessRunner.h"
#include "platform/ZipArchive.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Thrown by end(): the work stops here, the exit line and the flag still follow.
struct ArcEnd
{
};

const QString kArc = QStringLiteral("Arc");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

TArcThread::TArcThread(JobHost& host)
    : JobThread(host)
{ }

void TArcThread::run()
{
    // A start while another archive job works leaves no trace at all.
    const bool begun = host().tryBeginArchive();
    // Marked whether or not the claim succeeded, but only once that is known.
    jobStart()->markChecked();
    if (!begun)
        return;
    // The handler for ArcEnd is empty because the step that failed has already written its own
    // line.
    try {
        work();
    } catch (const ArcEnd&) {
    } catch (const Failure& failure) {
        line(failure.text(), true);
    } catch (const std::exception& error) {
        line(QString::fromLocal8Bit(error.what()), true);
    }
    line(QStringLiteral("Выход с процесса архивации ИБ."), false, kArc);
    // The letter's subject names the archived base, which the job's lines call "Архивация" only.
    reportEnd(JobOutcome::Kind::Archive, 0,
        m_arc.dbPath.isEmpty()
            ? QStringLiteral("Архивация")
            : QStringLiteral("Архивация ") + QLatin1Char('"') + m_arc.dbPath + QLatin1Char('"'));
    // Cleared last, so the flag still covers the exit line and the report.
    host().setArcRunning(false);
}

void TArcThread::work()
{
    // Copied before the first check, since run() names the base from m_arc even when that check
    // fails.
    m_arc = host().arcOptions();
    line(QStringLiteral("Вход в процесс архивации ИБ."), false, kArc);
    const QString oneS = host().options().pathTo1C;
    if (!QFileInfo(oneS).isFile()) {
        line(QStringLiteral("Ошибка! 1С не найдено!"), true, kArc);
        end();
    }
    const QString basePath = m_arc.dbPath;
    if (!QFileInfo(basePath).isDir()) {
        line(QStringLiteral("Ошибка! Не правильный путь (") + basePath
                + QStringLiteral(") к информационной базе!"),
            true, kArc);
        end();
    }

    QString archivePath;
    try {
        archivePath = ArcFileName::make(m_arc.path, Clock::instance().now());
    } catch (const Failure& failure) {
        line(failure.text(), true, kArc);
        end();
    }
    const OneSRunner runner(host().options());
    QString parameterFile;
    try {
        // The callback puts paths into the parameter file as 1C sees them, while the checks after
        // the run keep using the local archivePath.
        parameterFile = ArcBatch::writeUnloadPrm(archivePath, host().options().noClose1C,
            [&runner](const QString& path) { return runner.pathFor1C(path); });
    } catch (const Failure& failure) {
        line(failure.text(), true);
        line(QStringLiteral("Ошибка! Невозможно содлать пакетный файл 1С"), true);
        end();
    }
    addBatchRun(parameterFile);
    try {
        OneSTitle::ensure(runner, host().options().minimizeConf, basePath, [this] {
            line(QStringLiteral("Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"));
        });
    } catch (const Failure& failure) {
        line(failure.text(), true);
        end();
    }

    line(QStringLiteral("Запускаем 1С для выгрузки данных [") + basePath + QStringLiteral("]..."));
    line(QStringLiteral("Файл выгрузки: [") + archivePath + QStringLiteral("]"));
    // The password goes to 1C's command line only, never into a line or a file. No time limit: a big
    // base takes as long as it takes.
    int exitCode = ProcessRunner::kNotStarted;
    // A Failure here does not end the job by itself: it leaves exitCode at kNotStarted for the
    // check below.
    try {
        exitCode = runner.runBatch(basePath, m_arc.login, m_arc.password, parameterFile, 0);
    } catch (const Failure& failure) {
        line(failure.text(), true);
    }
    if (exitCode != 0) {
        line(QStringLiteral("Ошибка! 1С завершила работу с ошибкой."), true);
        end();
    }

    // An exit code of 0 is not yet success: the log must also be readable and free of the error
    // mark.
    const QString logPath = BatchFiles::logPathFor(parameterFile);
    QFile logFile(logPath);
    if (!logFile.open(QIODevice::ReadOnly)) {
        line(QStringLiteral("Ошибка! Не удается прочитать лог 1С ") + quoted(logPath)
                + QStringLiteral(" (1С не запустилась или была прервана до его записи)."),
            true);
        end();
    }
    const QString log = CodePage::decode(logFile.readAll());
    logFile.close();
    const MainOptions options = host().options();
    // The full log is shown for good and bad runs alike; with confErrOnlyShow set, only the
    // extracted errors are, and only when the mark is found.
    if (options.showConfMsg && !options.confErrOnlyShow)
        line(QStringLiteral("\r\n\r\n") + log);
    // The mark counts anywhere in the log, whereas extractUnloadErrors() looks at field 5, so its
    // text can be empty for a job that still ends here.
    if (log.contains(QLatin1String("UpDownDnldErr"))) {
        if (options.confErrOnlyShow)
            line(ArcBatch::extractUnloadErrors(log), true);
        line(QStringLiteral("Ошибка! Найдено соообщение об ошибке в логе 1С."), true);
        end();
    }
    // 1C's word alone is not enough for the user's only copy of the data.
    if (!archiveIsWhole(archivePath))
        end();
    if (host().options().showInTray) {
        host().showTrayBalloon(JobLine::dateTimeText(Clock::instance().now())
                + QStringLiteral("\r\nАрхивация ИБ \"") + basePath + QStringLiteral("\" выполнена!"),
            QStringLiteral("Меридекс"), 60);
    }
    // Comes last because every failed check has ended the job by now: a run without a whole new
    // archive deletes no old one.
    pruneOldArchives(archivePath);
}

bool TArcThread::archiveIsWhole(const QString& archivePath)
{
    // A file that is not there gets a line of its own, apart from one that verify() finds damaged.
    if (!QFileInfo(archivePath).isFile()) {
        line(QStringLiteral("Ошибка! 1С не записала файл выгрузки ") + quoted(archivePath)
                + QStringLiteral(", архив не создан."),
            true, kArc);
        return false;
    }
    try {
        ZipArchive::verify(archivePath);
    } catch (const Failure& failure) {
        line(QStringLiteral("Ошибка! Файл выгрузки 1С поврежден, архив непригоден: ") + failure.text(), true,
            kArc);
        return false;
    }
    return true;
}

void TArcThread::pruneOldArchives(const QString& archivePath)
{
    // The folder comes from the new archive's own path. With keep 3 and five archives there, the
    // new one included, the two surplus ones are returned; keep 0 returns none.
    const QStringList old
        = ArcPruning::surplus(QFileInfo(archivePath).absolutePath(), m_arc.keep, archivePath);
    for (const QString& path : old) {
        QFile file(path);
        // A file that cannot be removed is logged as an error and the loop goes on to the next.
        if (file.remove())
            line(QStringLiteral("Удален старый архив ") + quoted(path), false, kArc);
        else
            line(QStringLiteral("Ошибка! Не удается удалить старый архив ") + quoted(path)
                    + QStringLiteral(": ") + file.errorString(),
                true, kArc);
    }
}

void TArcThread::line(const QString& text, bool isError, const QString& category)
{
    addLine(JobLine::compose(Clock::instance().now(), QStringLiteral("Архивация"), text), isError, category);
}

// Never returns, so statements after a call do not run. Call it only from within work(), where
// run() catches ArcEnd.
void TArcThread::end()
{
    throw ArcEnd {};
}
