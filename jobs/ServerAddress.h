#pragma once

#include <QString>

/// The host and port of a transport as the exchange settings hold them (typed by the user, the
/// port as text), checked before a session is opened so a wrong setting gets a clear error.
class ServerAddress final
{
public:
    /// The host without outer blanks; throws Failure naming the server when it is empty.
    static QString host(const QString& text, const QString& server);
    /// The port; fallback when the text is empty; throws Failure for anything but 1 to 65535.
    static quint16 port(const QString& text, quint16 fallback, const QString& server);
};
