/*
 * Converts between UTF-16 text and single bytes: ASCII unchanged, the main Cyrillic block by a
 * fixed offset, the rest through a table. Decoding indexes the table, encoding searches it.
 */
#include "platform/CodePage.h"

#include <array>

namespace {

// Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F. 0x98 is unassigned.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402,
    0x0403,
    0x201A,
    0x0453,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x20AC,
    0x2030,
    0x0409,
    0x2039,
    0x040A,
    0x040C,
    0x040B,
    0x040F,
    0x0452,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0xFFFD,
    0x2122,
    0x0459,
    0x203A,
    0x045A,
    0x045C,
    0x045B,
    0x045F,
    0x00A0,
    0x040E,
    0x045E,
    0x0408,
    0x00A4,
    0x0490,
    0x00A6,
    0x00A7,
    0x0401,
    0x00A9,
    0x0404,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x0407,
    0x00B0,
    0x00B1,
    0x0406,
    0x0456,
    0x0491,
    0x00B5,
    0x00B6,
    0x00B7,
    0x0451,
    0x2116,
    0x0454,
    0x00BB,
    0x0458,
    0x0405,
    0x0455,
    0x0457,
};

char encodeChar(char16_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    // U+0430 is 0x20 past U+0410 and so becomes 0xE0.
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<char>(0xC0 + (c - 0x0410));
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        // The table holds U+FFFD for the unassigned byte; without the second test that character
        // would be written as 0x98 instead of '?'. U+0401 is found at index 40 and becomes 0xA8.
        if (kHigh[i] == c && c != 0xFFFD)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray CodePage::encode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Works by UTF-16 unit, so a character outside the basic plane becomes two question marks.
    for (const QChar c : text)
        bytes.append(encodeChar(c.unicode()));
    return bytes;
}

QString CodePage::decode(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80)
            text.append(QChar(char16_t(b)));
        else if (b >= 0xC0)
            text.append(QChar(static_cast<char16_t>(0x0410 + (b - 0xC0))));
        else
            text.append(QChar(kHigh[b - 0x80]));
    }
    return text;
}
