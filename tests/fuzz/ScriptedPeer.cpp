/*
 * Sends a fixed script to one loopback client and records what the client sends back. The
 * constructor starts a thread that accepts from the shared listener, then sends and receives in
 * one poll loop. Reading the record or destroying the peer first wakes that thread through an
 * eventfd and joins it; the record needs no lock because it is read only after the join.
 */
#include "tests/fuzz/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One port for the whole run: this end closes first, so each session leaves a connection in
// TIME_WAIT, and a fresh port per session would use up the machine's range of free ports.
struct Listener
{
    int fd = -1;
    quint16 port = 0;

    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero, which asks the system for a free one; getsockname then tells which.
        // If any step fails, port remains 0.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
};

Listener& listener()
{
    static Listener shared;
    return shared;
}

} // namespace

ScriptedPeer::ScriptedPeer(QByteArray script)
    : m_script(std::move(script))
{
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (listener().port != 0 && m_wake >= 0)
        m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
    if (m_wake >= 0)
        ::close(m_wake);
}

quint16 ScriptedPeer::port() const
{
    // A stopped thread is no longer joinable, so this gives 0 once heard() has been called.
    return m_thread.joinable() ? listener().port : 0;
}

QByteArray ScriptedPeer::heard()
{
    stop();
    return m_heard;
}

void ScriptedPeer::stop()
{
    if (!m_thread.joinable())
        return;
    // An eventfd takes an eight-byte value. Nobody reads it back, so the wake-up holds even if the
    // thread polls later.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
}

void ScriptedPeer::serve()
{
    pollfd waiting[2] { { listener().fd, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
    if (::poll(waiting, 2, 5000) <= 0 || !(waiting[0].revents & POLLIN))
        return;
    const int peer = ::accept4(listener().fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    // The loop ends the stream only after a send, which an empty script never gets.
    if (m_script.isEmpty())
        ::shutdown(peer, SHUT_WR);
    qsizetype sent = 0;
    char buffer[4096];
    for (;;) {
        // POLLOUT is asked for only while script remains; an idle socket is nearly always writable
        // and the loop would spin.
        pollfd fds[2] { { peer, short(POLLIN | (sent < m_script.size() ? POLLOUT : 0)), 0 },
            { m_wake, POLLIN, 0 } };
        if (::poll(fds, 2, 5000) <= 0)
            break;
        if ((fds[0].revents & POLLOUT) && sent < m_script.size()) {
            const ssize_t n
                = ::send(peer, m_script.constData() + sent, size_t(m_script.size() - sent), MSG_NOSIGNAL);
            if (n < 0)
                break;
            sent += n;
            if (sent == m_script.size())
                ::shutdown(peer, SHUT_WR);
        }
        // Incoming data goes before the stop request, so bytes that have already arrived are still
        // recorded.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_heard.append(buffer, n);
        } else if (fds[1].revents & POLLIN) {
            // Told to stop while the client still holds the connection.
            break;
        }
    }
    ::close(peer);
}
