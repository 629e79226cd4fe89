#pragma once

#include <QByteArray>

/// The transparency of multi-line mail data (SMTP DATA, POP3 RETR and TOP): a line that begins
/// with a dot travels with one more, and a line of a lone dot ends the data. Works on pieces as
/// they come, wherever a piece happens to end.
class DotStuffing final
{
public:
    class Stuffer final
    {
    public:
        void feed(const char* data, qint64 size, QByteArray& out);
        /// The end of the data: a line end when the data lacks one, then the lone dot.
        void finish(QByteArray& out);

    private:
        bool m_atLineStart = true;
    };

    class Unstuffer final
    {
    public:
        /// True once the line of the lone dot has come; what follows it is ignored.
        bool feed(const char* data, qint64 size, QByteArray& out);

    private:
        QByteArray m_pending;
        bool m_atLineStart = true;
        bool m_done = false;
    };
};
