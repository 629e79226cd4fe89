/*
 * Compresses a list of files for a ZIP, on worker threads when that pays, and hands over the
 * results in whatever order the caller asks. Files are listed with add(), start() decides on
 * workers, and take() fetches a result or does the work itself if no worker has begun it. An item
 * goes from Waiting through Working and Done to Taken under one mutex, and one condition announces
 * the changes. The sizes in flight are limited, so workers cannot fill memory far ahead of the
 * writer.
 */
#include "platform/ParallelDeflate.h"

#include "platform/SystemErrorText.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// What the workers may have read or compressed ahead of the writer.
constexpr qint64 kWindow = 64 * 1024 * 1024;
// Below this a save is quicker on its own thread than with workers to start.
constexpr qint64 kWorthWorkers = 1024 * 1024;

QString cannotRead(const QString& path, int error)
{
    return QStringLiteral("не удается прочитать файл \"%1\": %2").arg(path, SystemErrorText::of(error));
}

// Closes the file on each way out of compress(), including the early returns with an error.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ParallelDeflate::ParallelDeflate(int level)
    : m_level(level)
{ }

ParallelDeflate::~ParallelDeflate()
{
    {
        // Set under the lock, so a worker cannot miss it between its test and its wait. A worker
        // in the middle of a file finishes that file first, and the threads are joined before the
        // members they use disappear.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (QThread* worker : std::as_const(m_workers)) {
        worker->wait();
        delete worker;
    }
}

int ParallelDeflate::add(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    Item item;
    item.path = path;
    struct stat info
    {
    };
    // A failed stat is no error yet; compress() reports it when it opens the file. The size noted
    // here is also the amount booked and released in m_inFlight, so the sums agree even if the
    // file grows.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        item.reserved = qint64(info.st_size);
    m_items.append(std::move(item));
    return int(m_items.size() - 1);
}

void ParallelDeflate::drop(int item)
{
    const std::lock_guard lock(m_mutex);
    Item& dropped = m_items[item];
    // A finished result still holds its share of the window, which is given back here since take()
    // will not do it.
    if (dropped.state == State::Done)
        m_inFlight -= dropped.reserved;
    if (dropped.state != State::Working)
        dropped.state = State::Taken;
    dropped.result = {};
    m_changed.notify_all();
}

bool ParallelDeflate::started() const
{
    const std::lock_guard lock(m_mutex);
    return m_started;
}

void ParallelDeflate::start()
{
    int workers = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        qint64 total = 0;
        int waiting = 0;
        for (const Item& item : std::as_const(m_items)) {
            if (item.state == State::Waiting) {
                total += item.reserved;
                ++waiting;
            }
        }
        // Two files of 600 KiB pass both tests and get up to two workers. A single file of 50 MiB
        // gets none, as one file cannot be shared out, and is compressed in take().
        if (total >= kWorthWorkers && waiting > 1)
            workers = qMin(waiting, qMax(1, QThread::idealThreadCount()));
    }
    for (int i = 0; i < workers; ++i) {
        QThread* worker = QThread::create([this] { work(); });
        worker->setObjectName(QStringLiteral("ParallelDeflate"));
        m_workers.append(worker);
        worker->start(QThread::LowestPriority);
    }
}

// The lock is held except while compressing. m_next is shared by the workers, so no file is
// claimed twice; items already taken or dropped are stepped over.
void ParallelDeflate::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_next < m_items.size() && m_items[m_next].state != State::Waiting)
            ++m_next;
        if (m_stopping || m_next >= m_items.size())
            return;
        const qsizetype index = m_next;
        const qint64 need = m_items[index].reserved;
        // Room for one more; a file alone is always let through.
        if (m_inFlight > 0 && m_inFlight + need > kWindow) {
            m_changed.wait(lock);
            continue;
        }
        m_items[index].state = State::Working;
        m_inFlight += need;
        ++m_next;
        const QString path = m_items[index].path;
        lock.unlock();
        Result result = compress(path);
        lock.lock();
        Item& item = m_items[index];
        item.result = std::move(result);
        item.state = State::Done;
        m_changed.notify_all();
    }
}

QString ParallelDeflate::firstError() const
{
    const std::lock_guard lock(m_mutex);
    return m_firstError;
}

