/*
 * Turns bytes into base64 lines and back, keeping what does not fill a unit between calls, so
 * pieces may be cut anywhere. The encoder works in whole lines of 57 bytes and holds back a
 * shorter rest; the decoder works in groups of four characters and holds back their bits. Both
 * append to the caller's array. Call feed() for each piece and finish() once at the end, or the
 * held bytes are lost.
 */
#include "platform/Base64Stream.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineBytes = 57;
constexpr int kLineChars = 78; // 76 characters and CRLF

// Two characters for every 12 bits, so three bytes take two look-ups.
const std::array<char, 8192>& pairs()
{
    // Entry i is the character pair for the 12-bit number i. "Man" is 0x4D616E: the upper half
    // 0x4D6 gives "TW", the lower half 0x16E gives "Fu".
    static const auto table = [] {
        std::array<char, 8192> t {};
        for (int i = 0; i < 4096; ++i) {
            t[size_t(2 * i)] = kAlphabet[i >> 6];
            t[size_t(2 * i + 1)] = kAlphabet[i & 63];
        }
        return t;
    }();
    return table;
}

const std::array<unsigned char, 256>& values()
{
    static const auto table = [] {
        std::array<unsigned char, 256> t;
        t.fill(0xff);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        // Both markers, 0xfe and 0xff, have bits of 0xc0 set, while real values end at 63; the
        // decoder's quick test relies on that.
        t[static_cast<unsigned char>('=')] = 0xfe;
        return t;
    }();
    return table;
}

// Reads exactly 57 bytes and writes exactly 78; the caller must have made the room. Returns the
// place for the next line.
char* encodeLine(const unsigned char* in, char* out)
{
    const char* p = pairs().data();
    for (int i = 0; i < kLineBytes; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, p + 2 * (v >> 12), 2);
        std::memcpy(out + 2, p + 2 * (v & 0xfff), 2);
        out += 4;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

} // namespace

void Base64Stream::Encoder::feed(const char* data, qint64 size, QByteArray& out)
{
    auto in = reinterpret_cast<const unsigned char*>(data);
    if (m_pendingSize > 0) {
        // Complete the line begun by earlier pieces first, otherwise the output would be out of
        // order.
        const qint64 take = qMin<qint64>(kLineBytes - m_pendingSize, size);
        std::memcpy(m_pending + m_pendingSize, in, size_t(take));
        m_pendingSize += int(take);
        in += take;
        size -= take;
        if (m_pendingSize < kLineBytes)
            return;
        const qsizetype at = out.size();
        out.resize(at + kLineChars);
        encodeLine(m_pending, out.data() + at);
        m_pendingSize = 0;
    }
    const qint64 lines = size / kLineBytes;
    const qsizetype at = out.size();
    out.resize(at + qsizetype(lines * kLineChars));
    char* o = out.data() + at;
    for (qint64 i = 0; i < lines; ++i, in += kLineBytes)
        o = encodeLine(in, o);
    m_pendingSize = int(size - lines * kLineBytes);
    std::memcpy(m_pending, in, size_t(m_pendingSize));
}

void Base64Stream::Encoder::finish(QByteArray& out)
{
    // Nothing is added when the data ended on a full line, because that line already has its CRLF.
    if (m_pendingSize > 0) {
        out += QByteArray::fromRawData(reinterpret_cast<const char*>(m_pending), m_pendingSize).toBase64();
        out += "\r\n";
    }
    m_pendingSize = 0;
}

void Base64Stream::Decoder::feed(const char* data, qint64 size, QByteArray& out)
{
    if (m_done)
        return;
    const unsigned char* table = values().data();
    auto in = reinterpret_cast<const unsigned char*>(data);
    const qsizetype at = out.size();
    // An upper bound: up to three characters carried over can complete one more group than size /
    // 4. The surplus is cut off after the loop.
    out.resize(at + qsizetype(size / 4 * 3 + 6));
    auto o = reinterpret_cast<unsigned char*>(out.data() + at);
    const unsigned char* const start = o;
    qint64 i = 0;
    while (i < size) {
        // Whole groups of four between line breaks take the quick way.
        if (m_count == 0) {
            while (i + 4 <= size) {
                const unsigned a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]],
                               d = table[in[i + 3]];
                // One test for all four: a line break, padding or foreign character sends the
                // group to the slow path below, which goes character by character until a group is
                // complete.
                if ((a | b | c | d) & 0xc0)
                    break;
                const quint32 v = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>(v >> 8);
                o[2] = static_cast<unsigned char>(v);
                o += 3;
                i += 4;
            }
            if (i >= size)
                break;
        }
        const unsigned value = table[in[i++]];
        if (value == 0xfe) {
            m_done = true;
            break;
        }
        if (value == 0xff)
            continue;
        m_bits = (m_bits << 6) | value;
        if (++m_count == 4) {
            o[0] = static_cast<unsigned char>(m_bits >> 16);
            o[1] = static_cast<unsigned char>(m_bits >> 8);
            o[2] = static_cast<unsigned char>(m_bits);
            o += 3;
            m_count = 0;
            m_bits = 0;
        }
    }
    // Must come before finish(), which appends right after the decoded bytes.
    out.resize(at + (o - start));
    if (m_done)
        finish(out);
}

void Base64Stream::Decoder::finish(QByteArray& out)
{
    // What is left of a group holds one byte (two characters) or two (three), padded or not.
    if (m_count == 2)
        out += static_cast<char>(m_bits >> 4);
    else if (m_count == 3) {
        // "TWE" without its padding leaves 18 bits, 79236: shifted by 10 that is 77 ('M'), shifted
        // by 2 its low byte is 97 ('a'). The two lowest bits are filler.
        out += static_cast<char>(m_bits >> 10);
        out += static_cast<char>(m_bits >> 2);
    }
    // A single leftover character carries only 6 bits and yields no byte.
    m_count = 0;
    m_bits = 0;
}
