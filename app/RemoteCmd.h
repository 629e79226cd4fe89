#pragma once

#include "app/CommandLine.h"

#include <QList>

#include <functional>

/// A request to the running instance, numbered like the window messages it stands for.
struct RemoteRequest
{
    enum : int
    {
        Read = 0x402, ///< load one base
        Write = 0x403, ///< unload one base
        ReadWrite = 0x404, ///< load, then unload, one base
        AllRead = 0x405,
        AllWrite = 0x406,
        AllReadWrite = 0x407,
    };

    int number = 0;
    qint32 argument = 0;

    bool operator==(const RemoteRequest&) const = default;
};

/// The request switches of the command line.
class RemoteCmd final
{
public:
    /// Hands one request over; true when the receiver took it.
    using Sender = std::function<bool(const RemoteRequest&)>;

    /// The requests to try, in order: the first request switch present decides (ALL_READ, ALL_WRITE,
    /// ALL_READ_WRITE, READ, WRITE, READ_WRITE); a one-base request is tried with every argument that is
    /// a 32-bit whole number. Empty without a request switch.
    static QList<RemoteRequest> candidates(const CommandLine& commandLine);

    /// DispatchRemoteCommand: hands at most one request to the sender; true when one was taken.
    static bool dispatch(const CommandLine& commandLine, const Sender& send);
};
