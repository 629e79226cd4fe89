/*
 * Builds the letter in two steps: GMime writes a complete small letter with a marker in place of
 * the attachment, then compose() sends the text before the marker, the file in base64 and the text
 * after it. This keeps headers and boundaries in GMime's hands while the file passes through in
 * chunks. write() supplies the opened attachment and an AtomicFile as the sink.
 */
#include "platform/MimeComposer.h"

#include "platform/AtomicFile.h"
#include "platform/Base64Stream.h"
#include "platform/Failure.h"
#include "platform/MimeLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

constexpr qint64 kChunk = 1024 * 1024;

// A missing list or parameter is passed over, so the file name has to be set before this is
// called.
void setParameterMethod(GMimeParamList* list, const char* name, GMimeParamEncodingMethod method)
{
    if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, name) : nullptr) {
        // GMime would pick the smallest charset (ISO-8859-5 for Russian), which few readers know.
        g_mime_param_set_charset(param, "UTF-8");
        g_mime_param_set_encoding_method(param, method);
    }
}

// The part's content is a marker that compose() replaces by the file in base64.
const char kMarker[] = "TWVyaWRleEF0dGFjaG1lbnRDb250ZW50SGVyZQ\r\n";

GMimePart* attachmentPart(const QString& path)
{
    const QFileInfo info(path);
    // The type comes from the extension alone; the file is not read here.
    const QString type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    const QByteArray media = (type.isEmpty() || type == QStringLiteral("text/plain"))
        ? QByteArray("application/octet-stream")
        : type.toUtf8();
    // Splits the type for GMime: in application/zip the slash is at 11, giving application and
    // zip.
    const qsizetype slash = media.indexOf('/');
    GMimePart* part
        = g_mime_part_new_with_type(media.left(slash).constData(), media.mid(slash + 1).constData());
    // Sets both the filename of Content-Disposition and the name of Content-Type, which the two
    // calls below then encode differently.
    g_mime_part_set_filename(part, info.fileName().toUtf8().constData());
    auto* object = reinterpret_cast<GMimeObject*>(part);
    setParameterMethod(
        g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(object)), "filename",
        GMIME_PARAM_ENCODING_METHOD_RFC2231);
    setParameterMethod(g_mime_content_type_get_parameters(g_mime_object_get_content_type(object)), "name",
        GMIME_PARAM_ENCODING_METHOD_RFC2047);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    // Declared as encoded already, so GMime writes it as it stands.
    MimeLibrary::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(kMarker, sizeof(kMarker) - 1));
    MimeLibrary::Ptr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_BASE64));
    g_mime_part_set_content(part, content.get());
    return part;
}

// The multipart and the message take their own references to what is added, so the local pointers
// may drop theirs on return.
QByteArray skeleton(const OutgoingLetter& letter)
{
    MimeLibrary::Ptr<GMimeMessage> message
        = MimeLibrary::newMessage(letter.from, letter.to, letter.subject, letter.date);

    MimeLibrary::Ptr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    MimeLibrary::Ptr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(body.get(), "utf-8");
    g_mime_text_part_set_text(body.get(), "");
    g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(body.get()));
    MimeLibrary::Ptr<GMimePart> file(attachmentPart(letter.attachmentPath));
    g_mime_multipart_add(mixed.get(), reinterpret_cast<GMimeObject*>(file.get()));
    g_mime_message_set_mime_part(message.get(), reinterpret_cast<GMimeObject*>(mixed.get()));

    return MimeLibrary::toBytes(reinterpret_cast<GMimeObject*>(message.get()));
}

} // namespace

void MimeComposer::compose(
    const OutgoingLetter& letter, QIODevice& file, const std::function<void(const QByteArray&)>& sink)
{
    const QByteArray whole = skeleton(letter);
    // The search relies on GMime leaving the marker unchanged, its CR LF included. If it is not
    // found there is no place for the file, and nothing has reached the sink yet.
    const qsizetype marker = whole.indexOf(QByteArray(kMarker));
    if (marker < 0)
        throw Failure(QStringLiteral("Не удалось составить письмо."));
    sink(whole.left(marker));
    // One encoder serves the whole file, because three bytes make one base64 group and a chunk of
    // 1048576 bytes leaves one over for the next.
    Base64Stream::Encoder encoder;
    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out;
    for (;;) {
        const qint64 got = file.read(in.data(), in.size());
        if (got < 0)
            throw Failure(QStringLiteral("Не удалось прочитать файл %1: %2.")
                              .arg(letter.attachmentPath, file.errorString()));
        if (got == 0)
            break;
        out.clear();
        encoder.feed(in.constData(), got, out);
        sink(out);
    }
    out.clear();
    // Writes out the bytes still held back. For an empty file this is the encoder's only call.
    encoder.finish(out);
    sink(out);
    // The marker is 40 bytes without its closing zero: found at 900, it makes the first piece
    // bytes 0 to 899 and the last one start at 940.
    sink(whole.mid(marker + qsizetype(sizeof(kMarker) - 1)));
}

void MimeComposer::write(const OutgoingLetter& letter, const QString& path)
{
    // The attachment is opened before the target is touched, so an unreadable one fails without
    // creating anything.
    QFile file(letter.attachmentPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Не удалось открыть файл %1: %2.").arg(letter.attachmentPath, file.errorString()));
    AtomicFile target(path);
    target.setWording(QStringLiteral("Не удалось создать файл %1: %2."),
        QStringLiteral("Не удалось записать письмо в файл %1: %2."));
    target.open();
    // A failure in reading or writing leaves by exception and skips commit().
    compose(letter, file, [&target](const QByteArray& piece) { target.write(piece); });
    target.commit();
}
