#include "platform/MimeComposer.h"

#include "platform/Failure.h"
#include "platform/MimeLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setParameterMethod(GMimeParamList* list, const char* name, GMimeParamEncodingMethod method)
{
    if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, name) : nullptr)
        g_mime_param_set_encoding_method(param, method);
}

GMimePart* attachmentPart(const QString& path)
{
    const QFileInfo info(path);
    const QString type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    const QByteArray media = (type.isEmpty() || type == QStringLiteral("text/plain"))
        ? QByteArray("application/octet-stream")
        : type.toUtf8();
    const qsizetype slash = media.indexOf('/');
    GMimePart* part
        = g_mime_part_new_with_type(media.left(slash).constData(), media.mid(slash + 1).constData());
    g_mime_part_set_filename(part, info.fileName().toUtf8().constData());
    auto* object = reinterpret_cast<GMimeObject*>(part);
    setParameterMethod(
        g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(object)), "filename",
        GMIME_PARAM_ENCODING_METHOD_RFC2231);
    setParameterMethod(g_mime_content_type_get_parameters(g_mime_object_get_content_type(object)), "name",
        GMIME_PARAM_ENCODING_METHOD_RFC2047);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);

    GError* error = nullptr;
    MimeLibrary::Ptr<GMimeStream> stream(
        g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error));
    if (!stream) {
        const QString why = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        g_object_unref(part);
        throw Failure(QStringLiteral("Не удалось открыть файл %1: %2.").arg(path, why));
    }
    MimeLibrary::Ptr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    return part;
}

} // namespace

void MimeComposer::write(const OutgoingLetter& letter, const QString& path)
{
    MimeLibrary::ensureInitialized();
    MimeLibrary::Ptr<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(
        message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, letter.from.toUtf8().constData());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, letter.to.toUtf8().constData());
    g_mime_message_set_subject(message.get(), letter.subject.toUtf8().constData(), "utf-8");
    const QDateTime when = letter.date.isValid() ? letter.date : QDateTime::currentDateTime();
    GTimeZone* zone = g_time_zone_new_offset(when.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_mime_message_set_date(message.get(), local);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    const qsizetype at = letter.from.lastIndexOf(QLatin1Char('@'));
    const QByteArray domain
        = at >= 0 ? letter.from.mid(at + 1).trimmed().toUtf8() : QByteArray("meridex.invalid");
    char* id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    MimeLibrary::Ptr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    MimeLibrary::Ptr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(body.get(), "utf-8");
    g_mime_text_part_set_text(body.get(), "");
    g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(body.get()));
    MimeLibrary::Ptr<GMimePart> file(attachmentPart(letter.attachmentPath));
    g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(file.get()));
    g_mime_message_set_mime_part(message.get(), reinterpret_cast<GMimeObject*>(mixed.get()));

    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Не удалось создать файл %1: %2.").arg(path, target.errorString()));
    const int fd = ::dup(target.handle());
    if (fd < 0)
        throw Failure(QStringLiteral("Не удалось записать файл %1.").arg(path));
    MimeLibrary::Ptr<GMimeStream> fs(g_mime_stream_fs_new(fd));
    MimeLibrary::Ptr<GMimeStream> out(g_mime_stream_buffer_new(fs.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
    MimeLibrary::FormatOptions format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    const bool written = g_mime_object_write_to_stream(
                             reinterpret_cast<GMimeObject*>(message.get()), format.get(), out.get())
            >= 0
        && g_mime_stream_flush(out.get()) == 0;
    out.reset();
    fs.reset();
    if (!written || !target.commit())
        throw Failure(
            QStringLiteral("Не удалось записать письмо в файл %1: %2.").arg(path, target.errorString()));
}
