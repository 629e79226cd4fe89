/*
 * Searches an ordered list of folders for a help page and builds the notice for a missing one. The
 * notice lists the same folders that the default search uses.
 */
#include "ui/exchange/HelpPages.h"

#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList HelpPages::folders()
{
    QStringList result { ProgramFolder::path() };
    // applicationDirPath() needs an application object, so this folder is left out when none
    // exists.
    if (QCoreApplication::instance())
        result.append(QCoreApplication::applicationDirPath());
    result.append(QStringLiteral(MERIDEX_DATA_DIR));
    result.append(QStringLiteral("/usr/share/meridex"));
    // Cleaning comes before removing duplicates so that "/opt/x/" and "/opt/x" count as one; the
    // first occurrence stays, which keeps the search order.
    for (QString& folder : result)
        folder = QDir::cleanPath(folder);
    result.removeDuplicates();
    return result;
}

QString HelpPages::find(const QString& relative, const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + relative;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString HelpPages::missingPageHtml(const QString& relative)
{
    QStringList places;
    for (const QString& folder : folders())
        places.append(QStringLiteral("<li>") + QString(folder + QStringLiteral("/Help")).toHtmlEscaped()
            + QStringLiteral("</li>"));
    return QStringLiteral("<h3>Страница справки не найдена</h3><p>Файла «")
        + QFileInfo(relative).fileName().toHtmlEscaped()
        + QStringLiteral("» нет ни в одной из папок справки:</p><ul>") + places.join(QString())
        + QStringLiteral("</ul>");
}
