#include "jobs/ScheduleReader.h"

#include "jobs/ScheduleTick.h"
#include "platform/Clock.h"
#include "store/Database.h"

#include <QEventLoop>

#include <atomic>
#include <memory>

namespace {

struct Slot
{
    ScheduleTick::Reading value;
    std::atomic<bool> ready { false };
};

} // namespace

ScheduleReader::ScheduleReader()
    : m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("ScheduleReader"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ScheduleReader::~ScheduleReader()
{
    // The connection belongs to the thread: it is closed there, before the thread ends.
    QMetaObject::invokeMethod(
        m_worker, [] { Database::closeConnection(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void ScheduleReader::tick(ScheduleTick& tick, const std::function<bool()>& abandoned)
{
    if (tick.begin(Clock::instance().now()))
        return;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Shared with the reader's thread, which may still hold it when the program's end stops
        // the wait before the read is done.
        auto reading = std::make_shared<Slot>();
        QEventLoop loop;
        connect(this, &ScheduleReader::readingReady, &loop, [&loop, reading] {
            if (reading->ready.load(std::memory_order_acquire))
                loop.quit();
        });
        const int weekday = tick.weekday();
        QMetaObject::invokeMethod(m_worker, [this, reading, weekday] {
            reading->value = ScheduleTick::read(weekday);
            reading->ready.store(true, std::memory_order_release);
            Q_EMIT readingReady();
        });
        loop.exec();
        if (!reading->ready.load(std::memory_order_acquire) || abandoned())
            return;
        if (tick.finish(std::move(reading->value)))
            return;
    }
    tick.finishHere();
}
