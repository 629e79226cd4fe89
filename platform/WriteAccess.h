#pragma once

#include <QString>

#include <optional>

/// Whether an existing file takes writes in place, asked the way writing would ask: permission bits,
/// a read-only mount and the like all count.
class WriteAccess final
{
public:
    /// Why the file cannot be opened for writing ("файл защищён от записи" when it is protected);
    /// nullopt when it can.
    static std::optional<QString> refusal(const QString& path);
};
