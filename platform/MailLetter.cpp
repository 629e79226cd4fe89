/*
 * Parses a mail message with GMime into a tree, lists the parts that count as attachments, and
 * decodes their content on request. Both entry points make a stream and hand it to parse(), which
 * builds the message and has collect() walk the tree once. The result sits in one Data block
 * shared by the copies of a letter, where an attachment finds its part by index. Parts keep
 * reading from the parsed stream, so head() and saveAttachment() move a shared read position and
 * must not run on one letter from two threads at once.
 */
#include "platform/MailLetter.h"

#include "platform/AtomicFile.h"
#include "platform/Base64Stream.h"
#include "platform/EncodedWords.h"
#include "platform/Failure.h"
#include "platform/MimeLibrary.h"
#include "platform/SystemErrorText.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Encoded bytes taken per step when saving base64, so the buffers stay small however large the
// attachment is.
constexpr qint64 kChunk = 1024 * 1024;

} // namespace

struct MailLetter::Data
{
    // Owns the whole GMime tree. The pointers in parts are borrowed from it and die with it, so
    // the message must not be replaced once they are collected.
    MimeLibrary::Ptr<GMimeMessage> message;
    QList<GMimePart*> parts;
    // The part field of an entry is an index into parts; collect() grows both lists together.
    QList<Attachment> attachments;
    bool multipart = false;
};

namespace {

// A null object gives false, so callers may pass a body or child that GMime did not supply.
bool isA(GMimeObject* object, GType type)
{
    return object && g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), type);
}

MimeLibrary::ParserOptions parserOptions()
{
    MimeLibrary::ParserOptions options(g_mime_parser_options_new());
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    // Undeclared 8-bit text in Russian mail is UTF-8 or, from older programs, Windows-1251.
    const char* fallback[] = { "UTF-8", "windows-1251", nullptr };
    // The order matters: windows-1251 accepts nearly any byte sequence, so UTF-8 has to be tried
    // before it. The null pointer ends the list.
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    return options;
}

// Returns the undecoded value, folds included. A missing header and an empty one look the same to
// the caller.
QByteArray rawHeader(GMimeObject* object, const char* name)
{
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const char* value = header ? g_mime_header_get_raw_value(header) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

// The value of a parameter as written (not its RFC 2231 form), or nothing.
std::optional<QByteArray> plainParameter(const QByteArray& header, const char* name)
{
    // Only the line breaks of a fold go; the blank that follows them stays and is matched by the
    // pattern as space.
    QByteArray unfolded = header;
    unfolded.replace('\r', QByteArray()).replace('\n', QByteArray());
    // The name must stand at the start or after a semicolon, so "name" does not match inside
    // "filename=". From `attachment; filename="a;b.zip"` the quoted branch takes the semicolon too
    // and the result is a;b.zip.
    const QRegularExpression pattern(
        QStringLiteral("(?:^|;)\\s*%1\\s*=\\s*(\"(?:[^\"\\\\]|\\\\.)*\"|[^;\\s]+)").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character and back, so 8-bit bytes in the header come through
    // the match unchanged.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(unfolded));
    if (!match.hasMatch())
        return std::nullopt;
    QByteArray value = match.captured(1).toLatin1();
    if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
        value = value.mid(1, value.size() - 2);
    return value;
}

// True for both `filename*=` and the numbered pieces `filename*0=`, which plainParameter() does
// not match. Folded headers need no unfolding here, since the pattern's space also covers line
// breaks.
bool hasStarParameter(const QByteArray& header, const char* name)
{
    return QString::fromLatin1(header).contains(
        QRegularExpression(QStringLiteral("(?:^|;)\\s*%1\\*").arg(QLatin1String(name)),
            QRegularExpression::CaseInsensitiveOption));
}

// GMime decodes a file name in RFC 2231 form well; one in RFC 2047 words goes the way of the subject.
QString fileNameOf(GMimePart* part)
{
    auto* object = reinterpret_cast<GMimeObject*>(part);
    const char* decoded = g_mime_part_get_filename(part);
    const QByteArray disposition = rawHeader(object, "Content-Disposition");
    const QByteArray type = rawHeader(object, "Content-Type");
    std::optional<QByteArray> written;
    // A starred file name leaves written empty, so GMime's decoding is used. Otherwise
    // Content-Disposition comes first, and the name in Content-Type counts only when the former
    // has none.
    if (!hasStarParameter(disposition, "filename")) {
        written = plainParameter(disposition, "filename");
        if (!written && !hasStarParameter(type, "name"))
            written = plainParameter(type, "name");
    }
    if (written && written->contains("=?"))
        return EncodedWords::decode(*written);
    return QString::fromUtf8(decoded ? decoded : "");
}

// Mail programs send an archive as binary data, named or not, attached or shown inline.
bool isArchiveType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return false;
    for (const char* subtype : { "octet-stream", "zip", "x-zip-compressed", "x-zip" }) {
        if (g_mime_content_type_is_type(type, "application", subtype))
            return true;
    }
    return false;
}

} // namespace

