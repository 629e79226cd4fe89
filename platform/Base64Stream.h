#pragma once

#include <QByteArray>

/// Base64 of large files in pieces, quicker than GMime's filters: encoding in lines of 76
/// characters with CRLF (as mail wants), decoding that skips line breaks and anything outside the
/// alphabet and stops at the padding.
class Base64Stream final
{
public:
    class Encoder final
    {
    public:
        void feed(const char* data, qint64 size, QByteArray& out);
        /// The last partial line with its padding and line end.
        void finish(QByteArray& out);

    private:
        unsigned char m_pending[57] = {};
        int m_pendingSize = 0;
    };

    class Decoder final
    {
    public:
        void feed(const char* data, qint64 size, QByteArray& out);
        /// The bytes of a last group that lacks its padding.
        void finish(QByteArray& out);

    private:
        quint32 m_bits = 0;
        int m_count = 0;
        bool m_done = false;
    };
};
