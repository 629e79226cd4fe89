/*
 * Builds a single-part GMime message from the letter's fields and serializes it to bytes.
 */
#include "platform/PlainTextLetter.h"

#include "platform/MimeLibrary.h"

QByteArray PlainTextLetter::compose() const
{
    MimeLibrary::Ptr<GMimeMessage> message = MimeLibrary::newMessage(from, to, subject, date);

    MimeLibrary::Ptr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(body.get(), "utf-8");
    g_mime_text_part_set_text(body.get(), text.toUtf8().constData());
    auto* part = reinterpret_cast<GMimePart*>(body.get());
    // GMime picks the encoding by scanning the content, so this must follow setting the text; the
    // constraint keeps the result within 7-bit characters.
    g_mime_part_set_content_encoding(
        part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.get(), reinterpret_cast<GMimeObject*>(body.get()));

    return MimeLibrary::toBytes(reinterpret_cast<GMimeObject*>(message.get()));
}
