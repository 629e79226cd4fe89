/*
 * Encodes a history line once and appends the same bytes to one or two daily files, opening and
 * closing each for the one line.
 */
#include "ui/main/HistoryFiles.h"

#include "platform/CodePage.h"
#include "platform/ProgramFolder.h"
#include "platform/UserOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void appendTo(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing folders, so the folder has to come first.
    UserOnly::makeFolder(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.flush();
}

} // namespace

QString HistoryFiles::folder()
{
    return ProgramFolder::file(QStringLiteral("Logs"));
}

QString HistoryFiles::path(const QString& category, const QDate& date)
{
    return folder() + QLatin1Char('/') + category + date.toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".txt");
}

void HistoryFiles::write(const QString& line, const QString& category, const QDate& date)
{
    const QByteArray bytes = CodePage::encode(line) + "\r\n";
    if (!category.isEmpty())
        appendTo(path(category, date), bytes);
    // The empty category leaves just the date as the file's name.
    appendTo(path(QString(), date), bytes);
}
