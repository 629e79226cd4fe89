#pragma once

#include "jobs/InjFileEntry.h"

#include <QByteArray>
#include <QList>

/// The text of "InjFileList.txt": one line File;DT;Size per file, Windows-1251, CR LF between lines
/// and none after the last. DT has the form a Russian Windows peer writes, "dd.MM.yyyy H:mm:ss",
/// whatever the locale of this machine.
class InjFileList final
{
public:
    /// Paths are written with "\", as a Windows peer keeps them in its own snapshot.
    static QByteArray compose(const QList<InjFileEntry>& entries);
    /// Paths come back with "/". Blank lines are skipped; a name may itself hold ";" (the date and the
    /// size are the last two fields). A line whose date or size cannot be read throws Failure naming
    /// the line and the archive.
    static QList<InjFileEntry> parse(const QByteArray& text, const QString& archivePath);

    static QString dateTimeText(const QDateTime& value);
    /// Invalid when the text has neither the full form nor a bare date (Windows drops a midnight time).
    static QDateTime readDateTime(const QString& text);
};
