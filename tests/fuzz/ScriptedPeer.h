#pragma once

#include <QByteArray>

#include <thread>

/// A TCP server on 127.0.0.1 that plays one fuzz input as its side of a session: it accepts one
/// connection, sends the whole script, ends its half of the stream and reads whatever the client
/// says until the client hangs up.
class ScriptedPeer final
{
public:
    explicit ScriptedPeer(QByteArray script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    quint16 port() const { return m_port; }
    /// Everything the client sent.
    QByteArray heard();

private:
    void serve();

    QByteArray m_script;
    QByteArray m_heard;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};
