/*
 * Predicts what creating a folder with its parents would add, by reading the file system without
 * changing it. split() walks up from the path to the first ancestor that exists, and the public
 * functions rebuild the missing part below that ancestor's canonical form.
 */
#include "platform/MissingFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct Split
{
    /// The deepest existing folder, canonical.
    QString existing;
    /// The missing components below it, outermost first.
    QStringList missing;
};

// With /data present but not /data/a, the path /data/a/b gives existing /data and missing a, b,
// from which of() builds /data/a and /data/a/b.
Split split(const QString& path)
{
    Split result;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, so climbing further would loop forever.
        if (parent == current)
            break;
        result.missing.prepend(QFileInfo(current).fileName());
        current = parent;
    }
    const QString canonical = QFileInfo(current).canonicalFilePath();
    result.existing = canonical.isEmpty() ? current : canonical;
    return result;
}

} // namespace

QStringList MissingFolders::of(const QString& path)
{
    const Split parts = split(path);
    QStringList folders;
    QString current = parts.existing;
    for (const QString& name : parts.missing) {
        current = QDir(current).filePath(name);
        folders.append(current);
    }
    return folders;
}

QString MissingFolders::resolved(const QString& path)
{
    const Split parts = split(path);
    QString current = parts.existing;
    for (const QString& name : parts.missing)
        current = QDir(current).filePath(name);
    return current;
}

bool MissingFolders::wouldCreate(const QString& path, const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QString guarded = resolved(folder);
    for (const QString& made : of(path)) {
        // The added slash keeps /data/a from matching /data/ab.
        if (guarded == made || guarded.startsWith(made + u'/'))
            return true;
    }
    return false;
}
