#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

/// Deflates the files of a ZIP save on the machine's cores, ahead of the one thread that writes the
/// archive and takes them in order. The files are independent, so this is what makes a large embed
/// use more than one core. What is read but not yet taken stays within a bound.
class ParallelDeflate final
{
public:
    /// Files larger than this are left to the archive's own streaming compression.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    struct Result
    {
        QByteArray deflated; ///< raw deflate, as a ZIP entry stores it
        quint32 crc = 0;
        qint64 size = 0;
        /// Empty when the file was read; otherwise why not, in words for the user.
        QString error;
    };

    explicit ParallelDeflate(int level);
    /// Stops the workers (a file being compressed is finished first) and waits for them.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    /// Adds a file and returns its number; before start() only.
    int add(const QString& path);
    /// The file will not be taken (its entry was replaced or dropped): nobody reads it.
    void drop(int item);
    /// Starts the workers; files are compressed from then on, in the order of their numbers.
    void start();
    bool started() const;
    /// The deflated file, waiting for a worker or compressing it on the calling thread when none has
    /// begun it. Each file is taken once.
    Result take(int item);
    /// Why the first file taken that could not be read could not be; empty when all could.
    QString firstError() const;

private:
    enum class State
    {
        Waiting,
        Working,
        Done,
        Taken,
    };
    struct Item
    {
        QString path;
        State state = State::Waiting;
        qint64 reserved = 0;
        Result result;
    };

    void work();
    Result compress(const QString& path) const;

    const int m_level;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Item> m_items;
    qsizetype m_next = 0;
    qint64 m_inFlight = 0;
    bool m_started = false;
    bool m_stopping = false;
    QString m_firstError;
    QList<QThread*> m_workers;
};
