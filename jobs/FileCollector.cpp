/*
 * Turns a folder into a flat list of regular files by walking it depth first. The constructor
 * parses the exclusion lines once, collect checks the starting folder, and search calls itself for
 * subfolders, appending to one shared list while the prefix grows with each level. The name mask
 * applies to files and folders alike; exclusions apply to files only.
 */
#include "jobs/FileCollector.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

FileCollector::FileCollector(const QString& mask, const QString& exclusions)
    : m_mask(mask)
    , m_exclusions(masksOf(exclusions))
{ }

QList<FileMask> FileCollector::masksOf(const QString& lines)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
    QList<FileMask> masks;
    for (const QString& line : lines.split(lineBreak)) {
        const QString mask = line.trimmed();
        if (!mask.isEmpty())
            masks.append(FileMask(mask));
    }
    return masks;
}

QList<FileCollector::File> FileCollector::collect(const QString& folder) const
{
    QList<File> found;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        search(QDir(folder).absolutePath(), QString(), found);
    return found;
}

void FileCollector::search(const QString& folder, const QString& prefix, QList<File>& found) const
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Tested for folders as well as files, so a folder that fails the mask hides all it holds:
        // "*.txt" skips a folder "docs", while "*.*" enters it.
        if (!m_mask.matches(name))
            continue;
        if (entry.isDir()) {
            if (!entry.isSymLink())
                search(entry.absoluteFilePath(), prefix + name + u'/', found);
            continue;
        }
        // A pipe or a device would block the archive's save or fill it without end.
        if (!entry.isFile() || excluded(name))
            continue;
        found.append(File { entry.absoluteFilePath(), prefix + name, entry.size(), entry.lastModified() });
    }
}

bool FileCollector::excluded(const QString& name) const
{
    for (const FileMask& mask : m_exclusions) {
        if (mask.matches(name))
            return true;
    }
    return false;
}
