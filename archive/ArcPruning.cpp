/*
 * Selects the archives to delete but deletes nothing itself. Files with a valid archive name are
 * counted, all but the current one are sorted by the moment in their names, and the oldest are
 * listed until the rest fits the limit.
 */
#include "archive/ArcPruning.h"

#include "archive/ArcFileName.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace {

struct Candidate
{
    QDate date;
    QTime time;
    int suffix = 0;
    QString path;

    // Date and time are compared as written in the name, without time zone conversion. The suffix
    // orders archives of the same moment, and the path settles what is still equal.
    bool operator<(const Candidate& other) const
    {
        return std::tie(date, time, suffix, path)
            < std::tie(other.date, other.time, other.suffix, other.path);
    }
};

} // namespace

QStringList ArcPruning::surplus(const QString& folder, int keep, const QString& current)
{
    if (keep <= 0)
        return {};
    const QString currentPath = QFileInfo(current).absoluteFilePath();
    int total = 0;
    QList<Candidate> older;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) {
        if (file.isSymLink() || !file.isFile())
            continue;
        const std::optional<ArcFileName::Parsed> parsed = ArcFileName::parse(file.fileName());
        if (!parsed)
            continue;
        // Counted before the current archive is skipped: it takes up one of the kept places but
        // can never be listed.
        ++total;
        if (file.absoluteFilePath() == currentPath)
            continue;
        older.append(Candidate {
            parsed->moment.date(), parsed->moment.time(), parsed->suffix, file.absoluteFilePath() });
    }
    std::sort(older.begin(), older.end());
    QStringList result;
    // With 5 files including the current one and keep 3, the two oldest are listed: 5 and 4 exceed
    // 3, then 3 does not. With keep 1 the list simply runs out.
    for (qsizetype i = 0; i < older.size() && total - result.size() > keep; ++i)
        result.append(older.at(i).path);
    return result;
}
