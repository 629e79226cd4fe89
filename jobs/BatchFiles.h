#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

/// The scratch files of a 1C batch run: a parameter file and 1C's output log sharing one stem in
/// TempFiles, named after the current local time.
class BatchFiles final
{
public:
    /// TempFiles in the program folder.
    static QString folder();
    /// folder() + "/" + year, month, day, hour, minute, second and millisecond as plain numbers.
    static QString stemFor(const QDateTime& time);
    /// Creates TempFiles, claims a stem nobody has used (a suffix "_1", "_2", ... is added when
    /// another run took the same millisecond) and writes stem + ".prm" with the lines that
    /// linesFor(stem) gives, in Windows-1251, every line ended by CR LF. Returns the file's path.
    /// Throws Failure when the file cannot be written; what linesFor throws leaves no file behind.
    static QString writeParameterFile(const std::function<QStringList(const QString& stem)>& linesFor);
    /// The output log that goes with a parameter file.
    static QString logPathFor(const QString& parameterFile);
};
