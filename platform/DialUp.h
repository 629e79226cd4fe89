#pragma once

#include <QString>

/// Raises and drops a dial-up (or any other) connection of NetworkManager through `nmcli`.
class DialUp final
{
public:
    /// The connection was tried and failed (refused, timed out, any other error of the attempt).
    static constexpr int kConnectFailed = 691;
    /// nmcli could not be started (not installed, say): nothing was tried.
    static constexpr int kNotStarted = -1;
    /// NetworkManager has no connection profile of that name: nothing was tried.
    static constexpr int kUnknownEntry = 623;
    /// NetworkManager is not running: nothing was tried.
    static constexpr int kNoNetworkManager = 711;

    /// Raises the connection profile named entry and waits for it (nmcli's own time-out applies).
    /// The password, when given, reaches nmcli through a private temporary file, never its command
    /// line. Returns 0 when the connection is up, else one of the values above.
    static int connect(const QString& entry, const QString& password);
    /// Drops the connection profile named entry; the result is nmcli's exit code (-1: not started).
    static int disconnect(const QString& entry);
};
