/*
 * Walks through the header from one encoded word to the next, decoding the plain text between them
 * on its own. Bytes of neighbouring words gather in pendingBytes until the charset changes or
 * other text intervenes, and only then become characters.
 */
#include "platform/EncodedWords.h"

#include "platform/CodePage.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

QString decodeBare(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() has to be asked after
    // this line.
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? CodePage::decode(bytes) : text;
}

QString decodeCharset(const QByteArray& charset, const QByteArray& bytes)
{
    const QByteArray name = charset.toLower();
    if (name == "windows-1251" || name == "cp1251")
        return CodePage::decode(bytes);
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    // A charset Qt does not know is treated like bare text instead of failing.
    if (!decoder.isValid())
        return decodeBare(bytes);
    return decoder.decode(bytes);
}

QByteArray decodeQ(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size()) {
            bool ok = false;
            // "=D0" becomes the byte 0xD0; an '=' without two hex digits after it stays as it is.
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString EncodedWords::decode(const QByteArray& raw)
{
    // Unfold: a line break followed by white space is just that white space.
    QByteArray text = raw;
    text.replace("\r\n", "\n");
    text.replace('\n', QByteArray());
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));

    // Latin-1 gives one character per byte, so match positions in this string are also valid
    // offsets into text.
    const QString latin = QString::fromLatin1(text);
    QString result;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    const auto flush = [&] {
        if (!pendingCharset.isEmpty())
            result += decodeCharset(pendingCharset, pendingBytes);
        pendingCharset.clear();
        pendingBytes.clear();
    };
    qsizetype pos = 0;
    auto it = word.globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray between = text.mid(pos, match.capturedStart() - pos);
        // White space between two encoded words is not part of the text.
        if (!(pendingCharset.size() > 0 && between.trimmed().isEmpty())) {
            // The gathered words come before this text and must be written first.
            flush();
            result += decodeBare(between);
        }
        QByteArray charset = match.captured(1).toLatin1();
        // Cuts off a language suffix: "utf-8*en" becomes "utf-8".
        charset = charset.left(charset.indexOf('*') < 0 ? charset.size() : charset.indexOf('*'));
        const QByteArray payload = match.captured(3).toLatin1();
        const QByteArray bytes = match.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
            ? QByteArray::fromBase64(payload)
            : decodeQ(payload);
        if (charset.compare(pendingCharset, Qt::CaseInsensitive) != 0)
            flush();
        pendingCharset = charset;
        // With 0xD0 ending one word and 0x9F starting the next, the two bytes meet here and decode
        // as one UTF-8 letter.
        pendingBytes += bytes;
        pos = match.capturedEnd();
    }
    flush();
    result += decodeBare(text.mid(pos));
    return result.trimmed();
}
