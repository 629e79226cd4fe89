/*
 * Prepares the input of a 1C unload run and reads its outcome. writeUnloadPrm() wraps the lines of
 * unloadParameterLines() into a parameter file, and extractUnloadErrors() picks the error records
 * out of the log that 1C writes.
 */
#include "archive/ArcBatch.h"

#include "jobs/BatchFiles.h"

#include <QRegularExpression>

QStringList ArcBatch::unloadParameterLines(const QString& logPath, const QString& archivePath, bool noClose1C)
{
    return {
        QStringLiteral("[General]"),
        QStringLiteral("UnloadData=1"),
        QStringLiteral("Output=") + logPath,
        noClose1C ? QStringLiteral("Quit=0") : QStringLiteral("Quit=1"),
        QStringLiteral("[UnloadData]"),
        // A consistent copy needs the base to itself.
        QStringLiteral("SharedMode=0"),
        QStringLiteral("UnloadToFile=") + archivePath,
        QStringLiteral("IncludeUserDef=1"),
    };
}

QString ArcBatch::writeUnloadPrm(
    const QString& archivePath, bool noClose1C, const std::function<QString(const QString&)>& pathFor1C)
{
    // An empty std::function throws when called, so it is tested first and the path is then used
    // unchanged.
    const auto seen = [&pathFor1C](const QString& path) { return pathFor1C ? pathFor1C(path) : path; };
    return BatchFiles::writeParameterFile([&](const QString& stem) {
        // The log shares the stem of the parameter file, which lets the caller find it again from
        // the parameter file's path.
        return unloadParameterLines(seen(stem + QStringLiteral(".log")), seen(archivePath), noClose1C);
    });
}

QString ArcBatch::extractUnloadErrors(const QString& log)
{
    QString result;
    // CR LF stands first in the pattern; otherwise each such pair would count as two line breaks.
    const QStringList lines = log.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(';'));
        // Fields count from 0, and one past the end reads as empty, so short lines are skipped
        // without a range error. "a;b;c;d;e;UpDownDnldErr;X;Y" yields the text with "X; Y".
        const auto field = [&fields](qsizetype i) { return i < fields.size() ? fields.at(i) : QString(); };
        if (field(5) != QLatin1String("UpDownDnldErr"))
            continue;
        if (!result.isEmpty())
            result += QStringLiteral("\r\n");
        result += QStringLiteral("Обнаружена ошибка \"") + field(6) + QStringLiteral("; ") + field(7)
            + QStringLiteral("\"!");
    }
    return result;
}
