#include "platform/FileNameCase.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The entries of folder named name in any letter case, the exact spelling first.
QStringList spellings(const QString& folder, const QString& name, bool folderOnly)
{
    const QDir dir(folder);
    QStringList found;
    const QFileInfo exact(dir.filePath(name));
    if (exact.exists() && (!folderOnly || exact.isDir()))
        found.append(exact.filePath());
    const QDir::Filters filters
        = (folderOnly ? QDir::Dirs : QDir::AllEntries) | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& entry : dir.entryList(filters, QDir::Name)) {
        if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
            found.append(dir.filePath(entry));
    }
    return found;
}

} // namespace

QStringList FileNameCase::findAll(const QString& folder, const QString& relative)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (folder.isEmpty())
        return {};
    QStringList level { folder };
    for (qsizetype i = 0; i < parts.size() && !level.isEmpty(); ++i) {
        QStringList next;
        for (const QString& path : std::as_const(level))
            next += spellings(path, parts[i], i + 1 < parts.size());
        level = next;
    }
    return parts.isEmpty() ? QStringList() : level;
}

QString FileNameCase::find(const QString& folder, const QString& relative)
{
    // The usual case costs no listing of a folder that may hold thousands of files.
    const QString exact = QDir(folder).filePath(relative);
    if (!folder.isEmpty() && QFileInfo::exists(exact))
        return exact;
    const QStringList all = findAll(folder, relative);
    return all.isEmpty() ? QString() : all.first();
}

bool FileNameCase::isFile(const QString& folder, const QString& relative)
{
    if (!folder.isEmpty() && QFileInfo(QDir(folder).filePath(relative)).isFile())
        return true;
    for (const QString& path : findAll(folder, relative)) {
        if (QFileInfo(path).isFile())
            return true;
    }
    return false;
}
