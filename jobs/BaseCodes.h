#pragma once

#include <QString>
#include <QStringList>

/// The peripheral codes a base serves, from its `BaseCode` text.
class BaseCodes final
{
public:
    /// Split at ",", each code trimmed; an empty text gives one empty code.
    static QStringList list(const QString& baseCode);
    /// More than one code: one archive per peripheral code.
    static bool severalCodes(const QString& baseCode) { return list(baseCode).size() > 1; }
    /// The value 1C gets: the whole text trimmed (commas kept), "*" when empty.
    static QString forOneS(const QString& baseCode);
};
