/*
 * Sets up an archive test on top of a job fixture: a base with one user and one record, archive
 * settings for the fixture's host, and shell scripts that stand where 1C would. The scripts wrap
 * the program of OneCBase, either noting its arguments first or spoiling its archives afterwards.
 * The other methods look at results, and replace changing paths and names in job lines so that
 * runs can be compared.
 */
#include "ArchiveStand.h"

#include "platform/CodePage.h"
#include "tests/jobs/JobFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: a'b becomes 'a'\''b'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

ArchiveStand::ArchiveStand(JobFixture& fixture)
    : f(fixture)
    , base(fixture.folder.root() + QStringLiteral("/базы/Склад 1"), QStringLiteral("ЦБ"))
    , archiveFolder(fixture.folder.root() + QStringLiteral("/архивы/ночные"))
{
    base.addUser(user(), password());
    base.addRecord(QStringLiteral("заказ 1"));
    fixture.setOptions([](MainOptions& o) { o.pathTo1C = OneCBase::program(); });
    fixture.host->setArcOptions(options());
}

ArcOptions ArchiveStand::options() const
{
    ArcOptions o;
    o.dbPath = base.folder();
    o.login = user();
    o.password = password();
    // The settings carry a separator at the end; archiveFolder has none, because its users here
    // append their own.
    o.path = archiveFolder + QLatin1Char('/');
    return o;
}

QStringList ArchiveStand::archives() const
{
    return QDir(archiveFolder).entryList({ QStringLiteral("*.zip") }, QDir::Files, QDir::Name);
}

QString ArchiveStand::script(const QString& name, const QString& body) const
{
    const QString path = f.folder.root() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a script");
    file.write(QByteArray("#!/bin/sh\n") + body.toUtf8());
    // Linux refuses to execute a file that is still open for writing, so it is closed before its
    // path is handed out.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString ArchiveStand::argumentsFile() const
{
    return f.folder.root() + QStringLiteral("/arguments.txt");
}

QString ArchiveStand::recordingOneS() const
{
    // printf repeats its format for each argument, and "$@" keeps arguments with blanks whole.
    // exec replaces the shell, so the caller gets the exit code of the program itself.
    return script(QStringLiteral("1c-recording.sh"),
        QStringLiteral("printf '%s\\n' \"$@\" > ") + shellQuoted(argumentsFile()) + QStringLiteral("\nexec ")
            + shellQuoted(OneCBase::program()) + QStringLiteral(" \"$@\"\n"));
}

QString ArchiveStand::lyingOneS(const QString& what) const
{
    const QString action = what == QLatin1String("remove") ? QStringLiteral("rm -f \"$f\"")
                                                           : QStringLiteral("truncate -s 60 \"$f\"");
    // The exit code is saved before the loop, whose commands would overwrite $?. The pattern
    // stands outside the quotes so that the shell expands it.
    return script(QStringLiteral("1c-lying.sh"),
        shellQuoted(OneCBase::program()) + QStringLiteral(" \"$@\"\nrc=$?\nfor f in ")
            + shellQuoted(archiveFolder) + QStringLiteral("/*.zip; do ") + action
            + QStringLiteral("; done\nexit $rc\n"));
}

QStringList ArchiveStand::filesWithThePassword() const
{
    QStringList found;
    QDirIterator it(f.folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Three forms are searched: UTF-8, the code page, and UTF-16 as it lies in memory, two
        // bytes to each unit.
        if (bytes.contains(password().toUtf8()) || bytes.contains(CodePage::encode(password()))
            || bytes.contains(QByteArray::fromRawData(
                reinterpret_cast<const char*>(password().utf16()), password().size() * 2)))
            found.append(path);
    }
    return found;
}

QStringList ArchiveStand::normalized(const QStringList& lines) const
{
    static const QRegularExpression archive(
        QStringLiteral("<arc>/\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_\\d{2,3}(_\\d+)?\\.zip"));
    static const QRegularExpression scratch(QStringLiteral("<temp>/\\d+(_\\d+)?\\."));
    QStringList result;
    // Folders go first, since both patterns start with their placeholders:
    // "<temp>/202411202359587_1.prm" becomes "<temp>/<stem>.prm" only after the folder has turned
    // into <temp>.
    for (QString line : lines) {
        line.replace(archiveFolder, QStringLiteral("<arc>"));
        line.replace(base.folder(), QStringLiteral("<base>"));
        line.replace(f.file(QStringLiteral("TempFiles")), QStringLiteral("<temp>"));
        line.replace(archive, QStringLiteral("<archive>"));
        line.replace(scratch, QStringLiteral("<temp>/<stem>."));
        result.append(line);
    }
    return result;
}
