#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// A letter of text alone, in UTF-8 (an alert to the administrator).
struct PlainTextLetter
{
    QString from;
    QString to;
    QString subject;
    QDateTime date;
    QString text;

    /// The letter in its transfer form: CRLF lines, the subject in RFC 2047 words, the text in
    /// quoted-printable or base64 as GMime finds shorter.
    QByteArray compose() const;
};
