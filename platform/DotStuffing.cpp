/*
 * Adds and removes the extra dots with a search for a line feed followed by a dot. m_atLineStart
 * carries over whether the last piece ended a line, since the search cannot see across pieces.
 */
#include "platform/DotStuffing.h"

#include <cstring>

void DotStuffing::Stuffer::feed(const char* p, qint64 size, QByteArray& out)
{
    if (size <= 0)
        return;
    if (m_atLineStart && p[0] == '.')
        out += '.';
    qint64 pos = 0;
    while (pos < size) {
        // end lies just past the line feed, so the extra dot lands before the existing one:
        // "a\n.b" becomes "a\n..b".
        const void* hit = memmem(p + pos, size_t(size - pos), "\n.", 2);
        const qint64 end = hit ? static_cast<const char*>(hit) - p + 1 : size;
        out.append(p + pos, end - pos);
        if (hit)
            out += '.';
        pos = end;
    }
    m_atLineStart = p[size - 1] == '\n';
}

void DotStuffing::Stuffer::finish(QByteArray& out)
{
    out += m_atLineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n");
    m_atLineStart = true;
}

bool DotStuffing::Unstuffer::feed(const char* data, qint64 size, QByteArray& out)
{
    if (m_done)
        return true;
    m_pending.append(data, size);
    const char* p = m_pending.constData();
    const qint64 n = m_pending.size();
    qint64 pos = 0;
    while (pos < n) {
        if (m_atLineStart) {
            if (p[pos] == '.') {
                // A dot, or a dot and CR, at the end of the input may be the end mark or stuffed
                // text, so it stays in m_pending.
                if (n - pos < 2 || (p[pos + 1] == '\r' && n - pos < 3))
                    break; // the next piece decides
                if (p[pos + 1] == '\r' && p[pos + 2] == '\n') {
                    m_done = true;
                    // Drops whatever came after the end mark.
                    pos = n;
                    break;
                }
                ++pos; // the added dot
            }
            m_atLineStart = false;
        }
        const void* hit = memmem(p + pos, size_t(n - pos), "\n.", 2);
        if (hit) {
            const qint64 end = static_cast<const char*>(hit) - p + 1;
            out.append(p + pos, end - pos);
            pos = end;
            m_atLineStart = true;
            continue;
        }
        out.append(p + pos, n - pos);
        m_atLineStart = p[n - 1] == '\n';
        pos = n;
    }
    m_pending.remove(0, pos);
    return m_done;
}
