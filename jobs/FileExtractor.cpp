/*
 * Unpacks the embedded files of an archive below one folder and keeps the database in step.
 * extractEmbeddedFiles reads the entry list, then extractEntries filters each entry, has
 * safeFolder check and make its folder, extracts it and appends a row to a list that the caller
 * owns; the rows are stored at the end, whether or not an entry threw. readInjFileList serves the
 * other direction: it parses the peer's list and stores it for the comparison made when files are
 * sent.
 */
#include "jobs/FileExtractor.h"

#include "jobs/FileCollector.h"
#include "jobs/FileSnapshot.h"
#include "jobs/InjFileList.h"
#include "platform/Failure.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

// Names are compared with backslashes, so slashes are turned round before each test against this
// prefix; letter case counts.
const QString kPrefix = QStringLiteral("Inj\\");

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

bool excluded(const QList<FileMask>& masks, const QString& name)
{
    for (const FileMask& mask : masks) {
        if (mask.matches(name))
            return true;
    }
    return false;
}

} // namespace

FileExtractor::FileExtractor(qint32 baseId, StepLog log)
    : m_baseId(baseId)
    , m_log(std::move(log))
{ }

void FileExtractor::extractEmbeddedFiles(
    const QString& archive, const QString& recPath, const QString& exclusions) const
{
    const QList<FileMask> masks = FileCollector::masksOf(exclusions);
    const ZipArchive zip(archive, ZipArchive::Mode::Read);
    const QList<ZipEntryInfo> entries = zip.entries();
    // With no folder set, one message is enough, and it appears only if the archive has embedded
    // files at all; nothing is recorded.
    if (recPath.trimmed().isEmpty()) {
        for (const ZipEntryInfo& entry : entries) {
            if (QString(entry.name).replace(u'/', u'\\').startsWith(kPrefix)) {
                // Relative to the working folder they would land anywhere; the peer sends them again.
                m_log.line(
                    QStringLiteral("Ошибка! Не указан каталог для извлечения внедренных файлов."), true);
                return;
            }
        }
        return;
    }
    const QString root = QDir::cleanPath(QDir(recPath).absolutePath());
    FileSnapshot snapshot(FileSnapshot::Table::Extracted, m_baseId);
    // Rows only for files in place (a row tells the peer never to send the file again), written
    // together at the end, also when a later entry fails.
    QList<InjFileEntry> extracted;
    try {
        extractEntries(zip, entries, recPath, root, masks, extracted);
    } catch (...) {
        snapshot.recordAll(extracted);
        throw;
    }
    snapshot.recordAll(extracted);
}

void FileExtractor::extractEntries(const ZipArchive& zip, const QList<ZipEntryInfo>& entries,
    const QString& recPath, const QString& root, const QList<FileMask>& masks,
    QList<InjFileEntry>& extracted) const
{
    for (int i = 0; i < entries.size(); ++i) {
        const QString name = QString(entries[i].storedName).replace(u'/', u'\\');
        // Names ending in a backslash are folders. The masks see the whole name, prefix included:
        // "*.txt" excludes "Inj\sub\a.txt", but "a.txt" does not.
        if (!name.startsWith(kPrefix) || name.endsWith(u'\\') || excluded(masks, name))
            continue;
        // A stored "Inj/sub/a.txt" has become "Inj\sub\a.txt" and gives "sub/a.txt" here.
        const QString relative = name.mid(kPrefix.size()).replace(u'\\', u'/');
        if (!ZipArchive::isSafeRelativeName(relative)) {
            m_log.line(QStringLiteral("Ошибка! Файл ") + quoted(entries[i].storedName)
                    + QStringLiteral(" из архива не извлекается: его путь выходит за пределы каталога ")
                    + quoted(recPath) + u'.',
                true);
            continue;
        }
        const QString clean = QDir::cleanPath(relative);
        const QString target = root + u'/' + clean;
        // For "sub/a.txt" the slash is at 3 and the folder is "sub"; for "a.txt" there is none
        // (-1) and the file goes straight into root.
        const qsizetype slash = clean.lastIndexOf(u'/');
        const QString folder = safeFolder(root, slash < 0 ? QString() : clean.left(slash));
        const QFileInfo existing(target);
        if (folder.isEmpty() || (existing.exists() && !existing.isSymLink() && !existing.isFile())) {
            m_log.line(QStringLiteral("Ошибка! Файл ") + quoted(entries[i].storedName)
                    + QStringLiteral(" из архива не извлекается: на его пути в каталоге ") + quoted(recPath)
                    + QStringLiteral(" стоит ссылка или файл, а не каталог."),
                true);
            continue;
        }
        m_log.line(QStringLiteral("Извлекается файл в ") + quoted(target) + QStringLiteral("..."), false);
        // A symbolic link at the target itself is replaced by the rename, never written through.
        zip.extract(i, target);
        extracted.append(InjFileEntry { clean, entries[i].modified, entries[i].size });
    }
}

void FileExtractor::readInjFileList(const QString& archive) const
{
    const ZipArchive zip(archive, ZipArchive::Mode::Read);
    const QList<ZipEntryInfo> entries = zip.entries();
    // Read whole first: a line that cannot be read stores nothing of the list.
    QList<InjFileEntry> list;
    for (int i = 0; i < entries.size(); ++i) {
        // If several entries bear this name, their lists are joined in archive order.
        if (entries[i].storedName == QStringLiteral("InjFileList.txt"))
            list += InjFileList::parse(zip.read(i), archive);
    }
    FileSnapshot(FileSnapshot::Table::PeerHas, m_baseId).recordAll(list);
}

QString FileExtractor::safeFolder(const QString& root, const QString& relative)
{
    // Only the parts below root are checked for links; root itself may be one.
    if (!QDir().mkpath(root))
        throw Failure(QStringLiteral("Ошибка! Не удается создать каталог ") + quoted(root) + u'.');
    QString folder = root;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        folder += u'/' + part;
        const QFileInfo info(folder);
        // Tested before exists(), which follows links: a link to a missing target would otherwise
        // pass for a free name.
        if (info.isSymLink())
            return QString();
        if (!info.exists()) {
            // One level at a time, so that each part is checked before anything is made below it.
            if (!QDir().mkdir(folder))
                throw Failure(QStringLiteral("Ошибка! Не удается создать каталог ") + quoted(folder) + u'.');
        } else if (!info.isDir()) {
            return QString();
        }
    }
    return folder;
}
