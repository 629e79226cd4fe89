#pragma once

#include <QByteArray>
#include <QString>

/// Contents and files for the transfer tests.
class TestBytes final
{
public:
    /// size bytes that differ for each seed and repeat nowhere a transfer could hide a fault.
    static QByteArray pattern(int size, quint32 seed);
    /// Writes the file (making its folder); returns the path.
    static QString write(const QString& path, const QByteArray& content);
    /// The file's content; empty when it cannot be read.
    static QByteArray read(const QString& path);
};
