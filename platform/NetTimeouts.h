#pragma once

/// Time-outs of one network session. Connecting (including the TLS handshake and the data
/// connection of an FTP transfer) may take up to connectMs; after that the session ends as soon as
/// the peer sends or accepts nothing for idleMs.
struct NetTimeouts
{
    int connectMs = 30000;
    int idleMs = 60000;

    /// The process-wide values new sessions start with (the defaults above until changed).
    static NetTimeouts defaults();
    static void setDefaults(const NetTimeouts& timeouts);
};
