#pragma once

#include "platform/ZipEntryInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;
struct zip_source;
class ParallelDeflate;

/// A ZIP archive on disk (exchange archives, data-unload archives), read and changed through libzip.
///
/// Entry names are data from outside: no function here derives a file path from one, except
/// extractAll, which refuses the whole archive when a name would leave its folder. "/" and "\" in
/// names are treated alike when entries are looked up. Every failure throws Failure with a Russian text
/// that names the archive; a failed update leaves the file on disk as it was.
///
/// Changes are collected in memory and written by save(), which replaces the file atomically (a
/// temporary file beside it, then a rename) and syncs it to disk. Destroying the object without save()
/// drops the changes.
class ZipArchive final
{
public:
    enum class Mode
    {
        /// Read an existing archive.
        Read,
        /// Change an existing archive.
        Update,
        /// Change an archive, starting an empty one when the file is missing.
        UpdateOrCreate,
        /// Start an empty archive; save() replaces whatever lies at the path.
        Create,
    };

    /// Throws Failure when the file is missing (Read, Update), is not a ZIP archive or is damaged.
    ZipArchive(const QString& path, Mode mode);
    ~ZipArchive();
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const QString& path() const { return m_path; }

    /// All entries in stored order, the ones added since opening at the end.
    QList<ZipEntryInfo> entries() const;
    int entryCount() const;
    /// Index of the entry of that name, "/" and "\" alike, letter case significant; -1 when none.
    int indexOf(const QString& name) const;

    /// The uncompressed content of an entry (checked against its CRC).
    QByteArray read(int index) const;
    /// Writes an entry's content to targetFile, replacing it through a temporary file beside it, and
    /// gives the file the entry's time. Missing parent folders of the target are created.
    void extract(int index, const QString& targetFile) const;
    /// Extracts every entry below folder (folder entries become folders). Refuses the archive, before
    /// anything is written, when a name is absolute or has a ".." part.
    void extractAll(const QString& folder) const;

    /// Adds sourceFile as entryName ("\" stored as "/"), deflated, dated with the file's modification
    /// time; adds the folder entries on the way ("Inj/", "Inj/sub/") when missing; replaces an entry of
    /// the same name. The file is read by save(), which deflates the files added on several threads.
    void addFile(const QString& sourceFile, const QString& entryName);
    /// Adds or replaces a deflated entry holding content, dated `modified` (the clock's now when invalid).
    void addData(const QString& entryName, const QByteArray& content, const QDateTime& modified = {});
    /// Writes the changes under the archive's own path atomically and syncs file and folder. The archive
    /// is closed afterwards; open it again to go on. An archive left with no entries is removed.
    void save();

    /// Date of the first stored entry (DOS date-time, local); zeroDateTime() when no file lies at the
    /// path or the archive has no entries. Throws Failure when the file is not a readable archive.
    static QDateTime firstEntryTime(const QString& path);
    /// Names of all entries in stored order, as stored.
    static QStringList entryNames(const QString& path);
    static QList<ZipEntryInfo> entryDetails(const QString& path);
    /// Extracts the entry named entryName ("/" and "\" alike) to targetFile; see extract().
    static void extractEntry(const QString& path, const QString& entryName, const QString& targetFile);
    /// Opens the archive, adds sourceFile as entryName (see addFile) and saves it.
    static void addFileTo(const QString& path, const QString& sourceFile, const QString& entryName);
    /// Opens the archive, adds a text entry such as "InjFileList.txt" (content already encoded) and saves.
    static void addTextTo(const QString& path, const QString& entryName, const QByteArray& content);

    /// 1899-12-30 00:00 local, the zero date-time of the settings database.
    static QDateTime zeroDateTime();
    /// True for a relative name ("/" or "\" separated) without a root, drive or ".." part.
    static bool isSafeRelativeName(const QString& name);
    /// Reads every entry to its end, checking its CRC, without holding an entry in memory. Throws
    /// Failure naming the archive when it is missing, not a ZIP archive, damaged or holds no entries.
    static void verify(const QString& path);

private:
    struct ZipCloser
    {
        void operator()(zip* archive) const;
    };

    zip* handle() const;
    void addFolders(const QString& normalizedName);
    qint64 putSource(const QString& normalizedName, zip_source* source);
    void setEntryTime(qint64 index, const QDateTime& modified, const QString& name);
    void rebuildIndex();
    [[noreturn]] void fail(const QString& what) const;

    QString m_path;
    std::unique_ptr<zip, ZipCloser> m_zip;
    QHash<QString, int> m_index;
    /// The files added for save() to deflate; shared with their sources in the archive.
    std::shared_ptr<ParallelDeflate> m_deflate;
};
