#pragma once

#include <QtGlobal>

/// Time-outs and limits of one network session. Connecting (including the TLS handshake and the data
/// connection of an FTP transfer) may take up to connectMs; after that the session ends as soon as
/// the peer sends or accepts nothing for idleMs, or moves less than minSpeed bytes a second over
/// idleMs of waiting (a server that trickles a byte now and then). A mailbox that claims more than
/// maxLetters letters is not scanned.
struct NetTimeouts
{
    int connectMs = 30000;
    int idleMs = 60000;
    int minSpeed = 100; ///< bytes per second; 0 turns the limit off
    qint64 maxLetters = 100000;

    /// The process-wide values new sessions start with (the defaults above until changed).
    static NetTimeouts defaults();
    static void setDefaults(const NetTimeouts& timeouts);
};
