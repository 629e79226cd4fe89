#pragma once

#include <QByteArray>
#include <QString>

/// Decodes header text with RFC 2047 encoded words. Adjacent words of one charset are joined
/// before conversion, so a character split between two words survives (GMime 3.2 drops every word
/// after one that ends in base64 padding, which is how most programs write long subjects).
/// Bare 8-bit text is read as UTF-8 when it is valid UTF-8, else as Windows-1251. The result is
/// unfolded and trimmed.
class EncodedWords final
{
public:
    static QString decode(const QByteArray& raw);
};
