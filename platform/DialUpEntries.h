#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// The system's dial-up entries, as NetworkManager lists its connections. Raising and dropping a
/// connection is the dial-up layer's business; this only names the entries a user can choose from.
class DialUpEntries final
{
public:
    /// Names in the order NetworkManager gives them; empty when nmcli is missing, fails or hangs.
    static QStringList list(const QString& program = QStringLiteral("nmcli"));
    /// Names out of the terse output of "nmcli -t -f NAME,TYPE connection show", where ':' separates
    /// the fields and a ':' or '\' inside a name is escaped with '\'.
    static QStringList parse(const QByteArray& output);
};