ParallelDeflate::Result ParallelDeflate::take(int index)
{
    std::unique_lock lock(m_mutex);
    Item& item = m_items[index];
    if (item.state == State::Waiting) {
        // No worker has come to it (none were started, or they wait for room): do it here rather
        // than wait for them.
        item.state = State::Taken;
        // Marking the item Taken before unlocking keeps workers away from it while this thread
        // compresses it. It was never booked in m_inFlight, so nothing is released.
        const QString path = item.path;
        lock.unlock();
        Result result = compress(path);
        lock.lock();
        // First means first in the order of take(), not the first file that failed in a worker.
        if (!result.error.isEmpty() && m_firstError.isEmpty())
            m_firstError = result.error;
        return result;
    }
    m_changed.wait(lock, [&item] { return item.state != State::Working; });
    // Reached when the item was taken or dropped before: there is no result left to give, and the
    // caller gets an error.
    if (item.state != State::Done) {
        Result gone;
        gone.error = cannotRead(item.path, EINVAL);
        return gone;
    }
    Result result = std::move(item.result);
    item.result = {};
    item.state = State::Taken;
    // The share is held until the result is handed over, not just until it is compressed, because
    // the compressed bytes occupy memory meanwhile. The notification below lets waiting workers
    // try again.
    m_inFlight -= item.reserved;
    if (!result.error.isEmpty() && m_firstError.isEmpty())
        m_firstError = result.error;
    m_changed.notify_all();
    return result;
}

ParallelDeflate::Result ParallelDeflate::compress(const QString& path) const
{
    Result result;
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        result.error = cannotRead(path, errno);
        return result;
    }
    QByteArray content;
    content.resize(qsizetype(info.st_size));
    qsizetype have = 0;
    for (;;) {
        // A full buffer must grow even at the expected end, since a read of zero bytes would look
        // like the end of the file. For 100 bytes the buffer becomes 65636, the next read gives 0,
        // and the size is cut back to 100.
        if (have == content.size())
            content.resize(have + 65536); // the file grew since it was looked at
        const ssize_t got = ::read(file.fd, content.data() + have, size_t(content.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = cannotRead(path, errno);
            return result;
        }
        if (got == 0)
            break;
        have += got;
    }
    content.resize(have);
    // Size and checksum come from the bytes actually read, so they match the compressed data even
    // if the file changed after add().
    result.size = have;
    result.crc = quint32(crc32_z(
        crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.constData()), size_t(content.size())));

    z_stream stream {};
    // Raw deflate, as ZIP stores it; memory level 8 as Info-ZIP uses.
    if (deflateInit2(&stream, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        result.error = cannotRead(path, ENOMEM);
        return result;
    }
    // The bound is the worst case for this input, so the output needs no growing in the loop; the
    // unused rest is cut off at the end.
    result.deflated.resize(qsizetype(deflateBound(&stream, uLong(content.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(content.data());
    stream.next_out = reinterpret_cast<Bytef*>(result.deflated.data());
    // zlib counts in 32 bits; a file that grew past that since it was looked at goes in pieces.
    constexpr qint64 kPiece = 1 << 30;
    qint64 inLeft = content.size();
    qint64 outLeft = result.deflated.size();
    int status = Z_OK;
    while (status == Z_OK) {
        const qint64 in = qMin(inLeft, kPiece);
        const qint64 out = qMin(outLeft, kPiece);
        stream.avail_in = uInt(in);
        stream.avail_out = uInt(out);
        // Z_FINISH goes with the last piece: 2.5 GiB is offered as 1, 1 and 0.5 GiB if each is
        // used up. An empty file starts with Z_FINISH and still gets a valid stream.
        status = deflate(&stream, inLeft == in ? Z_FINISH : Z_NO_FLUSH);
        inLeft -= in - qint64(stream.avail_in);
        outLeft -= out - qint64(stream.avail_out);
        // This status means no progress was possible with the buffers given, not damage; while
        // output room is left the loop offers new ones.
        if (status == Z_BUF_ERROR && outLeft > 0)
            status = Z_OK;
    }
    result.deflated.resize(result.deflated.size() - qsizetype(outLeft));
    deflateEnd(&stream);
    // Without the end mark the stream is incomplete, so its bytes are discarded and the error
    // tells the caller not to use the result.
    if (status != Z_STREAM_END) {
        result.deflated.clear();
        result.error = cannotRead(path, ENOMEM);
    }
    return result;
}
