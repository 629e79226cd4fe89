#pragma once

#include <QString>

/// Text for whoever started the program from a shell: written at once, as UTF-8.
class Console final
{
public:
    static void out(const QString& text);
    static void err(const QString& text);
};
