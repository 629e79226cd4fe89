/*
 * Answers libzip's source commands from one item of a shared ParallelDeflate. The result is taken
 * once, by the first OPEN or by a STAT that needs it, and kept in m_result; READ then copies from
 * it, with m_position as the mark. STAT names deflate as the method, so the data counts as
 * compressed. Failures are left in m_error, where libzip fetches them with ZIP_SOURCE_ERROR.
 */
#include "platform/DeflatedSource.h"

#include <QFile>

#include <cstring>
#include <sys/stat.h>

zip_source_t* DeflatedSource::create(
    std::shared_ptr<ParallelDeflate> deflate, int item, const QString& path, zip_error_t* error)
{
    auto* source = new DeflatedSource(std::move(deflate), item, path);
    // From here on libzip holds the object as its user data and ends its life with
    // ZIP_SOURCE_FREE. If creation fails, that command never comes, so the object is deleted here.
    zip_source_t* made = zip_source_function_create(&DeflatedSource::call, source, error);
    if (!made)
        delete source;
    return made;
}

DeflatedSource::DeflatedSource(std::shared_ptr<ParallelDeflate> deflate, int item, const QString& path)
    : m_deflate(std::move(deflate))
    , m_item(item)
    , m_path(path)
{
    zip_error_init(&m_error);
}

DeflatedSource::~DeflatedSource()
{
    // The item is either taken or dropped by this source, not both.
    if (!m_taken)
        m_deflate->drop(m_item);
    zip_error_fini(&m_error);
}

zip_int64_t DeflatedSource::call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<DeflatedSource*>(self)->handle(data, length, command);
}

zip_int64_t DeflatedSource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_STAT:
        return stat(data, length);
    case ZIP_SOURCE_OPEN:
        if (!take())
            return -1;
        m_position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 left = m_result.deflated.size() - m_position;
        // At the end of the data count is 0, which tells libzip that there is no more.
        const qint64 count = qMin(qint64(length), left);
        std::memcpy(data, m_result.deflated.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    case ZIP_SOURCE_CLOSE:
        // Written: only the sizes and the CRC are asked for afterwards.
        m_result.deflated = QByteArray();
        return 0;
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return attributes(data, length);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, length);
    case ZIP_SOURCE_FREE:
        // Nothing may touch a member after this.
        delete this;
        return 0;
    default:
        zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool DeflatedSource::take()
{
    // Later calls reuse the stored result, and a failed one reports its error again.
    if (!m_taken) {
        m_result = m_deflate->take(m_item);
        m_taken = true;
    }
    if (m_result.error.isEmpty())
        return true;
    // libzip gets only the error code; the text in m_result.error is not passed on.
    zip_error_set(&m_error, ZIP_ER_READ, 0);
    return false;
}

zip_int64_t DeflatedSource::stat(void* data, zip_uint64_t length)
{
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
    if (st == nullptr)
        return -1;
    zip_stat_init(st);
    // Asked before the save (the entries of an archive being changed): what the file says.
    if (!m_taken && !m_deflate->started()) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
            // If the file cannot be examined, valid stays 0: the call succeeds but claims nothing.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = zip_uint64_t(info.st_size);
            st->mtime = info.st_mtime;
        }
        return sizeof(*st);
    }
    // The sizes and the CRC exist only in the finished result, so STAT may take it before any
    // OPEN.
    if (!take())
        return -1;
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD
        | ZIP_STAT_ENCRYPTION_METHOD;
    st->size = zip_uint64_t(m_result.size);
    st->comp_size = zip_uint64_t(m_result.deflated.size());
    st->crc = m_result.crc;
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    // CLOSE leaves a null array, whose size of 0 must not pass for the compressed size.
    if (m_position > 0 || m_result.deflated.isNull())
        st->valid &= ~zip_uint64_t(ZIP_STAT_COMP_SIZE); // written already; libzip counts it itself
    return sizeof(*st);
}

// As libzip's own file source gives them: a Unix file with its mode.
zip_int64_t DeflatedSource::attributes(void* data, zip_uint64_t length)
{
    if (length < sizeof(zip_file_attributes_t)) {
        zip_error_set(&m_error, ZIP_ER_INVAL, 0);
        return -1;
    }
    auto* result = static_cast<zip_file_attributes_t*>(data);
    zip_file_attributes_init(result);
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        result->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        result->host_system = ZIP_OPSYS_UNIX;
        // The Unix mode goes in the upper 16 bits, the DOS read-only flag in the lowest: mode
        // 0100644 gives 0x81A40000, mode 0100444 gives 0x81240001.
        result->external_file_attributes
            = (zip_uint32_t(info.st_mode) << 16) | ((info.st_mode & S_IWUSR) ? 0 : 1);
    }
    return sizeof(*result);
}
