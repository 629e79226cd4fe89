/*
 * Finds a Wine prefix and translates paths between Linux and Windows through its drives. locate()
 * chooses the prefix folder, and drives() reads its dosdevices links afresh for each translation.
 * windowsPath() climbs from a local path to the nearest folder that is some drive's root,
 * comparing folders by identity and not by spelling. localPath() goes the other way and looks up
 * each name without regard to letter case.
 */
#include "platform/WinePrefix.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <sys/stat.h>

namespace {

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    // An invalid id equals nothing, not even another invalid one, so two missing folders never
    // match.
    bool operator==(const FileId& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

// stat() follows links, so a folder reached by another path still has the same device and inode as
// the drive's root.
FileId fileId(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return FileId { info.st_dev, info.st_ino, true };
}

// Windows refuses these in a name; Wine would show such a file under a made-up short name instead.
bool windowsName(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("<>:\"\\|?*").contains(c))
            return false;
    }
    return true;
}

} // namespace

WinePrefix::WinePrefix(const QString& folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{ }

WinePrefix WinePrefix::locate(const QString& program, const QString& setting)
{
    const QString chosen = setting.trimmed();
    // No shell expands the tilde in a setting, so it is done here. Only the user's own home is
    // covered: "~name" is taken as an ordinary path.
    if (chosen == QStringLiteral("~") || chosen.startsWith(QStringLiteral("~/")))
        return WinePrefix(QDir::homePath() + chosen.mid(1));
    if (!chosen.isEmpty())
        return WinePrefix(chosen);
    const QStringList parts = QDir::cleanPath(QDir(program).absolutePath()).split(QLatin1Char('/'));
    // Searches upwards from the program's folder, so the innermost prefix wins. For
    // "/p/pfx/drive_c/app/x.exe" the parts are "", p, pfx, drive_c, app, x.exe; i starts at 4,
    // matches at 3, and the first three parts give "/p/pfx". Starting at size - 2 also keeps
    // parts.at(i + 1) in range.
    for (qsizetype i = parts.size() - 2; i > 0; --i) {
        const bool driveC = parts.at(i) == QLatin1String("drive_c");
        const bool dosDevice = parts.at(i) == QLatin1String("dosdevices") && parts.at(i + 1).size() == 2
            && parts.at(i + 1).at(1) == QLatin1Char(':');
        if (driveC || dosDevice)
            return WinePrefix(parts.mid(0, i).join(QLatin1Char('/')));
    }
    const QString fromEnvironment
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("WINEPREFIX"));
    if (!fromEnvironment.isEmpty())
        return WinePrefix(fromEnvironment);
    return WinePrefix(QDir::homePath() + QStringLiteral("/.wine"));
}

bool WinePrefix::isBuilt() const
{
    // Not the registry files: a new prefix's wineserver writes them only when it ends.
    return QFileInfo(m_folder + QStringLiteral("/dosdevices")).isDir();
}

QList<WinePrefix::Drive> WinePrefix::drives() const
{
    const QDir devices(m_folder + QStringLiteral("/dosdevices"));
    // Before the prefix is built, the two drives that Wine sets up by default are assumed.
    if (!devices.exists())
        return { Drive { 'c', m_folder + QStringLiteral("/drive_c") }, Drive { 'z', QStringLiteral("/") } };
    QList<Drive> result;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString link = devices.filePath(QLatin1Char(letter) + QStringLiteral(":"));
        // The canonical path is empty for a missing or dangling link, which leaves that letter
        // out. The letters come in ascending order, so windowsPath() picks the first of two drives
        // with the same root.
        const QString root = QFileInfo(link).canonicalFilePath();
        if (!root.isEmpty() && QFileInfo(root).isDir())
            result.append(Drive { letter, root });
    }
    return result;
}

QString WinePrefix::windowsPath(const QString& localPath) const
{
    const QString path = QDir::cleanPath(QDir(localPath).absolutePath());
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (!windowsName(name))
            throw Failure(QStringLiteral("Путь \"%1\" нельзя передать 1С под Wine: в имени \"%2\" есть знак, "
                                         "недопустимый в Windows.")
                              .arg(path, name));
    }
    // The drives' ids are taken once, ahead of the climb, which compares them at every level.
    QList<QPair<char, FileId>> roots;
    for (const Drive& drive : drives())
        roots.append({ drive.letter, fileId(drive.root) });
    // From the path itself up to the root folder: the first folder that is a drive's is the deepest.
    for (qsizetype depth = names.size(); depth >= 0; --depth) {
        const FileId here = fileId(QLatin1Char('/') + names.mid(0, depth).join(QLatin1Char('/')));
        // A level that doesn't exist is skipped, so a file not created yet is still placed by its
        // nearest existing folder.
        if (!here.valid)
            continue;
        for (const auto& [letter, root] : roots) {
            // With c: at /p/drive_c and z: at /, "/p/drive_c/a/b" has four names. Depths 4 and 3
            // match no drive, depth 2 is the root of c:, and the names after it give "C:\a\b".
            if (here == root) {
                return QChar::fromLatin1(letter).toUpper() + QStringLiteral(":\\")
                    + names.mid(depth).join(QLatin1Char('\\'));
            }
        }
    }
    throw Failure(QStringLiteral("Путь \"%1\" не виден 1С под Wine: ни один диск префикса \"%2\" "
                                 "(папка dosdevices) не ведет к нему.")
                      .arg(path, m_folder));
}

QString WinePrefix::localPath(const QString& windowsPath) const
{
    if (windowsPath.size() < 2 || windowsPath.at(1) != QLatin1Char(':') || !windowsPath.at(0).isLetter())
        return {};
    // A letter outside Latin-1 becomes 0 here, matches no drive and ends in the empty result.
    const char letter = char(windowsPath.at(0).toLower().toLatin1());
    QString rest = windowsPath.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const Drive& drive : drives()) {
        if (drive.letter != letter)
            continue;
        // Windows names ignore letter case, and so does Wine: find each name as the folder spells it.
        QString path = drive.root == QStringLiteral("/") ? QString() : drive.root;
        // An empty path stands for the root folder, so that adding "/name" doesn't produce a
        // double slash.
        for (const QString& name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const QString parent = path.isEmpty() ? QStringLiteral("/") : path;
            QString spelt = name;
            // An exact spelling wins over one that differs in case. A name found in neither way is
            // kept as given, so the path of a file that doesn't exist yet can still be formed.
            if (!QFileInfo::exists(parent + QLatin1Char('/') + name)) {
                const QStringList entries
                    = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
                for (const QString& entry : entries) {
                    if (entry.compare(name, Qt::CaseInsensitive) == 0) {
                        spelt = entry;
                        break;
                    }
                }
            }
            path += QLatin1Char('/') + spelt;
        }
        return path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(path);
    }
    return {};
}
