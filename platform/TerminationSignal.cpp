/*
 * Carries termination signals from the handler into the event loop through a socket pair:
 * onSignal() writes the signal's number as one byte, the notifier wakes, and drain() reads it and
 * emits received().
 */
#include "platform/TerminationSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };

// A closed terminal or a logged-out session sends SIGHUP; by default it would end the program unsaved.
constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

void onSignal(int number)
{
    // A handler may call only async-signal-safe functions; write() is one, emitting a Qt signal is
    // not.
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent)
{
    // The pair is process-wide and stays open, so a later object reuses it.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);

    struct sigaction action
    {
    };
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls that the signal interrupts are resumed where the system allows it.
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    for (const int number : kSignals)
        ::signal(number, SIG_DFL);
}

void TerminationSignal::drain()
{
    char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT received(int(byte));
}
