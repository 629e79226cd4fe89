#include "platform/NameOrder.h"

#include <QChar>

namespace {

constexpr char32_t kSmallIe = 0x0435; // е
constexpr char32_t kSmallIo = 0x0451; // ё

char32_t next(QStringView text, qsizetype& i)
{
    const QChar c = text.at(i++);
    if (c.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i++));
    return c.unicode();
}

// Every character keeps its place among the others after case folding, except ё, which goes
// between е and ж. Below 2^22: a weight fits three bytes.
quint64 weight(char32_t c)
{
    const char32_t folded = QChar::toCaseFolded(c);
    if (folded == kSmallIo)
        return quint64(kSmallIe) * 2 + 1;
    return quint64(folded) * 2;
}

} // namespace

int NameOrder::compare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const quint64 x = weight(next(a, i));
        const quint64 y = weight(next(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if ((i < a.size()) != (j < b.size()))
        return i < a.size() ? 1 : -1;
    return a.compare(b, Qt::CaseSensitive);
}

std::string NameOrder::sortKey(QStringView text)
{
    std::string key;
    key.reserve(size_t(text.size()) * 3);
    appendSortKey(text, key);
    return key;
}

void NameOrder::appendSortKey(QStringView text, std::string& keys)
{
    // Three bytes a weight, highest first: the keys compare as plain bytes.
    qsizetype i = 0;
    while (i < text.size()) {
        const quint64 w = weight(next(text, i));
        keys.push_back(char(quint8(w >> 16)));
        keys.push_back(char(quint8(w >> 8)));
        keys.push_back(char(quint8(w)));
    }
}
