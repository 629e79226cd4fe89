#include "jobs/ChildWait.h"

#include "jobs/JobHost.h"
#include "platform/Clock.h"

#include <QThread>

void ChildWait::waitFor(JobHost& host, const std::shared_ptr<JobStart>& start, RunList list, qint32 id)
{
    // Rather than sleeping a fixed time and hoping the child has registered by then, wait for its
    // check-and-add itself (normally a matter of milliseconds); a child that does not get that far
    // counts as finished.
    start->waitChecked(kRegisterMs);
    Clock& clock = Clock::instance();
    const quint32 begin = clock.tickCount();
    QThread* self = QThread::currentThread();
    while (host.isRegistered(list, id)) {
        if (self->isInterruptionRequested())
            return;
        clock.sleep(kPollMs);
        if (quint32(clock.tickCount() - begin) > kGiveUpMs)
            return;
    }
}
