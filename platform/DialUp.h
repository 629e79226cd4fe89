#pragma once

#include <QString>

/// Raises and drops a dial-up (or any other) connection of NetworkManager through `nmcli`.
class DialUp final
{
public:
    /// What connect() answers when the connection could not be raised.
    static constexpr int kConnectFailed = 691;

    /// Raises the connection profile named entry and waits for it (nmcli's own time-out applies).
    /// The password, when given, reaches nmcli through a private temporary file, never its command
    /// line. Returns 0 when the connection is up, kConnectFailed otherwise (nmcli missing included).
    static int connect(const QString& entry, const QString& password);
    /// Drops the connection profile named entry; the result is nmcli's exit code (-1: not started).
    static int disconnect(const QString& entry);
};