// Walks the tree depth first, so attachments of nested multiparts and forwarded letters end up in
// one flat list in letter order.
void MailLetter::collect(GMimeObject* object, Data& data)
{
    if (isA(object, GMIME_TYPE_MULTIPART)) {
        auto* multipart = reinterpret_cast<GMimeMultipart*>(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collect(g_mime_multipart_get_part(multipart, i), data);
        return;
    }
    // A forwarded letter carries its attachments inside.
    if (isA(object, GMIME_TYPE_MESSAGE_PART)) {
        GMimeMessage* inner = g_mime_message_part_get_message(reinterpret_cast<GMimeMessagePart*>(object));
        if (inner)
            collect(g_mime_message_get_mime_part(inner), data);
        return;
    }
    if (!isA(object, GMIME_TYPE_PART))
        return;
    auto* part = reinterpret_cast<GMimePart*>(object);
    const char* name = g_mime_part_get_filename(part);
    // Drops a part only when all three signs are missing, which is the usual case for the text of
    // the letter.
    if (!name && !g_mime_part_is_attachment(part) && !isArchiveType(object))
        return;
    // The index is taken before the part is appended: the first attachment gets 0, the third gets
    // 2. The name is cut to a safe one after decoding, so a slash hidden in an encoded word is
    // caught as well.
    data.attachments.append({ safeFileName(fileNameOf(part)), int(data.parts.size()) });
    data.parts.append(part);
}

MailLetter::MailLetter(std::shared_ptr<Data> data)
    : d(std::move(data))
{ }

MailLetter MailLetter::parse(GMimeStream* stream)
{
    MimeLibrary::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    // Lets the parts refer to their place in the stream instead of loading their content, which is
    // what keeps a letter from fromFile() on disk.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    auto options = parserOptions();
    auto data = std::make_shared<Data>();
    data->message.reset(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!data->message)
        throw Failure(QStringLiteral("Письмо не удалось разобрать: это не почтовое сообщение."));
    GMimeObject* body = g_mime_message_get_mime_part(data->message.get());
    // A multipart type without a single child does not count as having parts.
    data->multipart = isA(body, GMIME_TYPE_MULTIPART)
        && g_mime_multipart_get_count(reinterpret_cast<GMimeMultipart*>(body)) > 0;
    collect(body, *data);
    return MailLetter(data);
}

MailLetter MailLetter::fromBytes(const QByteArray& bytes)
{
    MimeLibrary::ensureInitialized();
    MimeLibrary::Ptr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    return parse(stream.get());
}

MailLetter MailLetter::fromFile(const QString& path)
{
    MimeLibrary::ensureInitialized();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(QStringLiteral("Не удалось открыть письмо %1: %2.").arg(path, SystemErrorText::last()));
    // An empty file cannot be mapped; the memory stream serves it as well.
    if (QFileInfo(path).size() == 0) {
        ::close(fd);
        return fromBytes(QByteArray());
    }
    // From here the stream owns the descriptor and closes it; it is closed by hand only on the
    // paths where no stream exists.
    MimeLibrary::Ptr<GMimeStream> stream(g_mime_stream_mmap_new(fd, PROT_READ, MAP_PRIVATE));
    if (!stream) {
        ::close(fd);
        throw Failure(QStringLiteral("Не удалось прочитать письмо %1.").arg(path));
    }
    return parse(stream.get());
}

QString MailLetter::subject() const
{
    return EncodedWords::decode(rawHeader(reinterpret_cast<GMimeObject*>(d->message.get()), "Subject"));
}

QDateTime MailLetter::date() const
{
    GDateTime* date = g_mime_message_get_date(d->message.get());
    if (!date)
        return {};
    // Only the moment is kept, not the sender's offset: 12:00 +0300 becomes 09:00 UTC and is then
    // shown in the local zone.
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date));
}

QByteArray MailLetter::messageId() const
{
    const char* id = g_mime_message_get_message_id(d->message.get());
    return id ? QByteArray(id) : QByteArray();
}

bool MailLetter::hasParts() const
{
    // The second test covers a letter whose whole body is one attachment, such as a bare ZIP, with
    // no multipart around it.
    return d->multipart || !d->attachments.isEmpty();
}

const QList<MailLetter::Attachment>& MailLetter::attachments() const
{
    return d->attachments;
}

