#include "tools/onec-sim/BaseFolder.h"

#include "platform/FileNameCase.h"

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
    // 1C on Windows finds its files whatever their letter case.
    for (const QString& name : { QStringLiteral("1Cv7.DD"), QStringLiteral("1Cv7.DDS") }) {
        for (const QString& path : FileNameCase::findAll(folder, name)) {
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QString();
}

bool BaseFolder::inUse(const QString& folder)
{
    return !FileNameCase::find(folder, QStringLiteral("SYSLOG/links.tmp")).isEmpty();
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
