#pragma once

#include <QString>
#include <QStringList>

/// Where the help pages are: Help/ in the program folder first (MERIDEX_HOME may name one without
/// them), then beside the executable, then in the installed data folder.
class HelpPages final
{
public:
    /// The folders that may hold Help/, in the order they are searched, each once.
    static QStringList folders();
    /// The first existing file folder + "/" + relative ("Help/arc.html") of the folders; empty when
    /// none has it.
    static QString find(const QString& relative, const QStringList& folders = HelpPages::folders());
    /// The Russian text the help window shows for a page that is nowhere.
    static QString missingPageHtml(const QString& relative);
};
