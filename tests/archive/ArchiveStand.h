#pragma once

#include "store/AppSettings.h"
#include "tests/support/OneCBase.h"

#include <QStringList>

class JobFixture;

/// A base of the 1C stand-in with a user and a password, an archive folder that does not exist yet,
/// and the archive settings of the page "Архивация" pointing at both.
class ArchiveStand final
{
public:
    explicit ArchiveStand(JobFixture& fixture);

    static QString user() { return QStringLiteral("Администратор"); }
    /// Blanks, a ";" and Cyrillic: what must reach 1C whole and be found nowhere else.
    static QString password() { return QStringLiteral("секрет 1;2 Пароль"); }

    /// What the page "Архивация" would hand to the job.
    ArcOptions options() const;
    /// The archive files in the archive folder, by name.
    QStringList archives() const;
    /// A "1C" that writes its arguments, one a line, to argumentsFile() and then runs the stand-in.
    QString recordingOneS() const;
    QString argumentsFile() const;
    /// A "1C" that runs the stand-in and then removes ("remove") or cuts short ("cut") every archive of
    /// the archive folder: a 1C that reports success for a file it did not write whole.
    QString lyingOneS(const QString& what) const;
    /// Every file of the program folder that holds the password in any of its encodings.
    QStringList filesWithThePassword() const;
    /// Lines with the base folder as <base>, the archive folder as <arc>, an archive of ours in it as
    /// <archive>, and a scratch file of TempFiles as <temp>/<stem>.prm or .log.
    QStringList normalized(const QStringList& lines) const;

    JobFixture& f;
    OneCBase base;
    QString archiveFolder;

private:
    QString script(const QString& name, const QString& body) const;
};
