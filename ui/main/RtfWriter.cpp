/*
 * Builds an RTF document in two parts: addParagraph appends escaped text to m_body and notes its
 * colour in m_colors, then document puts the header and tables in front. The body waits because
 * the colour table must precede it and is complete only after the last paragraph.
 */
#include "ui/main/RtfWriter.h"

#include "platform/CodePage.h"

RtfWriter::RtfWriter(const QString& fontName)
    : m_fontName(fontName)
{ }

int RtfWriter::colorIndex(const QColor& color)
{
    // Numbers start at 1, as the empty first entry of the table is colour 0, the default. Equal
    // colours share one entry.
    const QRgb rgb = color.rgb();
    for (qsizetype i = 0; i < m_colors.size(); ++i) {
        if (m_colors.at(i).rgb() == rgb)
            return int(i) + 1;
    }
    m_colors.append(color);
    return int(m_colors.size());
}

void RtfWriter::addParagraph(const QString& text, const QColor& color, bool bold)
{
    m_body += "\\cf" + QByteArray::number(colorIndex(color)) + (bold ? "\\b " : "\\b0 ") + escaped(text)
        + "\\par\r\n";
}

QByteArray RtfWriter::document() const
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
        + escaped(m_fontName) + ";}}\r\n{\\colortbl ;";
    for (const QColor& color : m_colors)
        rtf += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green())
            + "\\blue" + QByteArray::number(color.blue()) + ';';
    // RTF counts font size in half points, so 20 means 10 points.
    rtf += "}\r\n\\f0\\fs20 " + m_body + "}\r\n";
    return rtf;
}

QByteArray RtfWriter::escaped(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u < 0x20) {
            continue;
        } else {
            // A letter such as "Ж" becomes \'c6. "?" means the code page lacks the character,
            // since a real question mark took the ASCII branch. U+FF01 then goes out as -255.
            const QByteArray ansi = CodePage::encode(QString(c));
            if (ansi != "?") {
                out += "\\'" + QByteArray::number(quint8(ansi.at(0)), 16).rightJustified(2, '0');
            } else {
                // Signed 16-bit, as RTF wants; "?" for readers without Unicode.
                out += "\\u" + QByteArray::number(qint16(u)) + '?';
            }
        }
    }
    return out;
}
