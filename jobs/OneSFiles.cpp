#include "jobs/OneSFiles.h"

#include "platform/FileNameCase.h"

#include <QFile>

namespace {

const QString kLinks = QStringLiteral("SYSLOG/links.tmp");

} // namespace

OneSFiles::Kind OneSFiles::kind(const QString& folder)
{
    if (FileNameCase::isFile(folder, QStringLiteral("1Cv7.DD")))
        return Kind::File;
    if (FileNameCase::isFile(folder, QStringLiteral("1Cv7.DDS")))
        return Kind::Sql;
    return Kind::Unknown;
}

QString OneSFiles::kindText(Kind kind)
{
    switch (kind) {
    case Kind::File:
        return QStringLiteral("DBF");
    case Kind::Sql:
        return QStringLiteral("SQL");
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("??");
}

bool OneSFiles::inUse(const QString& folder)
{
    return !FileNameCase::find(folder, kLinks).isEmpty();
}

void OneSFiles::removeLocks(const QString& folder)
{
    for (const QString& relative : { kLinks, QStringLiteral("1Cv7.LCK") }) {
        for (const QString& path : FileNameCase::findAll(folder, relative))
            QFile::remove(path);
    }
}
