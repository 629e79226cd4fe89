#pragma once

#include "platform/OutgoingLetter.h"

#include <QString>

/// Writes a letter in the form mail programs send and read: CRLF lines, a multipart/mixed body with
/// an empty text part and the file in base64, non-ASCII subject in RFC 2047 words, the file name in
/// RFC 2231 form (Content-Disposition) and in RFC 2047 form (Content-Type name, for older readers).
class MimeComposer final
{
public:
    static void write(const OutgoingLetter& letter, const QString& path);
};
