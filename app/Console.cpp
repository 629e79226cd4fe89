/*
 * Sends both streams through one helper that adds no line end, so callers put "\n" in their text.
 */
#include "app/Console.h"

#include <cstdio>

namespace {

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void Console::out(const QString& text)
{
    write(stdout, text);
}

void Console::err(const QString& text)
{
    write(stderr, text);
}
