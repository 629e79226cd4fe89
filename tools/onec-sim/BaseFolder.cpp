/*
 * Recognises a base folder by its marker file and builds the paths of the other files by which a
 * base shows its state; it looks at the disk but changes nothing there.
 */
#include "tools/onec-sim/BaseFolder.h"

#include <QDir>
#include <QFileInfo>

bool BaseFolder::isBase(const QString& folder)
{
    // Without the isDir() test an empty folder name would make marker() search the current
    // directory.
    return QFileInfo(folder).isDir() && !marker(folder).isEmpty();
}

QString BaseFolder::marker(const QString& folder)
{
    for (const QString& name : { QStringLiteral("1Cv7.DD"), QStringLiteral("1Cv7.DDS") }) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool BaseFolder::inUse(const QString& folder)
{
    return QFileInfo::exists(linksFile(folder));
}

QString BaseFolder::linksFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("SYSLOG/links.tmp"));
}

QString BaseFolder::lockFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("1Cv7.LCK"));
}

QString BaseFolder::stopFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("MeridexStop"));
}
