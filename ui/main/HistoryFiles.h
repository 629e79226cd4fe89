#pragma once

#include <QDate>
#include <QString>

/// The daily history files under Logs in the program folder, in Windows-1251 with CR LF.
class HistoryFiles final
{
public:
    /// Logs in the program folder.
    static QString folder();
    /// Logs/<category><yyyy-mm-dd>.txt (no category: Logs/<yyyy-mm-dd>.txt).
    static QString path(const QString& category, const QDate& date);
    /// Appends the line (errors already carry "!!!") to the category's file when a category is given,
    /// and always to the day's file. A file that cannot be written is skipped; nothing is raised.
    static void write(const QString& line, const QString& category, const QDate& date);
};
