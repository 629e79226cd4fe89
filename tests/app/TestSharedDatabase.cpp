// The running program beside other programs that open and close its settings database: the monitoring
// command, the sqlite3 shell and a reader such as a backup, while loads, unloads and the scheduler write.
#include "platform/CodePage.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "store/SettingsDatabase.h"
#include "tests/app/MeridexProcess.h"
#include "tests/support/FileLocks.h"
#include "tests/support/FolderExchangeStand.h"
#include "tests/support/LegacyDatabase.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/OneCBase.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/main/HistoryFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Opens and closes the database ten times a second, with SQLite and as a plain file, until the stop
// file appears; prints what it could not read and, at the end, how often it read.
const char* const kReader = R"py(
import os, sqlite3, sys, time
path, stop, names = sys.argv[1], sys.argv[2], int(sys.argv[3])
rounds = 0
while not os.path.exists(stop):
    try:
        db = sqlite3.connect(path, timeout=10)
        found = db.execute('SELECT `Name` FROM `bases`').fetchall()
        db.close()
        if len(found) != names:
            print('names', found, flush=True)
        with open(path, 'rb') as f:
            f.read(100)
        rounds += 1
    except Exception as e:
        print('error', e, flush=True)
    time.sleep(0.1)
print('rounds', rounds, flush=True)
)py";

// For a line in an unexpected form, base is empty, text is the whole line and time is the midnight
// at which the file's day begins.
struct HistoryLine
{
    QDateTime time;
    QString base;
    QString text;
    bool isError = false;
};

// Every line of the daily history files, in order.
QList<HistoryLine> history()
{
    // Matches, for example, "!!!12:30:05[Shop] - text", giving the error mark, the time, the base
    // and the text. The base ends at the first closing bracket.
    static const QRegularExpression form(u"^(!!!)?(\\d\\d:\\d\\d:\\d\\d)\\[([^\\]]+)\\] - (.*)$"_s);
    QList<HistoryLine> lines;
    const QDir logs(HistoryFiles::folder());
    // The names begin with the date as year, month and day, so sorting by name is sorting by time.
    for (const QString& name : logs.entryList({ u"2*.txt"_s }, QDir::Files, QDir::Name)) {
        const QDate date = QDate::fromString(name.left(10), u"yyyy-MM-dd"_s);
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& text : CodePage::decode(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = form.match(text);
            if (!match.hasMatch()) {
                // Kept and not dropped, so that an error in an unusual form still reaches the
                // error check at the end of the test.
                lines.append({ QDateTime(date, QTime()), QString(), text, text.startsWith(u"!!!"_s) });
                continue;
            }
            lines.append({ QDateTime(date, QTime::fromString(match.captured(2), u"HH:mm:ss"_s)),
                match.captured(3), match.captured(4), !match.captured(1).isEmpty() });
        }
    }
    return lines;
}

// Counts only lines strictly later than the given moment. History times are whole seconds: a line
// written at 12:00:00.9 is stamped 12:00:00 and would be missed from 12:00:00.7 on, which is why
// the test sets its starting moment one second back.
int count(const QList<HistoryLine>& lines, const QString& base, const QString& text, const QDateTime& after)
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [&](const HistoryLine& line) {
        return line.base == base && line.text == text && line.time > after;
    }));
}

} // namespace

class TestSharedDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void othersOpenAndCloseTheFileWhileTheProgramWrites();
};

