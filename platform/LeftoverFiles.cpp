#include "platform/LeftoverFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool removable(const QString& path, const QDateTime& before)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_uid != ::geteuid())
        return false;
    const QDateTime changed = QFileInfo(path).lastModified();
    return changed.isValid() && changed < before;
}

QStringList removeMatching(const QString& folder, const QRegularExpression& form, const QDateTime& before,
    bool (*accept)(const QString&))
{
    QStringList removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!form.match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!removable(path, before) || (accept && !accept(path)))
            continue;
        if (QFile::remove(path))
            removed << name;
    }
    return removed;
}

// libzip writes the new archive from its first byte on; a user's own file of a similar name ("x.zip.backup")
// is left unless it is a ZIP file too, which a leftover of ours always is, or empty.
bool looksLikePartialZip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head.isEmpty() || head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

} // namespace

QStringList LeftoverFiles::removeFromProgramFolder(const QString& folder, const QDateTime& before)
{
    // SQLite names the compaction copy's journals after it; the Windows program's temporary-file
    // names had up to four hexadecimal digits and ".TMP". The checked writer's files are
    // ".<name>.<random>.part", and the test of a writable folder leaves ".bases.mdb.<random>.probe".
    static const QRegularExpression form(
        QStringLiteral(
            "^(mdb[0-9a-f]{1,8}\\.tmp(-journal|-wal|-shm)?|(Meridex\\.ini|registry\\.json)\\.[A-Za-z0-9]{6}"
            "|\\.(Meridex\\.ini|registry\\.json)\\.[0-9a-z]+\\.part|\\.bases\\.mdb\\.[0-9a-z]+\\.probe)$"),
        QRegularExpression::CaseInsensitiveOption);
    return removeMatching(folder, form, before, nullptr);
}

QStringList LeftoverFiles::removeBesideArchive(const QString& archivePath, const QDateTime& before)
{
    const QFileInfo archive(archivePath);
    // libzip's own "<archive>.x1y2z3", and the checked writer's ".<archive>.<random>.part".
    const QString name = QRegularExpression::escape(archive.fileName());
    const QRegularExpression form(QStringLiteral("^(") + name + QStringLiteral("\\.[A-Za-z0-9]{6}|\\.") + name
        + QStringLiteral("\\.[0-9a-z]+\\.part)$"));
    return removeMatching(archive.absolutePath(), form, before, &looksLikePartialZip);
}
