#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

/// The daily history files under Logs in the program folder, in Windows-1251 with CR LF.
class HistoryFiles final
{
public:
    /// Logs in the program folder.
    static QString folder();
    /// Logs/<category><yyyy-mm-dd>.txt (no category: Logs/<yyyy-mm-dd>.txt).
    static QString path(const QString& category, const QDate& date);
    /// Appends the line (errors already carry "!!!") to the category's file when a category is given,
    /// and always to the day's file. A file that cannot be written is skipped; nothing is raised. A
    /// file that is a symbolic link is never written through, a new file is closed to other users,
    /// and a Logs that links to another user's folder takes nothing: these come back as texts for
    /// the user, the same text for the same fault.
    static QStringList write(const QString& line, const QString& category, const QDate& date);
};
