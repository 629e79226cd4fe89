#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// The names of the archive files: yyyy-mm-dd_hh-mm-ss_ms.zip after the local time they were made at.
class ArcFileName final
{
public:
    struct Parsed
    {
        QDateTime moment;
        /// 0 for the plain name; n for the name that took "_n" because the plain one was taken.
        int suffix = 0;
    };

    /// Year, month, day, hour, minute, second and millisecond, each at least two digits (so the
    /// milliseconds have two or three: 45 ms gives "_45", 7 ms "_07"), then "_" + suffix when not 0.
    static QString nameFor(const QDateTime& time, int suffix = 0);
    /// The archive folder setting with one trailing separator removed (the root stays "/").
    static QString folderOf(const QString& setting);
    /// Creates the folder of the setting with its parents and returns the path of a new archive named
    /// after time; a name some file already has is never used, the next free suffix is taken instead.
    /// Throws Failure when the folder cannot be created.
    static QString make(const QString& setting, const QDateTime& time);
    /// What a file name made by nameFor() stands for; nothing for any other name.
    static std::optional<Parsed> parse(const QString& fileName);
};
