#pragma once

#include <QByteArray>
#include <QString>

/// Windows-1251, the code page of every text file the program writes and of 1C's log.
class CodePage final
{
public:
    static QByteArray encode(const QString& text);
    static QString decode(const QByteArray& bytes);
};