QByteArray MailLetter::head(const Attachment& attachment, qsizetype size) const
{
    if (attachment.part < 0 || attachment.part >= d->parts.size())
        return {};
    GMimeDataWrapper* content = g_mime_part_get_content(d->parts.at(attachment.part));
    GMimeStream* encoded = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!encoded)
        return {};
    // An earlier read may have left the stream anywhere, so it is rewound before use, and again
    // afterwards for the next reader.
    g_mime_stream_reset(encoded);
    MimeLibrary::Ptr<GMimeStream> decoded(g_mime_stream_filter_new(encoded));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Other encodings, such as 7bit, 8bit and binary, carry the content as it is and need no
    // filter. With base64 `UEsDBA==` and size 4 the result is the bytes 50 4B 03 04.
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        MimeLibrary::Ptr<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(reinterpret_cast<GMimeStreamFilter*>(decoded.get()), filter.get());
    }
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return less than asked, so it repeats until size is reached. An end or error
    // stops it, and what was read so far is returned.
    while (got < size) {
        const ssize_t n = g_mime_stream_read(decoded.get(), bytes.data() + got, size_t(size - got));
        if (n <= 0)
            break;
        got += n;
    }
    g_mime_stream_reset(encoded);
    bytes.truncate(got);
    return bytes;
}

bool MailLetter::saveAttachment(
    const Attachment& attachment, const QString& path, const std::function<bool(const QString&)>& keep) const
{
    // Unlike head(), which answers a bad index with no bytes, this throws, and does so before a
    // file is created.
    if (attachment.part < 0 || attachment.part >= d->parts.size())
        throw Failure(QStringLiteral("В письме нет такого вложения."));
    GMimePart* part = d->parts.at(attachment.part);
    const QString writing = QStringLiteral("Не удалось записать файл %1: %2.");
    AtomicFile file(path);
    file.setWording(QStringLiteral("Не удалось создать файл %1: %2."), writing);
    file.open();
    const auto writeFailure
        = [&path, &writing](const QString& reason) { return Failure(writing.arg(path, reason)); };
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content && g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64) {
        // Most attachments are base64; decoding them here is several times quicker than GMime's filter.
        GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
        g_mime_stream_reset(encoded);
        // One decoder serves the whole loop because chunks can end inside a group of four
        // characters. With 76-character lines plus CRLF, 1048576 bytes hold 13443 lines and 22
        // characters, which is five groups and two characters over.
        Base64Stream::Decoder decoder;
        QByteArray in(kChunk, Qt::Uninitialized);
        QByteArray out;
        for (;;) {
            ssize_t got = g_mime_stream_read(encoded, in.data(), size_t(in.size()));
            if (got < 0 && g_mime_stream_eos(encoded))
                got = 0; // some streams answer the end with -1
            if (got < 0)
                throw writeFailure(QStringLiteral("не удалось прочитать вложение письма"));
            out.clear();
            // The end of input still takes one pass, so that what finish() yields is written
            // before the loop ends.
            if (got == 0)
                decoder.finish(out);
            else
                decoder.feed(in.constData(), got, out);
            file.write(out);
            if (got == 0)
                break;
        }
    } else if (content) {
        // The GMime stream closes its descriptor when destroyed; the duplicate keeps the one of
        // file open for the commit.
        const int fd = ::dup(file.handle());
        if (fd < 0)
            throw writeFailure(SystemErrorText::of(errno));
        MimeLibrary::Ptr<GMimeStream> fs(g_mime_stream_fs_new(fd));
        MimeLibrary::Ptr<GMimeStream> out(
            g_mime_stream_buffer_new(fs.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
        // Cleared so that a failure which sets no errno gets the general text instead of the
        // reason of some earlier call.
        errno = 0;
        // The flush must precede keep(), which would otherwise see a file without the tail still
        // held in the buffer.
        if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0
            || g_mime_stream_flush(out.get()) != 0)
            throw writeFailure(errno != 0 ? SystemErrorText::of(errno) : QStringLiteral("ошибка записи"));
    }
    // A part without content skips both branches and arrives here with an empty file. Leaving by
    // false or by an exception skips the commit, so path keeps what it had.
    if (keep && !keep(file.temporaryPath()))
        return false;
    file.commit();
    return true;
}

QString MailLetter::safeFileName(const QString& name)
{
    // With no separator both searches give -1 and the whole name is kept; with a trailing one
    // nothing is left. `C:\docs/a.zip` gives a.zip, as either kind of slash counts on every
    // platform.
    QString base
        = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    QString clean;
    for (const QChar c : base) {
        // Format characters include direction overrides, which can make a name display with a
        // different ending from its real one.
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean.append(c);
    }
    clean = clean.trimmed();
    // Tested after the cleaning, since two dots with a zero-width space between them become ".."
    // only then.
    if (clean == QStringLiteral(".") || clean == QStringLiteral(".."))
        return {};
    return clean;
}
