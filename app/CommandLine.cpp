/*
 * Answers each query by scanning the stored arguments from the front, so nothing is parsed ahead
 * and repeated switches resolve to the first one.
 */
#include "app/CommandLine.h"

CommandLine::CommandLine(QStringList arguments)
    : m_arguments(std::move(arguments))
{ }

bool CommandLine::isSwitch(const QString& argument)
{
    if (argument.size() < 2)
        return false;
    const QChar lead = argument.front();
    return lead == QLatin1Char('-') || lead == QLatin1Char('/') || lead == QLatin1Char('\\');
}

qsizetype CommandLine::indexOfSwitch(QStringView word) const
{
    for (qsizetype i = 0; i < m_arguments.size(); ++i) {
        const QString& argument = m_arguments.at(i);
        // Just one lead character is dropped before the comparison: "-hide" leaves "hide" and
        // matches HIDE, while "--hide" leaves "-hide" and does not.
        if (isSwitch(argument) && QStringView(argument).mid(1).compare(word, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool CommandLine::hasSwitch(QStringView word) const
{
    return indexOfSwitch(word) >= 0;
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
