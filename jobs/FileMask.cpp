#include "jobs/FileMask.h"

namespace {

// Index just past the set that opens at mask[at] ("["), or -1 when the bracket is never closed.
qsizetype setEnd(const QString& mask, qsizetype at)
{
    qsizetype i = at + 1;
    if (i < mask.size() && mask[i] == u'!')
        ++i;
    if (i < mask.size() && mask[i] == u']')
        ++i; // a "]" right after the opening is a member
    while (i < mask.size() && mask[i] != u']')
        ++i;
    return i < mask.size() ? i + 1 : -1;
}

bool inSet(const QString& mask, qsizetype at, qsizetype end, QChar c)
{
    qsizetype i = at + 1;
    const bool negated = i < end - 1 && mask[i] == u'!';
    if (negated)
        ++i;
    bool found = false;
    const qsizetype last = end - 1;
    for (; i < last; ++i) {
        if (i + 2 < last && mask[i + 1] == u'-') {
            if (c >= mask[i] && c <= mask[i + 2])
                found = true;
            i += 2;
        } else if (mask[i] == c) {
            found = true;
        }
    }
    return found != negated;
}

} // namespace

FileMask::FileMask(const QString& mask)
    : m_text(mask)
    , m_folded(mask.toCaseFolded())
{ }

bool FileMask::matches(const QString& name) const
{
    if (m_folded.isEmpty())
        return false;
    const QString folded = name.toCaseFolded();
    if (match(m_folded, folded))
        return true;
    if (folded.contains(u'.'))
        return false;
    // Windows: "name.*" also finds "name", and "name." finds only names without a dot.
    if (m_folded.endsWith(QLatin1String(".*")))
        return match(m_folded.chopped(2), folded);
    if (m_folded.endsWith(u'.') && m_folded.size() > 1)
        return match(m_folded.chopped(1), folded);
    return false;
}

bool FileMask::match(const QString& mask, const QString& name)
{
    // Greedy matching with one point of return for the last "*": linear for the masks people type.
    qsizetype m = 0;
    qsizetype n = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            const QChar c = mask[m];
            if (c == u'*') {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (c == u'?') {
                ++m;
                ++n;
                continue;
            }
            if (c == u'[') {
                const qsizetype end = setEnd(mask, m);
                if (end > 0) {
                    if (inSet(mask, m, end, name[n])) {
                        m = end;
                        ++n;
                        continue;
                    }
                } else if (name[n] == c) {
                    ++m;
                    ++n;
                    continue;
                }
            } else if (c == name[n]) {
                ++m;
                ++n;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        m = starMask;
        n = ++starName;
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}
