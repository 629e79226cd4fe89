#include "platform/ControlCharacters.h"

#include <algorithm>

namespace {

bool isReplaced(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20)
        return u != u'\t' && u != u'\n' && u != u'\r';
    return u >= 0x7f && u <= 0x9f;
}

} // namespace

QString ControlCharacters::replace(const QString& text)
{
    // Most lines hold none: they pass without a copy.
    if (std::none_of(text.cbegin(), text.cend(), isReplaced))
        return text;
    QString result = text;
    std::replace_if(result.begin(), result.end(), isReplaced, QLatin1Char('?'));
    return result;
}
