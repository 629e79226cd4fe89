/*
 * Answers libzip's source commands for one archive file: reads go through a plain descriptor,
 * writes through an AtomicFile that becomes the archive on commit. create() hands libzip a
 * heap-allocated State, callback() forwards each command to State::command(), and the free command
 * deletes the State. Reading and writing have separate descriptors and positions, so the old
 * archive can still be read while the new one is being written.
 */
#include "platform/ZipFileSource.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct State
{
    QString path;
    int in = -1;
    std::unique_ptr<AtomicFile> out;
    zip_uint64_t written = 0; ///< end of what has been written so far
    zip_error_t error {};

    ~State()
    {
        if (in >= 0)
            ::close(in);
        zip_error_fini(&error);
    }

    // Stores the error pair and gives the -1 that tells libzip a command failed. libzip fetches
    // the pair afterwards with ZIP_SOURCE_ERROR, so returning -1 without setting it would report
    // an older error.
    zip_int64_t fail(int zipError, int systemError)
    {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }

    // Moves fd as the offset and whence packed in data ask. With current 40, length 100 and an
    // offset of -10 from the current position, fd goes to 30. A target outside 0..length is
    // refused by the libzip helper, which fills error itself, hence the bare -1.
    zip_int64_t seek(int fd, zip_uint64_t current, zip_uint64_t length, void* data, zip_uint64_t size)
    {
        const zip_int64_t offset = zip_source_seek_compute_offset(current, length, data, size, &error);
        if (offset < 0)
            return -1;
        if (::lseek(fd, off_t(offset), SEEK_SET) < 0)
            return fail(ZIP_ER_SEEK, errno);
        return 0;
    }

    zip_int64_t stat(zip_stat_t* st)
    {
        struct stat info
        {
        };
        // Asks by path and not by descriptor, so it also works while the file is not open.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return fail(ZIP_ER_READ, errno); // ENOENT: libzip then starts a new archive when asked to
        zip_stat_init(st);
        st->size = zip_uint64_t(info.st_size);
        st->mtime = info.st_mtime;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }

    zip_int64_t command(void* data, zip_uint64_t size, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            return in < 0 ? fail(ZIP_ER_OPEN, errno) : 0;
        case ZIP_SOURCE_READ: {
            const ssize_t got = ::read(in, data, size_t(size));
            return got < 0 ? fail(ZIP_ER_READ, errno) : zip_int64_t(got);
        }
        case ZIP_SOURCE_CLOSE:
            if (in >= 0)
                ::close(in);
            in = -1;
            return 0;
        case ZIP_SOURCE_SEEK: {
            struct stat info
            {
            };
            if (::fstat(in, &info) != 0)
                return fail(ZIP_ER_SEEK, errno);
            const off_t current = ::lseek(in, 0, SEEK_CUR);
            return seek(in, zip_uint64_t(current), zip_uint64_t(info.st_size), data, size);
        }
        case ZIP_SOURCE_TELL: {
            const off_t current = ::lseek(in, 0, SEEK_CUR);
            return current < 0 ? fail(ZIP_ER_TELL, errno) : zip_int64_t(current);
        }
        case ZIP_SOURCE_STAT:
            return stat(static_cast<zip_stat_t*>(data));
        case ZIP_SOURCE_BEGIN_WRITE:
            out = std::make_unique<AtomicFile>(path);
            written = 0;
            // A Failure must not unwind through libzip's C code, so here and below it is turned
            // into an error code.
            try {
                out->open();
            } catch (const Failure&) {
                // Read before reset(), which destroys the object holding it.
                const int systemError = out->lastError();
                out.reset();
                return fail(ZIP_ER_TMPOPEN, systemError);
            }
            return 0;
        case ZIP_SOURCE_WRITE: {
            const off_t at = ::lseek(out->handle(), 0, SEEK_CUR);
            try {
                out->write(static_cast<const char*>(data), qint64(size));
            } catch (const Failure&) {
                // out stays alive after a failed write; the rollback command releases it.
                return fail(ZIP_ER_WRITE, out->lastError());
            }
            // Rewriting earlier bytes must not shrink the end: after 100 bytes, going back to 20
            // and writing 10 gives max(100, 30) = 100. SEEK_WRITE uses this as its length.
            written = std::max(written, zip_uint64_t(at) + size);
            return zip_int64_t(size);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const off_t current = ::lseek(out->handle(), 0, SEEK_CUR);
            return seek(out->handle(), zip_uint64_t(current), written, data, size);
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const off_t current = ::lseek(out->handle(), 0, SEEK_CUR);
            return current < 0 ? fail(ZIP_ER_TELL, errno) : zip_int64_t(current);
        }
        case ZIP_SOURCE_COMMIT_WRITE:
            try {
                out->commit();
            } catch (const Failure&) {
                const int systemError = out->lastError();
                out.reset();
                return fail(ZIP_ER_WRITE, systemError);
            }
            out.reset();
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            out.reset();
            return 0;
        case ZIP_SOURCE_REMOVE:
            // A file that is already gone counts as removed.
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
                return fail(ZIP_ER_REMOVE, errno);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, size);
        case ZIP_SOURCE_FREE:
            // No member may be touched after this.
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // A command handled above must also be listed here for libzip to know of it; -1 ends
            // the list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE,
                -1);
        default:
            return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }
};

zip_int64_t callback(void* state, void* data, zip_uint64_t size, zip_source_cmd_t cmd)
{
    return static_cast<State*>(state)->command(data, size, cmd);
}

} // namespace

zip_source* ZipFileSource::create(const QString& path, zip_error* error)
{
    auto* state = new State;
    state->path = path;
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function_create(&callback, state, error);
    // Without a source libzip never took ownership of the State, so it is freed here.
    if (!source)
        delete state;
    return source;
}
