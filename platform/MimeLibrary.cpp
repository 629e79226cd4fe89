/*
 * Wraps the GMime calls that need care with ownership: start-up, the headers of a new letter and
 * the conversion of an object to bytes. newMessage() initialises the library itself; toBytes()
 * needs an object that already exists.
 */
#include "platform/MimeLibrary.h"

#include <mutex>

void MimeLibrary::ensureInitialized()
{
    // call_once also makes threads that arrive during the first call wait until the library is
    // ready.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

MimeLibrary::Ptr<GMimeMessage> MimeLibrary::newMessage(
    const QString& from, const QString& to, const QString& subject, const QDateTime& date)
{
    ensureInitialized();
    Ptr<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, from.toUtf8().constData());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.toUtf8().constData());
    g_mime_message_set_subject(message.get(), subject.toUtf8().constData(), "utf-8");
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
    // Unix seconds carry no zone, so the offset is put back for the Date header: 10800 seconds are
    // written as +0300, and the moment stays the same.
    GTimeZone* zone = g_time_zone_new_offset(when.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_mime_message_set_date(message.get(), local);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
    // An address without an @ still gets a Message-ID, under a reserved domain that can belong to
    // nobody.
    const QByteArray domain = at >= 0 ? from.mid(at + 1).trimmed().toUtf8() : QByteArray("meridex.invalid");
    char* id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);
    return message;
}

QByteArray MimeLibrary::toBytes(GMimeObject* object)
{
    Ptr<GMimeStream> out(g_mime_stream_mem_new());
    FormatOptions format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(object, format.get(), out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(out.get()));
    // Copied, because the byte array belongs to the stream and goes with it on return.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}