// Seeds the bases, starts the program, lets the other programs loose on the database beside it,
// stops them, checks that the scheduler goes on, ends the program and only then judges the history
// and the stored results.
void TestSharedDatabase::othersOpenAndCloseTheFileWhileTheProgramWrites()
{
    TempProgramFolder folder;
    MessageAnswerer answerer;
    const QString db = Database::defaultPath();
    QVERIFY(SettingsDatabase::open(db));
    FolderExchangeStand stand(folder.path(), 4);
    stand.seed();
    // A failed check inside seed() returns only from seed(), so the failure has to be asked for
    // here.
    if (QTest::currentTestFailed())
        return;
    const QList<qint32>& ids = stand.ids;
    const QStringList& names = stand.names;
    // Ends this process's own use of the database before the program starts.
    Database::closeConnection();
    QFile ini(folder.file(u"Meridex.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Main]\r\nPathTo1C=" + CodePage::encode(OneCBase::program())
        + "\r\nShowInTray=0\r\nSoundAlert=0\r\nSaveLog=1\r\n");
    ini.close();

    MeridexProcess running;
    QVERIFY2(!running.waitForLine(u"ready"_s).isEmpty(), qPrintable(running.standardError()));
    const qint64 pid = running.process().processId();
    // SQLite tells by these locks whether others still use the database; the last connection to
    // close removes the write-ahead log. The program must therefore keep its lock while others
    // come and go, and this is checked again after they have stopped.
    QVERIFY2(FileLocks::heldBy(pid, db), "the running program holds no lock on its database");

    const QString stop = folder.file(u"stop-reader"_s);
    QProcess reader;
    // With -c, Python counts the arguments after the script from 1: the database, the stop file
    // and the number of rows expected in each round.
    reader.start(
        u"/usr/bin/python3"_s, { u"-c"_s, QLatin1String(kReader), db, stop, QString::number(names.size()) });
    QVERIFY(reader.waitForStarted());

    // Until every base has been through two scheduled rounds, and for a quarter of a minute at least.
    const QDateTime begun = QDateTime::currentDateTime().addSecs(-1);
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer deadline(90000);
    // /STATUS is expected to list the bases by name, while names keeps them in the order of their
    // IDs.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (int turn = 0;; ++turn) {
        // The program writes every history line to standard error too: read it, or the pipe fills.
        QCoreApplication::processEvents();
        running.pendingLines();
        const MeridexProcess::Result check = MeridexProcess::run({ u"/CHECK"_s, u"24"_s });
        // The state of the bases changes while exchanges run, so each result from 0 to 2 is
        // accepted; other codes are failures.
        QVERIFY2(check.exitCode >= 0 && check.exitCode <= 2, qPrintable(check.out + check.err));

        QProcess shell;
        // The timeout lets the shell wait up to ten seconds for a lock; without it, a write at
        // that moment would end the query at once with an error.
        shell.start(u"sqlite3"_s, { u"-cmd"_s, u".timeout 10000"_s, db, u"SELECT COUNT(*) FROM `bases`;"_s });
        QVERIFY(shell.waitForFinished(30000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), QString::number(names.size()));

        const MeridexProcess::Result status = MeridexProcess::run({ u"/STATUS"_s });
        QVERIFY2(status.exitCode == 0, qPrintable(status.err));
        QStringList listed;
        for (const QString& row : status.out.split(u'\n', Qt::SkipEmptyParts))
            listed << row.section(u'\t', 0, 0);
        QCOMPARE(listed, sorted);

        // Loads and unloads asked for besides the scheduler's.
        const qint32 id = ids.at(turn % ids.size());
        QCOMPARE(
            MeridexProcess::run({ turn % 2 ? u"/WRITE"_s : u"/READ"_s, QString::number(id) }).exitCode, 0);

        const QList<HistoryLine> lines = history();
        const bool twice = std::all_of(names.cbegin(), names.cend(), [&lines, &begun](const QString& name) {
            return count(lines, name, u"Выход с процесса выгрузки"_s, begun) >= 2;
        });
        // Both conditions are needed: quick exchanges alone could end the loop before the reader
        // has done enough rounds. The deadline is looked at only after this, so a turn that meets
        // the goal late still passes.
        if (twice && elapsed.elapsed() > 15000)
            break;
        QVERIFY2(!deadline.hasExpired(), "the bases were not exchanged twice");
    }
    // Creating the empty file is the whole signal; the reader looks for it before each round.
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(reader.waitForFinished(30000));
    const QString read = QString::fromUtf8(reader.readAllStandardOutput());
    // The reader prints a line for each problem as it occurs, so output that begins with the final
    // count means there was none. In "rounds 120", the number starts after seven characters.
    QVERIFY2(read.startsWith(u"rounds "_s) && read.mid(7).trimmed().toInt() > 10, qPrintable(read));

    // The scheduler goes on: every base is loaded again after the others stopped.
    const QDateTime others = QDateTime::currentDateTime();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(names.cbegin(), names.cend(),
                                 [&others](const QString& name) {
                                     // The history is read anew on each try, because the program
                                     // is still adding to it.
                                     return count(history(), name, u"Выход с процесса загрузки"_s, others)
                                         >= 1;
                                 }),
        60000);
    QVERIFY(FileLocks::heldBy(pid, db));
    QCOMPARE(running.terminate(60000), 0);

    // Every base's last result is there: the one its last job wrote, not an older one.
    const QList<HistoryLine> lines = history();
    QStringList errors;
    for (const HistoryLine& line : lines) {
        if (line.isError)
            errors << line.base + u": "_s + line.text;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    // SQLite answers with the single word ok when it finds no damage in the file.
    QCOMPARE(LegacyDatabase::value(db, u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    // Joining the names in ID order shows at once a base that was lost, doubled, renamed or moved.
    QCOMPARE(LegacyDatabase::value(
                 db, u"SELECT group_concat(`Name`, '|') FROM (SELECT `Name` FROM `bases` ORDER BY `ID`)"_s)
                 .toString(),
        names.join(u'|'));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QDateTime lastStart;
        for (const HistoryLine& line : lines) {
            // Later lines overwrite earlier ones, so this ends as the start of the base's last
            // job.
            if (line.base == names.at(i) && line.text.startsWith(u"Вход в процесс "_s))
                lastStart = line.time;
        }
        const QDateTime result = DbValue::toDateTime(
            LegacyDatabase::value(db, u"SELECT `LastResultAt` FROM `bases` WHERE `ID`=%1"_s.arg(ids.at(i))));
        // A result left over from an earlier job would be older than the last start. The second of
        // allowance covers history times being cut to whole seconds.
        QVERIFY2(result.isValid() && result >= lastStart.addSecs(-1),
            qPrintable(names.at(i) + u": "_s + result.toString() + u" < "_s + lastStart.toString()));
        QCOMPARE(LegacyDatabase::value(db, u"SELECT `LastResult` FROM `bases` WHERE `ID`=%1"_s.arg(ids.at(i)))
                     .toInt(),
            0);
    }
}

QTEST_GUILESS_MAIN(TestSharedDatabase)
#include "TestSharedDatabase.moc"
