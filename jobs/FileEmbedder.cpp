/*
 * Feeds the embedded-file exchange from the database's records. embedFiles collects the folder's
 * files, drops those that the peer's reported rows already cover, and adds the rest to the archive
 * under "Inj/". writeInjFileList puts the list of files extracted here into the archive, so that
 * the peer can make the same comparison in its turn.
 */
#include "jobs/FileEmbedder.h"

#include "jobs/FileCollector.h"
#include "jobs/FileSnapshot.h"
#include "jobs/InjFileList.h"
#include "platform/ZipArchive.h"

#include <utility>

namespace {

// What a ZIP entry keeps of a modification time: local time in 2-second steps, rounded down, within
// the years the DOS fields hold. The peer reports that value back, so a file is compared with it.
QDateTime dosResolution(const QDateTime& time)
{
    // Comparison happens in local time: 10:15:37.500 becomes 10:15:36, and a time outside 1980 to
    // 2107 is clamped to the nearest bound.
    const QDateTime lowest(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime highest(QDate(2107, 12, 31), QTime(23, 59, 58));
    const QDateTime local = time.toLocalTime();
    if (local < lowest)
        return lowest;
    if (local > highest)
        return highest;
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
}

bool peerHasIt(const FileSnapshot& snapshot, const FileCollector::File& file, int sendType)
{
    // A name may have several rows, and one that fits is enough. For type 1 a row of any size and
    // time counts.
    const QList<InjFileEntry> rows = snapshot.find(file.relative);
    if (sendType == 1)
        return !rows.isEmpty();
    const QDateTime dt = dosResolution(file.modified);
    for (const InjFileEntry& row : rows) {
        if (row.size == file.size && row.dt == dt)
            return true;
    }
    return false;
}

} // namespace

FileEmbedder::FileEmbedder(qint32 baseId, StepLog log)
    : m_baseId(baseId)
    , m_log(std::move(log))
{ }

void FileEmbedder::embedFiles(const QString& archive, const QString& sendPath, const QString& mask,
    int sendType, const QString& exclusions) const
{
    const QList<FileCollector::File> files = FileCollector(mask, exclusions).collect(sendPath);
    if (files.isEmpty())
        return;
    const FileSnapshot snapshot(FileSnapshot::Table::PeerHas, m_baseId);
    ZipArchive zip(archive, ZipArchive::Mode::Update);
    bool added = false;
    for (const FileCollector::File& file : files) {
        if (sendType > 0 && peerHasIt(snapshot, file, sendType))
            continue;
        m_log.line(
            QStringLiteral("Добавляем к архиву файл \"") + file.relative + QStringLiteral("\"..."), false);
        zip.addFile(file.path, QStringLiteral("Inj/") + file.relative);
        added = true;
    }
    // With nothing added, the archive is not saved again.
    if (added)
        zip.save();
}

void FileEmbedder::writeInjFileList(const QString& archive) const
{
    const QByteArray text
        = InjFileList::compose(FileSnapshot(FileSnapshot::Table::Extracted, m_baseId).rows());
    ZipArchive::addTextTo(archive, QStringLiteral("InjFileList.txt"), text);
}
