#include "platform/PlainTextLetter.h"

#include "platform/MimeLibrary.h"

namespace {

void setDate(GMimeMessage* message, const QDateTime& when)
{
    GTimeZone* zone = g_time_zone_new_offset(when.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_mime_message_set_date(message, local);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
}

} // namespace

QByteArray PlainTextLetter::compose() const
{
    MimeLibrary::ensureInitialized();
    MimeLibrary::Ptr<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, from.toUtf8().constData());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.toUtf8().constData());
    g_mime_message_set_subject(message.get(), subject.toUtf8().constData(), "utf-8");
    setDate(message.get(), date.isValid() ? date : QDateTime::currentDateTime());
    const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
    const QByteArray domain = at >= 0 ? from.mid(at + 1).trimmed().toUtf8() : QByteArray("meridex.invalid");
    char* id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    MimeLibrary::Ptr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(body.get(), "utf-8");
    g_mime_text_part_set_text(body.get(), text.toUtf8().constData());
    auto* part = reinterpret_cast<GMimePart*>(body.get());
    g_mime_part_set_content_encoding(
        part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.get(), reinterpret_cast<GMimeObject*>(body.get()));

    MimeLibrary::Ptr<GMimeStream> out(g_mime_stream_mem_new());
    MimeLibrary::FormatOptions format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(reinterpret_cast<GMimeObject*>(message.get()), format.get(), out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(out.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}
