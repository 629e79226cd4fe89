#include "jobs/SpentBatchFiles.h"

#include "jobs/BatchFiles.h"
#include "platform/Clock.h"

#include <QFile>

#include <deque>
#include <mutex>

namespace {

struct Spent
{
    quint32 endedAt = 0;
    QString parameterFile;
};

std::mutex g_mutex;
// In the order the jobs ended, so the oldest are at the front.
std::deque<Spent> g_spent;

} // namespace

void SpentBatchFiles::add(const QStringList& parameterFiles)
{
    if (!parameterFiles.isEmpty()) {
        const quint32 now = Clock::instance().tickCount();
        const std::lock_guard lock(g_mutex);
        for (const QString& file : parameterFiles)
            g_spent.push_back({ now, file });
    }
    removeExpired();
}

void SpentBatchFiles::removeExpired()
{
    QStringList due;
    {
        // The tick count, unlike the date, never goes back when the clock is set.
        const quint32 now = Clock::instance().tickCount();
        const std::lock_guard lock(g_mutex);
        while (!g_spent.empty() && quint32(now - g_spent.front().endedAt) >= kKeptMs) {
            due.append(g_spent.front().parameterFile);
            g_spent.pop_front();
        }
    }
    for (const QString& file : std::as_const(due)) {
        QFile::remove(file);
        QFile::remove(BatchFiles::logPathFor(file));
    }
}
