#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

/// A small writer of RTF documents made of coloured, optionally bold paragraphs, readable by word
/// processors; Cyrillic goes out in code page 1251, other characters as Unicode escapes.
class RtfWriter final
{
public:
    explicit RtfWriter(const QString& fontName);

    void addParagraph(const QString& text, const QColor& color, bool bold);
    QByteArray document() const;

    /// Text with RTF's special characters escaped.
    static QByteArray escaped(const QString& text);

private:
    int colorIndex(const QColor& color);

    QString m_fontName;
    QList<QColor> m_colors;
    QByteArray m_body;
};
