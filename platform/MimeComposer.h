#pragma once

#include "platform/OutgoingLetter.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

/// Composes a letter in the form mail programs send and read: CRLF lines, a multipart/mixed body
/// with an empty text part and the file in base64, a non-ASCII subject in RFC 2047 words, the file
/// name in RFC 2231 form (Content-Disposition) and in RFC 2047 form (Content-Type name, for older
/// readers). The file's content is encoded while it is written, so a big file is read only once.
class MimeComposer final
{
public:
    /// Hands the letter to sink piece by piece; content is the attachment's file, opened for reading.
    static void compose(
        const OutgoingLetter& letter, QIODevice& content, const std::function<void(const QByteArray&)>& sink);
    /// Writes the letter to a file, replacing it only when complete.
    static void write(const OutgoingLetter& letter, const QString& path);
};
