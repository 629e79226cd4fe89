#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct _GMimeObject;
struct _GMimeStream;

/// A received letter, parsed: decoded subject and date, and the attachments with names safe to
/// use as file names. Built from the header alone (POP3 TOP) or from the whole letter.
class MailLetter final
{
public:
    struct Attachment
    {
        /// Decoded base name of the sender's file name: never a folder part; empty when the letter
        /// names no usable file.
        QString fileName;
        int part = 0;
    };

    /// Parses a letter held in memory (a header is a letter without body).
    static MailLetter fromBytes(const QByteArray& bytes);
    /// Parses a letter stored in a file; its parts stay on disk until they are saved.
    static MailLetter fromFile(const QString& path);

    /// Decoded subject (RFC 2047 words of any charset, bare 8-bit text as UTF-8 or Windows-1251).
    QString subject() const;
    /// Local date and time of the letter; invalid when the Date header is missing or unreadable.
    QDateTime date() const;
    /// The Message-ID without its angle brackets; empty when the letter has none.
    QByteArray messageId() const;
    /// False for a letter of plain text without any MIME part.
    bool hasParts() const;
    /// The parts with a file name or marked as attachments, and the binary or ZIP parts of any
    /// disposition, named or not, also inside forwarded letters (message/rfc822).
    const QList<Attachment>& attachments() const;
    /// Up to size bytes of the decoded content of one attachment, from its start.
    QByteArray head(const Attachment& attachment, qsizetype size) const;
    /// Writes the decoded content of one attachment; a file already at path is replaced only when
    /// the new one is complete, and when keep, given the complete new file's path, agrees. True when
    /// the file was written.
    bool saveAttachment(const Attachment& attachment, const QString& path,
        const std::function<bool(const QString& written)>& keep = {}) const;

    /// The base name of a file name that comes from a stranger.
    static QString safeFileName(const QString& name);

private:
    struct Data;
    explicit MailLetter(std::shared_ptr<Data> data);
    static MailLetter parse(_GMimeStream* stream);
    static void collect(_GMimeObject* object, Data& data);

    std::shared_ptr<Data> d;
};
