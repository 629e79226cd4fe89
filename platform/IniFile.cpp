/*
 * Keeps an INI file as a list of lines, each holding its raw bytes for writing and its parsed
 * parts for lookups. The constructor settles the encoding before it parses, since parse decodes by
 * it. value and setValue find a section header and scan up to the next one; setValue rebuilds or
 * inserts one entry and leaves the other lines' bytes alone. toBytes joins the raw lines again,
 * and save puts the result in place of the file.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/WriteAccess.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstring>

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The length check keeps a lone quote from counting as both its opening and closing one. The two
// ends must be the same character.
bool enclosed(const QString& text)
{
    return text.size() >= 2 && isQuote(text.front()) && text.front() == text.back();
}

QString unquoted(const QString& text)
{
    const QString trimmed = text.trimmed();
    return enclosed(trimmed) ? trimmed.mid(1, trimmed.size() - 2) : trimmed;
}

// The form that reads back as `value`: quotes keep outer blanks and a quoted value's own quotes.
QString written(QString value)
{
    // The pair is replaced first, so CR LF becomes one blank and not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // unquoted removes one outer pair, so a value that is itself "a" in quotes is written as ""a""
    // and reads back with its own quotes.
    if (value != value.trimmed() || enclosed(value))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

const QByteArray kBom("\xEF\xBB\xBF");

bool isUtf8Text(const QByteArray& bytes)
{
    bool beyondAscii = false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            beyondAscii = true;
            break;
        }
    }
    // Plain ASCII reads the same in both encodings. Such a file stays Windows-1251, and letters
    // added later are written in that encoding.
    if (!beyondAscii)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

} // namespace

IniFile::IniFile(const QByteArray& bytes)
{
    qsizetype start = 0;
    if (bytes.startsWith(kBom)) {
        m_encoding = Encoding::Utf8WithBom;
        // The mark is skipped here, or it would stand before the first line's text and hide a
        // section header; toBytes puts it back.
        start = kBom.size();
    } else if (isUtf8Text(bytes)) {
        m_encoding = Encoding::Utf8;
    }
    const qsizetype size = bytes.size();
    // Ends at LF, CR or CR LF. A final line end leaves start at size, so it adds no empty line:
    // "a\r\n" gives one line.
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        m_lines << parse(bytes.mid(start, end - start));
        if (end + 1 < size && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

IniFile IniFile::load(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return IniFile();
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll reports no failure by itself. Without this check a partly read file would pass for
    // the whole one, and a later save would lose the rest.
    if (file.error() != QFileDevice::NoError)
        throw Failure(
            QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown(path), file.errorString()));
    return IniFile(bytes);
}

QString IniFile::decode(const QByteArray& raw) const
{
    return m_encoding == Encoding::Windows1251 ? CodePage::decode(raw) : QString::fromUtf8(raw);
}

QByteArray IniFile::encode(const QString& text) const
{
    return m_encoding == Encoding::Windows1251 ? CodePage::encode(text) : text.toUtf8();
}

IniFile::Line IniFile::parse(const QByteArray& raw) const
{
    Line line;
    line.raw = raw;
    const QString text = decode(raw).trimmed();
    // A line that opens with a bracket is never an entry, even if it contains '='. Text after the
    // closing bracket is ignored, so "[ Main ] x" names the section "Main"; without a closing
    // bracket the line stays Other.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    if (text.startsWith(QLatin1Char(';')))
        return line;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c". A line that
    // starts with '=' has no key and stays Other.
    if (equals > 0) {
        const QString key = text.left(equals).trimmed();
        if (!key.isEmpty()) {
            line.kind = Line::Kind::Entry;
            line.name = key;
            line.value = unquoted(text.mid(equals + 1));
        }
    }
    return line;
}

IniFile::Line IniFile::entry(const QString& key, const QString& value) const
{
    // Going through parse makes the value held in memory the one that a later load of the written
    // line would give.
    return parse(encode(key + QLatin1Char('=') + written(value)));
}

qsizetype IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Kind::Section && line.name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
        ++i;
    return i;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Kind::Entry && line.name.compare(key, Qt::CaseInsensitive) == 0)
            return line.value;
    }
    return std::nullopt;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    qsizetype header = findSection(section);
    if (header < 0) {
        // A new section goes to the end of the file, so it cannot cut an existing section in two.
        m_lines << parse(encode(QLatin1Char('[') + section + QLatin1Char(']')));
        m_lines << entry(key, value);
        return;
    }
    const qsizetype end = sectionEnd(header);
    // A new key goes behind the section's last entry, ahead of trailing blank lines and comments:
    // with entries at indexes 4 and 6 and a blank line at 7, it is inserted at 7. A section
    // without entries gets it right under the header.
    qsizetype after = header + 1;
    for (qsizetype i = header + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind != Line::Kind::Entry)
            continue;
        if (line.name.compare(key, Qt::CaseInsensitive) == 0) {
            // The key keeps the spelling the file has.
            line = entry(line.name, value);
            return;
        }
        after = i + 1;
    }
    m_lines.insert(after, entry(key, value));
}

QByteArray IniFile::toBytes() const
{
    QByteArray bytes = m_encoding == Encoding::Utf8WithBom ? kBom : QByteArray();
    // Each line gets CR LF whatever end it was read with, and so does the last one.
    for (const Line& line : m_lines)
        bytes += line.raw + "\r\n";
    // Windows-1251 text that an edit made valid UTF-8 would be read back as UTF-8 and mean other
    // letters: it keeps its meaning as UTF-8 with a byte order mark.
    if (m_encoding == Encoding::Windows1251 && isUtf8Text(bytes)) {
        // Built anew from the letters, not by putting a mark before the old bytes: D0 90 is two
        // letters in Windows-1251 but a single one in UTF-8.
        bytes = kBom;
        for (const Line& line : m_lines)
            bytes += CodePage::decode(line.raw).toUtf8() + "\r\n";
    }
    return bytes;
}

void IniFile::save(const QString& path, std::optional<mode_t> mode) const
{
    const auto failure = [&path](const QString& reason) {
        return Failure(QStringLiteral("Не удалось записать файл %1: %2").arg(shown(path), reason));
    };
    // Renaming over a write-protected file would succeed; ask the way writing in place would.
    if (QFile::exists(path)) {
        if (const std::optional<QString> refused = WriteAccess::refusal(path))
            throw failure(*refused);
    }
    // The reason is wrapped again so that this failure names the file in the same words as a
    // refusal.
    try {
        AtomicFile::replace(path, toBytes(), mode);
    } catch (const Failure& reason) {
        throw failure(reason.text());
    }
}
