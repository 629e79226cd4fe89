/*
 * Answers questions about the stored arguments by scanning them from the first, so neither the
 * order nor the repetition of switches matters.
 */
#include "app/CommandLine.h"

CommandLine::CommandLine(QStringList arguments)
    : m_arguments(std::move(arguments))
{ }

bool CommandLine::hasSwitch(QStringView word) const
{
    for (const QString& argument : m_arguments) {
        if (argument.size() < 2)
            continue;
        const QChar lead = argument.front();
        // Just one lead character is dropped: "/hide" matches HIDE, while "--hide" is compared as
        // "-hide" and does not.
        if ((lead == QLatin1Char('-') || lead == QLatin1Char('/') || lead == QLatin1Char('\\'))
            && QStringView(argument).mid(1).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CommandLine::hide() const
{
    if (hasSwitch(u"HIDE"))
        return true;
    for (const QString& argument : m_arguments) {
        if (argument.compare(QLatin1String("Hide"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
