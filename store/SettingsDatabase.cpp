/*
 * Opens the settings database in two phases. check() probes the folder, narrows the file modes,
 * inspects the file and compacts it, putting its findings into a FileCheck without showing a
 * message. open() turns that result into messages and a usable connection: it refuses a foreign or
 * damaged file, creates a missing one, and finally runs the schema upgrade. A CompactionGate, when
 * given, lets another reader use a sound file while check() is still compacting it. Compaction
 * failures are reported but don't stop the opening; a failed upgrade does.
 */
#include "store/SettingsDatabase.h"

#include "platform/Failure.h"
#include "platform/MessageFunnel.h"
#include "platform/UserOnly.h"
#include "store/CompactionGate.h"
#include "store/Database.h"
#include "store/DatabaseFile.h"
#include "store/FileCompaction.h"
#include "store/SchemaUpgrade.h"
#include "store/SqliteHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// Expects only Damaged or Foreign. Foreign is split by reading the file's start again, so that an
// Access database gets advice of its own. An empty detail belongs to a file with SQLite's magic
// but fewer than 100 bytes, hence the fallback text.
QString refusal(const QString& path, DatabaseFile::State state, const QString& detail)
{
    const QString file = shown(path);
    if (state == DatabaseFile::State::Damaged)
        return QStringLiteral("Файл настроек %1 повреждён (%2). Файл оставлен без изменений; "
                              "восстановите его из резервной копии и перезапустите программу.")
            .arg(file, detail.isEmpty() ? QStringLiteral("файл неполон") : detail);
    if (DatabaseFile::looksLikeJet(path))
        return QStringLiteral(
            "Файл настроек %1 является базой Microsoft Access (Jet) прежней версии программы. "
            "Эта версия хранит настройки в базе SQLite. Файл оставлен без изменений; "
            "переименуйте его, чтобы программа создала новую базу, и перезапустите программу.")
            .arg(file);
    return QStringLiteral("Файл настроек %1 не является базой данных SQLite. Файл оставлен без изменений; "
                          "переименуйте или восстановите его и перезапустите программу.")
        .arg(file);
}

// Tries, as a new file there would: permission bits, a read-only mount, a full disk or a quota all count.
bool canWriteIn(const QString& folder)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray probe = QFile::encodeName(folder
            + QStringLiteral("/.bases.mdb.%1.probe").arg(QRandomGenerator::global()->generate64(), 0, 36));
        // O_EXCL makes the probe fail on an existing name instead of opening, and then unlinking,
        // someone's file. Only that collision is worth another random name; any other error means
        // no.
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool SettingsDatabase::FileCheck::othersWroteSinceCheck() const
{
    // Without a completed compaction there is nothing to compare with, so the answer is the
    // cautious one: assume that others wrote.
    return !compaction || compactionFailure || compaction->othersWrote();
}

SettingsDatabase::FileCheck SettingsDatabase::check(const QString& path, CompactionGate* gate)
{
    // Shuts the gate on every way out, the early return for a refused file and exceptions
    // included.
    const auto shut = qScopeGuard([gate] {
        if (gate)
            gate->shut();
    });
    FileCheck check;
    check.writable = canWriteIn(QFileInfo(path).absolutePath());
    // SQLite gives its journal files the mode of the database file.
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        UserOnly::tighten(path + QLatin1String(suffix));
    // The check's handle, with the pages it has read, goes on to the compaction.
    SqliteHandle checked;
    // `checked` is filled only for a sound file. An Unreadable one goes on with an empty handle,
    // so FileCompaction opens the path itself and its failure text becomes the reason.
    check.state = DatabaseFile::inspect(path, &check.detail, &checked);
    // A refused file is left as it is; a missing one is compacted once it has been made.
    if (!check.writable || check.state == DatabaseFile::State::Foreign
        || check.state == DatabaseFile::State::Damaged || check.state == DatabaseFile::State::Missing)
        return check;
    try {
        check.compaction = std::make_shared<FileCompaction>(path, std::move(checked));
        // Only a sound file is read before it is opened; the fold of the log waits for that read.
        const bool shared = gate && check.state == DatabaseFile::State::Sound;
        // The gate opens before VACUUM, so the reader needn't wait for the rewrite. If VACUUM
        // throws, the steps below are skipped and the guard shuts the gate.
        if (shared)
            gate->open();
        check.compaction->vacuum();
        // Before the window reads, the log folds at once; once it reads, the fold waits for it.
        const bool folded = shared && check.compaction->foldUnlessRead();
        if (shared) {
            gate->help(check.compaction->handle());
            gate->waitForReader();
        }
        // Reached without a gate, for a file that wasn't sound, or when a reader held the log a
        // moment ago. By now waitForReader() has returned, so this fold may wait out the busy
        // timeout.
        if (!folded)
            check.compaction->fold();
    } catch (const Failure& failure) {
        // Kept rather than thrown, so that the caller still gets the state and the writable flag;
        // open() shows the text later.
        check.compactionFailure = failure.text();
    }
    return check;
}

