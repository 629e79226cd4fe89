#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/// The 1C run of the archive job: 1C's data unload ("[UnloadData]") into one ZIP file.
class ArcBatch final
{
public:
    /// The eight lines of the parameter file; logPath and archivePath as 1C is to see them.
    static QStringList unloadParameterLines(
        const QString& logPath, const QString& archivePath, bool noClose1C);
    /// WriteUnloadPrm: writes the parameter file in TempFiles (Windows-1251, CR LF, a stem of its
    /// own) and returns its path; pathFor1C gives a local path as 1C sees it (empty: as it is). Throws
    /// Failure when it cannot be written or 1C cannot see a path.
    static QString writeUnloadPrm(const QString& archivePath, bool noClose1C,
        const std::function<QString(const QString&)>& pathFor1C = {});
    /// ExtractUnloadErrors: for every line of the log whose field 5 is "UpDownDnldErr" the text
    /// Обнаружена ошибка "<field 6>; <field 7>"! — the texts joined by CR LF; empty when none.
    static QString extractUnloadErrors(const QString& log);
};
