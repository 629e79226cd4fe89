#pragma once

#include "jobs/FileMask.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// The files to embed: the folder searched for the mask, a subfolder entered only when its own name
/// matches the mask, hidden files included, files whose bare name matches an exclusion left out.
class FileCollector final
{
public:
    struct File
    {
        QString path;
        /// Relative to the searched folder, with "/".
        QString relative;
        qint64 size = 0;
        QDateTime modified;
    };

    /// exclusions: lines of masks; each line is trimmed, blank ones are dropped.
    FileCollector(const QString& mask, const QString& exclusions);

    /// Regular files only, in name order within each folder. A missing folder gives nothing. Symbolic
    /// links to folders are not entered, so a link loop cannot make the search endless.
    QList<File> collect(const QString& folder) const;

    static QList<FileMask> masksOf(const QString& lines);

private:
    void search(const QString& folder, const QString& prefix, QList<File>& found) const;
    bool excluded(const QString& name) const;

    FileMask m_mask;
    QList<FileMask> m_exclusions;
};
