/*
 * Opens, lists, extracts and changes ZIP archives through libzip, and turns libzip's errors into
 * Russian Failure texts. The constructor opens the archive and indexes its names with "\" turned
 * into "/"; lookups, addFolders and putSource work on that index, so it has to follow every entry
 * added. Adding a file or data only registers a source with libzip, and the bytes are compressed
 * and written when save() closes the archive. After a save, successful or not, the handle is gone
 * and handle() throws for calls that need it. Extraction writes to a temporary file first and
 * renames it over the target once the content has been read to its end and its length checked.
 */
#include "platform/ZipArchive.h"

#include "platform/Clock.h"
#include "platform/DeflatedSource.h"
#include "platform/Failure.h"
#include "platform/LeftoverFiles.h"
#include "platform/ParallelDeflate.h"
#include "platform/SystemErrorText.h"
#include "platform/ZipFileSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <zip.h>

namespace {

// zlib's own default, as Info-ZIP uses; libzip would otherwise take the slowest level.
constexpr zip_uint32_t kDeflateLevel = 6;

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// Groups libzip's codes into a few Russian messages and appends the detail in parentheses when
// there is one. A code without a case of its own gets the general "ошибка ZIP", so the detail is
// then what tells such errors apart.
QString describe(int code, const QString& detail)
{
    QString text;
    switch (code) {
    case ZIP_ER_NOENT:
        text = QStringLiteral("файл не найден");
        break;
    case ZIP_ER_NOZIP:
        text = QStringLiteral("файл не является ZIP-архивом");
        break;
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        text = QStringLiteral("архив поврежден");
        break;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
        text = QStringLiteral("данные архива повреждены");
        break;
    case ZIP_ER_OPEN:
        text = QStringLiteral("файл не удается открыть");
        break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        text = QStringLiteral("ошибка чтения");
        break;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
        text = QStringLiteral("ошибка записи");
        break;
    case ZIP_ER_TMPOPEN:
        text = QStringLiteral("не удается создать временный файл");
        break;
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
        text = QStringLiteral("не удается заменить файл");
        break;
    case ZIP_ER_MEMORY:
        text = QStringLiteral("недостаточно памяти");
        break;
    case ZIP_ER_COMPNOTSUPP:
        text = QStringLiteral("метод сжатия не поддерживается");
        break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        text = QStringLiteral("архив зашифрован");
        break;
    default:
        text = QStringLiteral("ошибка ZIP");
        break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')';
}

// Picks the detail by the kind of error: for a system error it is the text of the stored errno,
// otherwise libzip's own wording. The result is a QString of its own, so the caller may finish or
// free the error afterwards.
QString describe(zip_error_t* error)
{
    // libzip words a system error with the system's text, English on most servers.
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return describe(zip_error_code_zip(error), SystemErrorText::of(zip_error_code_system(error)));
    return describe(zip_error_code_zip(error), QString::fromLocal8Bit(zip_error_strerror(error)));
}

// libzip checks the CRC but not the length: a damaged entry whose data ends early, with the CRC of
// what is left (an empty one has CRC 0), would otherwise read as a shorter file without complaint.
void checkLength(zip_t* archive, int index, qint64 length, const QString& what)
{
    // An entry whose size libzip cannot tell passes without a complaint: the comparison needs both
    // a successful stat and the ZIP_STAT_SIZE bit.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && zip_uint64_t(length) != stat.size)
        throw Failure(
            what + QStringLiteral(": элемент повреждён (его длина не совпадает с указанной в архиве)."));
}

// For calls such as zip_open that report a bare code instead of an error object. When the code is
// of the system kind, libzip fills in the current errno.
QString describeCode(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = describe(&error);
    zip_error_fini(&error);
    return text;
}

// The key form of names in m_index: "Inj\a.txt" and "Inj/a.txt" both become "Inj/a.txt". Letter
// case stays as it is.
QString normalized(const QString& name)
{
    QString result = name;
    result.replace(u'\\', u'/');
    return result;
}

// Decides the encoding of a stored name: UTF-8 when the entry is flagged so, is plain ASCII or its
// bytes happen to be valid UTF-8; otherwise the DOS Cyrillic code page. The bytes 8F E0, for
// example, cannot start a UTF-8 text, so they are read as "Пр". Returns a null string when libzip
// has no name for the index.
QString decodeName(zip_t* archive, zip_uint64_t index)
{
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr)
        return QString();
    const QByteArray bytes(raw);
    // Strict decoding returns the raw bytes unchanged only for UTF-8 flagged or plain ASCII names.
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Kept as a QString on purpose: the decoder works only when its result is converted, so
    // hasError() means something only after this line.
    const QString asUtf8 = utf8.decode(bytes);
    if ((strict != nullptr && bytes == QByteArray(strict)) || !utf8.hasError())
        return asUtf8;
    QStringDecoder oem("IBM866");
    if (oem.isValid())
        return oem.decode(bytes);
    // Reached only when Qt has no IBM866 converter; the strict form from libzip is then preferred
    // to the raw bytes.
    return QString::fromUtf8(strict != nullptr ? strict : raw);
}

// Moves a time into the range the DOS fields can hold, in local time, as ZIP stores it. A file
// dated 1970 becomes 1980-01-01 00:00:00. setEntryTime relies on this: the year minus 1980 must
// fit seven bits.
QDateTime dosTime(const QDateTime& time)
{
    // The DOS fields hold 1980 to 2107 in 2-second steps.
    const QDateTime lowest(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime highest(QDate(2107, 12, 31), QTime(23, 59, 58));
    QDateTime value = time.toLocalTime();
    if (value < lowest)
        value = lowest;
    if (value > highest)
        value = highest;
    return value;
}

// Frees a source that has not been handed to an archive yet. Once libzip has accepted it, the
// holder must release() it, or it would be freed twice.
struct SourceFree
{
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Closes an entry opened for reading when its scope ends, also when a Failure is thrown halfway.
// Such a handle has to be closed before its archive is.
struct FileClose
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A uniquely named file beside the target, removed unless it was renamed into place.
struct TemporaryBeside
{
    // Target "a.txt" gives ".a.txt.", a random number in base 36 and ".part" in the same folder.
    // Staying in that folder keeps the later rename within one file system, where it replaces the
    // target in one step.
    explicit TemporaryBeside(const QFileInfo& target)
        : file(target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.'
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part"))
    { }
    ~TemporaryBeside()
    {
        // Without done, an exception anywhere in the extraction ends here and takes the partial
        // file away. After the rename the old name no longer belongs to this object, so nothing is
        // removed.
        if (!done) {
            file.close();
            file.remove();
        }
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    QFile file;
    bool done = false;
};

} // namespace

void ZipArchive::ZipCloser::operator()(zip* archive) const
{
    // Discards instead of closing: zip_close would write pending changes, while an object
    // destroyed without save() has to leave the disk untouched.
    zip_discard(archive);
}

ZipArchive::ZipArchive(const QString& path, Mode mode)
    : m_path(path)
{
    // No ZIP_CHECKCONS: it refuses archives with harmless header differences that other tools accept;
    // a damaged directory still fails to open and damaged data fails its CRC check on reading.
    int flags = 0;
    switch (mode) {
    case Mode::Read:
        flags |= ZIP_RDONLY;
        break;
    case Mode::Update:
        break;
    case Mode::UpdateOrCreate:
        flags |= ZIP_CREATE;
        break;
    case Mode::Create:
        flags = ZIP_CREATE | ZIP_TRUNCATE;
        break;
    }
    // Comes before the clean-up of leftovers, so a wrong path throws before anything in its folder
    // is touched.
    if ((mode == Mode::Read || mode == Mode::Update) && !QFileInfo::exists(path))
        throw Failure(QStringLiteral("Архив ") + quoted(path) + QStringLiteral(" не найден."));
    // An update killed before its rename left its temporary file here; this update replaces it.
    if (mode != Mode::Read)
        LeftoverFiles::removeBesideArchive(path, Clock::instance().now());
    if (mode == Mode::Read) {
        int code = ZIP_ER_OK;
        m_zip.reset(zip_open(QFile::encodeName(path).constData(), flags, &code));
        if (!m_zip)
            throw Failure(QStringLiteral("Не удается открыть архив ") + quoted(path) + QStringLiteral(": ")
                + describeCode(code) + u'.');
    } else {
        // An archive that is changed is written through a source of our own, which syncs it before the
        // rename.
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = ZipFileSource::create(path, &error);
        m_zip.reset(source ? zip_open_from_source(source, flags, &error) : nullptr);
        if (!m_zip) {
            // libzip takes the source over only when the open succeeds; after a failure it is
            // still ours to free.
            if (source)
                zip_source_free(source);
            // The text has to be taken before zip_error_fini, which releases what the error holds.
            const QString text = describe(&error);
            zip_error_fini(&error);
            throw Failure(QStringLiteral("Не удается открыть архив ") + quoted(path) + QStringLiteral(": ")
                + text + u'.');
        }
        zip_error_fini(&error);
    }
    rebuildIndex();
}

ZipArchive::~ZipArchive() = default;
// A moved-from archive has no libzip handle left, so handle() reports it as closed, just as after
// save().
ZipArchive::ZipArchive(ZipArchive&& other) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept = default;

// The gate to libzip for the public operations: it throws once save() or a move has taken the
// handle, so a null pointer does not reach the library.
zip* ZipArchive::handle() const
{
    if (!m_zip)
        throw Failure(QStringLiteral("Архив ") + quoted(m_path) + QStringLiteral(" уже закрыт."));
    return m_zip.get();
}

// Words the last error recorded in the archive, so it must directly follow the failed call and
// needs m_zip to be set. Errors of zip_fread are kept in the entry's own handle and are described
// from there instead.
void ZipArchive::fail(const QString& what) const
{
    throw Failure(what + QStringLiteral(": ") + describe(zip_get_error(m_zip.get())) + u'.');
}

void ZipArchive::rebuildIndex()
{
    m_index.clear();
    const zip_int64_t count = zip_get_num_entries(m_zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = normalized(decodeName(m_zip.get(), zip_uint64_t(i)));
        // The first entry of a name wins. With "a\b.txt" at 0 and "a/b.txt" at 3, looking up
        // either spelling gives 0.
        if (!m_index.contains(name))
            m_index.insert(name, int(i));
    }
}

int ZipArchive::entryCount() const
{
    return int(zip_get_num_entries(handle(), 0));
}

QList<ZipEntryInfo> ZipArchive::entries() const
{
    zip_t* archive = handle();
    QList<ZipEntryInfo> result;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    result.reserve(int(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        // libzip marks in stat.valid which fields it filled in; time and size are copied only when
        // their bit is set and otherwise keep the defaults of ZipEntryInfo.
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            fail(QStringLiteral("Ошибка чтения архива ") + quoted(m_path));
        ZipEntryInfo info;
        info.storedName = decodeName(archive, zip_uint64_t(i));
        info.name = normalized(info.storedName);
        if (stat.valid & ZIP_STAT_MTIME)
            info.modified = QDateTime::fromSecsSinceEpoch(stat.mtime);
        if (stat.valid & ZIP_STAT_SIZE)
            info.size = qint64(stat.size);
        result.append(info);
    }
    return result;
}

int ZipArchive::indexOf(const QString& name) const
{
    // Called only for its check: a closed archive throws here instead of answering "not found".
    handle();
    return m_index.value(normalized(name), -1);
}

QByteArray ZipArchive::read(int index) const
{
    zip_t* archive = handle();
    const QString name = decodeName(archive, zip_uint64_t(index));
    const QString what = QStringLiteral("Не удается прочитать элемент ") + quoted(name)
        + QStringLiteral(" архива ") + quoted(m_path);
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        fail(what);
    QByteArray content;
    char buffer[65536];
    for (;;) {
        // Must run until it returns 0, since libzip compares the CRC when it reaches the end of
        // the data. A negative result is an error, a damaged CRC among them.
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            throw Failure(what + QStringLiteral(": ") + describe(zip_file_get_error(file.get())) + u'.');
        if (got == 0)
            break;
        content.append(buffer, qsizetype(got));
    }
    checkLength(archive, index, content.size(), what);
    return content;
}

void ZipArchive::extract(int index, const QString& targetFile) const
{
    zip_t* archive = handle();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
        fail(QStringLiteral("Ошибка чтения архива ") + quoted(m_path));
    const QString name = decodeName(archive, zip_uint64_t(index));
    const QString what = QStringLiteral("Не удается извлечь элемент ") + quoted(name)
        + QStringLiteral(" архива ") + quoted(m_path);
    // Folder entries have a name but no content to write; extractAll creates them itself and does
    // not come here with one.
    if (normalized(name).endsWith(u'/'))
        throw Failure(what + QStringLiteral(": это каталог."));

    const QFileInfo target(targetFile);
    // The result is not looked at: if the folder could not be made, opening the temporary file
    // below fails and reports it.
    QDir().mkpath(target.absolutePath());
    const QString cannotWrite
        = QStringLiteral("Не удается записать файл ") + quoted(targetFile) + QStringLiteral(": ");
    // A temporary file beside the target, renamed over it only when complete. No sync per file: an
    // extraction writes thousands of files, and a rename never exposes a half-written one.
    TemporaryBeside out(target);
    if (!out.file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Failure(cannotWrite + out.file.errorString() + u'.');
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        fail(what);
    char buffer[65536];
    qint64 length = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            throw Failure(what + QStringLiteral(": ") + describe(zip_file_get_error(file.get())) + u'.');
        if (got == 0)
            break;
        if (out.file.write(buffer, got) != got)
            throw Failure(cannotWrite + out.file.errorString() + u'.');
        length += got;
    }
    // Checked before the rename, so a damaged entry leaves an existing target as it was.
    checkLength(archive, index, length, what);
    // QFile buffers its writes, so a full disk may show only here. It also has to precede
    // setFileTime, as a later write would set the modification time to now again.
    if (!out.file.flush())
        throw Failure(cannotWrite + out.file.errorString() + u'.');
    if (stat.valid & ZIP_STAT_MTIME)
        out.file.setFileTime(QDateTime::fromSecsSinceEpoch(stat.mtime), QFileDevice::FileModificationTime);
    out.file.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(QFile::encodeName(out.file.fileName()).toStdString(),
        QFile::encodeName(targetFile).toStdString(), error);
    if (error)
        throw Failure(cannotWrite + QString::fromLocal8Bit(error.message()) + u'.');
    out.done = true;
}

void ZipArchive::extractAll(const QString& folder) const
{
    // All names are checked before the first write, so one bad name near the end stops the whole
    // extraction with the folder still unchanged.
    const QList<ZipEntryInfo> all = entries();
    for (const ZipEntryInfo& entry : all) {
        if (!isSafeRelativeName(entry.name)) {
            throw Failure(QStringLiteral("Архив ") + quoted(m_path)
                + QStringLiteral(" содержит недопустимое имя ") + quoted(entry.storedName)
                + QStringLiteral("; ничего не извлечено."));
        }
    }
    const QDir target(folder);
    // The position in the list is also the libzip index, as entries() lists them in stored order.
    // Of two entries with the same name the later one ends up on disk. Folders without an entry of
    // their own are created by extract().
    for (int i = 0; i < all.size(); ++i) {
        const QString path = target.filePath(all[i].name);
        if (all[i].isFolder()) {
            if (!QDir().mkpath(path))
                throw Failure(QStringLiteral("Не удается создать каталог ") + quoted(path) + u'.');
        } else {
            extract(i, path);
        }
    }
}

void ZipArchive::addFile(const QString& sourceFile, const QString& entryName)
{
    zip_t* archive = handle();
    const QString name = normalized(entryName);
    const QString what = QStringLiteral("Не удается добавить файл ") + quoted(sourceFile)
        + QStringLiteral(" в архив ") + quoted(m_path);
    const QFileInfo info(sourceFile);
    if (!info.isFile())
        throw Failure(what + QStringLiteral(": файл не найден."));
    if (!isSafeRelativeName(name) || name.endsWith(u'/'))
        throw Failure(what + QStringLiteral(": недопустимое имя элемента ") + quoted(entryName) + u'.');

    // Before the file itself, so that new folder entries stand ahead of it in the archive.
    addFolders(name);
    zip_error_t error;
    zip_error_init(&error);
    const QString absolute = info.absoluteFilePath();
    // Decided by the size at this moment. Files up to the limit are queued in m_deflate and reach
    // libzip already compressed; larger ones are compressed by libzip while zip_close runs. In
    // both cases sourceFile has to stay in place until save().
    const bool parallel = info.size() <= ParallelDeflate::kMaxFileSize;
    std::unique_ptr<zip_source_t, SourceFree> source;
    if (parallel) {
        // Made with the first file that needs it and shared by all later ones, so that save() can
        // start them together.
        if (!m_deflate)
            m_deflate = std::make_shared<ParallelDeflate>(int(kDeflateLevel));
        source.reset(DeflatedSource::create(m_deflate, m_deflate->add(absolute), absolute, &error));
    } else {
        // A big file streams through libzip's own compression instead of lying in memory.
        source.reset(zip_source_file_create(QFile::encodeName(absolute).constData(), 0, -1, &error));
    }
    if (!source) {
        const QString text = describe(&error);
        zip_error_fini(&error);
        throw Failure(what + QStringLiteral(": ") + text + u'.');
    }
    zip_error_fini(&error);
    const qint64 index = putSource(name, source.get());
    if (index < 0)
        fail(what);
    source.release(); // the archive owns it now
    // Already deflated: the entry takes the method its source reports.
    if (!parallel
        && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
        fail(what);
    // Needs the index from putSource, so it comes after the entry exists. The time is the one read
    // from the file now, not at save().
    setEntryTime(index, info.lastModified(), what);
}

void ZipArchive::addData(const QString& entryName, const QByteArray& content, const QDateTime& modified)
{
    zip_t* archive = handle();
    const QString name = normalized(entryName);
    const QString what = QStringLiteral("Не удается добавить элемент ") + quoted(entryName)
        + QStringLiteral(" в архив ") + quoted(m_path);
    if (!isSafeRelativeName(name) || name.endsWith(u'/'))
        throw Failure(what + QStringLiteral(": недопустимое имя элемента."));

    addFolders(name);
    // The source keeps its own copy, so the caller's buffer may go away before save().
    zip_error_t error;
    zip_error_init(&error);
    // Starts as an empty memory source. The begin, write and commit steps below copy the content
    // into it; a failure in any of them is reported as lack of memory.
    std::unique_ptr<zip_source_t, SourceFree> source(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!source || zip_source_begin_write(source.get()) != 0
        || zip_source_write(source.get(), content.constData(), zip_uint64_t(content.size())) < 0
        || zip_source_commit_write(source.get()) != 0) {
        throw Failure(what + QStringLiteral(": ") + describeCode(ZIP_ER_MEMORY) + u'.');
    }
    const qint64 index = putSource(name, source.get());
    if (index < 0)
        fail(what);
    source.release();
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
        fail(what);
    setEntryTime(index, modified.isValid() ? modified : Clock::instance().now(), what);
}

void ZipArchive::addFolders(const QString& normalizedName)
{
    zip_t* archive = handle();
    // For "Inj/sub/a.txt" the slashes at 3 and 7 give "Inj/" and then "Inj/sub/", parents first. A
    // slash at the very end would stop the loop, so a name is not taken for its own parent.
    for (qsizetype slash = normalizedName.indexOf(u'/'); slash >= 0 && slash + 1 < normalizedName.size();
         slash = normalizedName.indexOf(u'/', slash + 1)) {
        const QString folder = normalizedName.left(slash + 1);
        if (m_index.contains(folder))
            continue;
        const QString what = QStringLiteral("Не удается добавить каталог ") + quoted(folder)
            + QStringLiteral(" в архив ") + quoted(m_path);
        const zip_int64_t index = zip_dir_add(archive, folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            fail(what);
        // Recorded at once, so the next file in the same folder finds the entry and does not add
        // it a second time.
        m_index.insert(folder, int(index));
        setEntryTime(index, Clock::instance().now(), what);
    }
}

// Puts a source under a name, replacing an entry in its place or adding one at the end, and
// returns its index, or -1 with the reason left in the archive's error. The name must already be
// normalized, since it is used as the key of m_index.
qint64 ZipArchive::putSource(const QString& normalizedName, zip_source* source)
{
    zip_t* archive = handle();
    const QByteArray utf8 = normalizedName.toUtf8();
    // An exact match first; otherwise a name that differs only in its separators is replaced and renamed.
    zip_int64_t index = zip_name_locate(archive, utf8.constData(), 0);
    if (index < 0)
        index = m_index.value(normalizedName, -1);
    if (index >= 0) {
        if (zip_file_replace(archive, zip_uint64_t(index), source, 0) != 0)
            return -1;
        // An entry stored as "Inj\a.txt" is found through m_index for "Inj/a.txt" and gets the new
        // spelling here. When the decoded name already matches, it is left alone.
        if (decodeName(archive, zip_uint64_t(index)) != normalizedName
            && zip_file_rename(archive, zip_uint64_t(index), utf8.constData(), ZIP_FL_ENC_UTF_8) != 0) {
            return -1;
        }
    } else {
        index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return -1;
    }
    if (!m_index.contains(normalizedName))
        m_index.insert(normalizedName, int(index));
    return index;
}

void ZipArchive::setEntryTime(qint64 index, const QDateTime& modified, const QString& what)
{
    const QDateTime value = dosTime(modified);
    const QDate date = value.date();
    const QTime time = value.time();
    // Packs the date as year since 1980, month and day in 7, 4 and 5 bits, the time as hour,
    // minute and half seconds in 5, 6 and 5. For 2024-03-15 10:30:45 this gives 44, 3, 15,
    // together 22639, and 10, 30, 22, together 21462; the time reads back as 10:30:44.
    const auto dosDate = zip_uint16_t(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    const auto dosClock = zip_uint16_t((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    if (zip_file_set_dostime(handle(), zip_uint64_t(index), dosClock, dosDate, 0) != 0)
        fail(what);
}

void ZipArchive::save()
{
    zip_t* archive = handle();
    // Has to come before zip_close, which pulls the compressed data out of the sources.
    if (m_deflate)
        m_deflate->start();
    if (zip_close(archive) != 0) {
        // Taken before the reset below, which frees the archive together with its error. An error
        // noted by the deflater replaces libzip's text.
        QString text = describe(zip_get_error(archive));
        if (m_deflate && !m_deflate->firstError().isEmpty())
            text = m_deflate->firstError();
        m_zip.reset(); // discards the changes; the file on disk stays as it was
        m_deflate.reset();
        throw Failure(QStringLiteral("Не удается сохранить архив ") + quoted(m_path) + QStringLiteral(": ")
            + text + u'.');
    }
    m_deflate.reset();
    (void)m_zip.release(); // zip_close freed it
    // The object is now closed; entry indexes obtained earlier mean nothing for an archive opened
    // anew.
    m_index.clear();
}

QDateTime ZipArchive::firstEntryTime(const QString& path)
{
    // A folder at the path (an archive name left empty) is no archive either.
    if (!QFileInfo(path).isFile())
        return zeroDateTime();
    const ZipArchive archive(path, Mode::Read);
    if (archive.entryCount() == 0)
        return zeroDateTime();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.handle(), 0, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_MTIME))
        archive.fail(QStringLiteral("Ошибка чтения архива ") + quoted(path));
    return QDateTime::fromSecsSinceEpoch(stat.mtime);
}

QStringList ZipArchive::entryNames(const QString& path)
{
    const ZipArchive archive(path, Mode::Read);
    QStringList names;
    const int count = archive.entryCount();
    names.reserve(count);
    // Names are decoded but not normalized, so a stored "\" stays visible to the caller.
    for (int i = 0; i < count; ++i)
        names.append(decodeName(archive.handle(), zip_uint64_t(i)));
    return names;
}

QList<ZipEntryInfo> ZipArchive::entryDetails(const QString& path)
{
    return ZipArchive(path, Mode::Read).entries();
}

void ZipArchive::extractEntry(const QString& path, const QString& entryName, const QString& targetFile)
{
    const ZipArchive archive(path, Mode::Read);
    const int index = archive.indexOf(entryName);
    if (index < 0) {
        throw Failure(QStringLiteral("В архиве ") + quoted(path) + QStringLiteral(" нет элемента ")
            + quoted(entryName) + u'.');
    }
    archive.extract(index, targetFile);
}

void ZipArchive::addFileTo(const QString& path, const QString& sourceFile, const QString& entryName)
{
    // Mode Update, so the archive must exist already. If adding fails, the exception skips save()
    // and the destructor drops the change.
    ZipArchive archive(path, Mode::Update);
    archive.addFile(sourceFile, entryName);
    archive.save();
}

void ZipArchive::addTextTo(const QString& path, const QString& entryName, const QByteArray& content)
{
    ZipArchive archive(path, Mode::Update);
    archive.addData(entryName, content);
    archive.save();
}

QDateTime ZipArchive::zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool ZipArchive::isSafeRelativeName(const QString& name)
{
    const QString path = normalized(name);
    // A NUL is refused because it would cut the path short once it is passed to the system as a C
    // string.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0)))
        return false;
    // Refuses "C:/x" and also "C:x", which is relative to a drive. The first character is not
    // examined, so "1:x" is refused as well.
    if (path.size() >= 2 && path[1] == u':')
        return false;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    // Only a whole ".." part counts: "a/../b" is refused even though it stays inside the folder,
    // while "a..b" passes. A trailing "/" passes too, so addFile and addData test for it
    // themselves.
    for (const QString& part : parts) {
        if (part == QStringLiteral(".."))
            return false;
    }
    return true;
}

void ZipArchive::verify(const QString& path)
{
    const ZipArchive archive(path, Mode::Read);
    zip_t* handle = archive.handle();
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count <= 0)
        throw Failure(QStringLiteral("Архив ") + quoted(path) + QStringLiteral(" пуст."));
    char buffer[65536];
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString what = QStringLiteral("Не удается прочитать элемент ")
            + quoted(decodeName(handle, zip_uint64_t(i))) + QStringLiteral(" архива ") + quoted(path);
        // Opened inside the loop, so each entry is closed before the next one is opened.
        std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(handle, zip_uint64_t(i), 0));
        if (!file)
            archive.fail(what);
        for (;;) {
            // The data is thrown away; reading on to 0 is what makes libzip unpack the entry fully
            // and compare its CRC.
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                throw Failure(what + QStringLiteral(": ") + describe(zip_file_get_error(file.get())) + u'.');
            if (got == 0)
                break;
        }
    }
}
