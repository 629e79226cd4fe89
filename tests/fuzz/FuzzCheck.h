#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What must hold for every input; a breach is a finding, reported the way a sanitizer's is.
#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(                                                                                    \
                stderr, "FUZZ_CHECK failed: %s (%s)\n", #condition, QString(what).toUtf8().constData());     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/// A small generator seeded by the input, for the split points of streams.
class InputRandom final
{
public:
    InputRandom(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_state = (m_state ^ data[i]) * 0x100000001b3ull;
    }
    /// 1 .. limit
    qint64 next(qint64 limit)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return limit <= 1 ? 1 : qint64(m_state % quint64(limit)) + 1;
    }

private:
    quint64 m_state = 0xcbf29ce484222325ull;
};
