/*
 * Names, claims and writes the parameter file for a 1C batch run, and derives the path of the
 * matching output log. The stem is claimed by creating the .prm file, and only then is linesFor
 * called with it, so the lines can name files that share the stem. When building or writing the
 * lines fails, the claimed file is removed again.
 */
#include "jobs/BatchFiles.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProgramFolder.h"
#include "platform/UserOnly.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

const QString kPrm = QStringLiteral(".prm");
const QString kLog = QStringLiteral(".log");

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удается записать файл \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

QString BatchFiles::folder()
{
    return ProgramFolder::file(QStringLiteral("TempFiles"));
}

QString BatchFiles::stemFor(const QDateTime& time)
{
    // The parts are not padded, so 5 January 2024 07:08:09.010 gives "20241578910", and different
    // moments can give the same digits: 11 January and 1 November both begin "2024111". The suffix
    // in writeParameterFile() keeps such stems apart.
    const QDate date = time.date();
    const QTime clock = time.time();
    QString name;
    for (int part :
        { date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec() })
        name += QString::number(part);
    return folder() + QLatin1Char('/') + name;
}

QString BatchFiles::writeParameterFile(const std::function<QStringList(const QString& stem)>& linesFor)
{
    const QString dir = folder();
    if (!UserOnly::makeFolder(dir))
        throw Failure(QStringLiteral("Не удается создать папку \"%1\"").arg(dir));

    const QString base = stemFor(Clock::instance().now());
    // Opening with NewOnly claims the name atomically, so two jobs of the same millisecond (or a
    // clock put back) never share a stem; an old log of that name is not reused either.
    for (int suffix = 0;; ++suffix) {
        const QString stem = suffix == 0 ? base : base + QLatin1Char('_') + QString::number(suffix);
        QFile file(stem + kPrm);
        if (QFile::exists(stem + kPrm) || QFile::exists(stem + kLog))
            continue;
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The name was taken between the check and the open, so the next suffix is tried;
            // another open error could repeat forever and is thrown.
            if (file.exists())
                continue;
            throw Failure(writeError(file.fileName(), file.errorString()));
        }
        QStringList lines;
        try {
            lines = linesFor(stem);
        } catch (...) {
            file.close();
            file.remove();
            throw;
        }
        QByteArray text;
        for (const QString& line : lines)
            text += CodePage::encode(line) + "\r\n";
        if (file.write(text) != text.size() || !file.flush()) {
            // Taken before close() and remove(), which can reset the error text.
            const QString reason = file.errorString();
            file.close();
            file.remove();
            throw Failure(writeError(file.fileName(), reason));
        }
        return file.fileName();
    }
}

QString BatchFiles::logPathFor(const QString& parameterFile)
{
    QString path = parameterFile;
    if (path.endsWith(kPrm))
        path.chop(kPrm.size());
    return path + kLog;
}