bool SettingsDatabase::open(const QString& path)
{
    return open(path, check(path));
}

bool SettingsDatabase::open(const QString& path, const FileCheck& check)
{
    Database::closeConnection();
    Database::setPath(path);
    const QString folder = QFileInfo(path).absolutePath();
    const bool writable = check.writable;
    // The flag comes from the folder, not the file's own mode: SQLite has to create its journal
    // files beside the database. It is set before the first statement runs.
    Database::setReadOnly(!writable);

    // Unreadable has no branch here. It goes on to the upgrade, whose first failing statement
    // gives the engine's reason.
    const DatabaseFile::State state = check.state;
    if (state == DatabaseFile::State::Foreign || state == DatabaseFile::State::Damaged) {
        MessageFunnel::error(refusal(path, state, check.detail));
        return false;
    }

    if (state == DatabaseFile::State::Missing) {
        if (!writable) {
            MessageFunnel::error(QStringLiteral("Не удалось создать файл настроек %1: папка программы %2 "
                                                "защищена от записи.")
                                     .arg(shown(path), shown(folder)));
            return false;
        }
        // Made before the first statement, so that creating the file isn't left to SQLite.
        UserOnly::createFile(path);
        try {
            SchemaUpgrade::createBases();
        } catch (const Failure& failure) {
            Database::closeConnection();
            MessageFunnel::error(
                QStringLiteral("Не удалось создать файл настроек %1: %2").arg(shown(path), failure.text()));
            return false;
        }
    }

    // For a new file this ends the connection createBases() used, before compact() works on the
    // file through its own handle. In the other states nothing has used the connection since the
    // close at the top.
    Database::closeConnection();
    if (!writable) {
        // Neither compaction nor WAL can work there; the bases are still shown.
        MessageFunnel::warning(
            QStringLiteral("Папка программы %1 защищена от записи. Файл настроек %2 открыт "
                           "только для чтения: изменения настроек и итоги обменов не "
                           "сохранятся.")
                .arg(shown(folder), shown(path)));
    } else {
        // A copy, because `check` is const and a file made just now can add a failure of its own:
        // check() returned before compacting it.
        std::optional<QString> compactionFailure = check.compactionFailure;
        if (state == DatabaseFile::State::Missing) {
            try {
                DatabaseFile::compact(path);
            } catch (const Failure& failure) {
                compactionFailure = failure.text();
            }
        }
        if (compactionFailure)
            MessageFunnel::error(QStringLiteral("Сжатие файла настроек %1 не выполнено: %2")
                                     .arg(shown(path), *compactionFailure));
    }

    try {
        // Runs for a read-only file too: with the layout already current, its steps find nothing
        // to write. For a new file, createBases() has made only `bases`, and the remaining tables
        // and columns come from here.
        SchemaUpgrade::run();
    } catch (const Failure& failure) {
        MessageFunnel::error(
            QStringLiteral("Ошибка обновления файла настроек %1: %2").arg(shown(path), failure.text()));
        return false;
    }
    return true;
}
