#include "tests/fuzz/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(QByteArray script)
    : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray ScriptedPeer::heard()
{
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    return m_heard;
}

void ScriptedPeer::serve()
{
    // A client that never connects (it failed before) must not hold the server: wait a while only.
    pollfd waiting { m_listener, POLLIN, 0 };
    if (::poll(&waiting, 1, 5000) <= 0)
        return;
    const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    // Hundreds of sessions a second would fill the port range with connections in TIME_WAIT; the
    // client has read all it wanted by the time this end closes, so a reset loses nothing.
    const linger reset { 1, 0 };
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (m_script.isEmpty())
        ::shutdown(peer, SHUT_WR);
    qsizetype sent = 0;
    char buffer[4096];
    bool reading = true;
    while (reading) {
        pollfd fd { peer, short(POLLIN | (sent < m_script.size() ? POLLOUT : 0)), 0 };
        if (::poll(&fd, 1, 5000) <= 0)
            break;
        if ((fd.revents & POLLOUT) && sent < m_script.size()) {
            const ssize_t n
                = ::send(peer, m_script.constData() + sent, size_t(m_script.size() - sent), MSG_NOSIGNAL);
            if (n < 0)
                break;
            sent += n;
            if (sent == m_script.size())
                ::shutdown(peer, SHUT_WR);
        }
        if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                reading = false;
            else
                m_heard.append(buffer, n);
        }
    }
    ::close(peer);
}
