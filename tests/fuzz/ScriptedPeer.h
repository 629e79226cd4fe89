#pragma once

#include <QByteArray>

#include <thread>

/// A TCP server on 127.0.0.1 that plays one fuzz input as its side of a session: it accepts one
/// connection, sends the whole script, ends its half of the stream and reads whatever the client
/// says until the client hangs up. All peers of a process share one listening port.
class ScriptedPeer final
{
public:
    explicit ScriptedPeer(QByteArray script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    /// 0 when no port could be opened.
    quint16 port() const;
    /// Everything the client sent; waits for the session to end.
    QByteArray heard();

private:
    void serve();
    void stop();

    QByteArray m_script;
    QByteArray m_heard;
    int m_wake = -1;
    std::thread m_thread;
};
