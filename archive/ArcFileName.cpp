/*
 * Makes and reads archive names, with the local time as the sortable part. make() prepares the
 * folder and tries names from nameFor() until one is free; parse() reverses nameFor() and rejects
 * whatever does not fit. A change to the name format has to be made in both.
 */
#include "archive/ArcFileName.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Two is the minimum width, not a limit: 7 gives "07", while 2024 and 123 stay whole.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool taken(const QString& path)
{
    // A dangling link is a name taken too: 1C would write through it.
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the second test.
    return info.exists() || info.isSymLink();
}

} // namespace

QString ArcFileName::nameFor(const QDateTime& time, int suffix)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // 5 March 2024, 14:07:09.045 gives "2024-03-05_14-07-09_45.zip", and with suffix 2
    // "2024-03-05_14-07-09_45_2.zip".
    QString name = twoDigits(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-')
        + twoDigits(date.day()) + QLatin1Char('_') + twoDigits(clock.hour()) + QLatin1Char('-')
        + twoDigits(clock.minute()) + QLatin1Char('-') + twoDigits(clock.second()) + QLatin1Char('_')
        + twoDigits(clock.msec());
    if (suffix != 0)
        name += QLatin1Char('_') + QString::number(suffix);
    return name + QStringLiteral(".zip");
}

QString ArcFileName::folderOf(const QString& setting)
{
    QString folder = setting;
    // The size test keeps the root "/" from becoming empty.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString ArcFileName::make(const QString& setting, const QDateTime& time)
{
    const QString folder = folderOf(setting);
    // An empty setting is refused before mkpath() is asked.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Failure(QStringLiteral("Ошибка! Не удается создать каталог для архивов \"") + folder
            + QStringLiteral("\"."));
    // The root already ends in a separator and must not get a second one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Suffix 0 is the plain name; "_1", "_2" and so on follow only while names are taken.
    for (int suffix = 0;; ++suffix) {
        const QString path = prefix + nameFor(time, suffix);
        if (!taken(path))
            return path;
    }
}

std::optional<ArcFileName::Parsed> ArcFileName::parse(const QString& fileName)
{
    // A suffix has no leading zero and at most nine digits, so it fits an int; "_0" is refused
    // because nameFor() never writes it.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})_(\\d{2})-(\\d{2})-(\\d{2})_(\\d{2,3})(?:_([1-9]\\d{0,8}))?\\.zip$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), number(7));
    // The pattern checks digits only; a name with month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Parsed { QDateTime(date, time), match.hasCaptured(8) ? number(8) : 0 };
}
