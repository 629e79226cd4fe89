#include "ExchangeStand.h"
#include "jobs/BatchFiles.h"
#include "jobs/JobLine.h"
#include "jobs/SpentBatchFiles.h"
#include "platform/CodePage.h"
#include "platform/ZipArchive.h"
#include "store/DbValue.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the parameter file expected at a path. The log sits next to it under the same stem: the
// last four characters, a dot and three letters, give way to ".log". The tail must bring its own
// CR LF.
QString prm(const QString& path, const QString& tail)
{
    QString stem = path;
    stem.chop(4);
    return u"[General]\r\nAutoExchange=1\r\nOutput="_s + stem + u".log\r\nQuit=1\r\n[AutoExchange]\r\n"_s
        + tail;
}

// Splits a history file into lines and insists on a closing CR LF. Without one, or for an empty
// file, it returns a marker line that makes the comparison fail with a readable reason.
QStringList fileLines(const QString& path)
{
    QString text = CodePage::decode(readAll(path));
    if (!text.endsWith(u"\r\n"_s))
        return { u"NO CR LF AT THE END"_s };
    // The last CR LF has to go first, or split would add an empty line at the end.
    text.chop(2);
    return text.split(u"\r\n"_s);
}

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Kept as one slot because the state carries over: records, archives in the folder, received
    // codes and the day's history all build up from run to run.
    void peripheralsAndCentralExchangeThroughAFolder()
    {
        JobFixture f;
        ExchangeStand s(f);
        ExchangeHistory history;
        f.setOptions([](MainOptions& o) {
            o.saveLog = true;
            o.detailMes = true;
            o.showInTray = true;
        });
        // The option is read again for each line, so the history follows the setting in force when
        // the line is written.
        f.host->setLineSink([&](const QString& text, bool isError, const QString& category) {
            history.addLine(text, isError, category, f.host->options().saveLog);
        });
        // Each base starts with one record of its own text, so every later check can tell where a
        // record came from.
        s.a01.addRecord(u"заказ из A01"_s);
        s.a02.addRecord(u"заказ из A02"_s);
        s.central.addRecord(u"прайс ЦБ"_s);
        const qint32 centralLoad = f.addEntry(s.centralId, 2);
        const qint32 centralUnload = f.addEntry(s.centralId, 1);

        // Each peripheral sends its records.
        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const QString name = u"Филиал "_s + p->code();
            // Lines, balloons and sounds of the previous run are dropped, so the counts of 1 below
            // apply to this run alone.
            f.host->clearRecords();
            s.run(u"unload"_s, p == &s.a01 ? s.a01Id : s.a02Id);
            // The digit in the name gives the direction: A011.zip goes from A01 to the centre, and
            // A010.zip comes back.
            const QString target = s.exchangeFile(p->code() + u"1.zip"_s);
            QCOMPARE(f.lines(),
                (QStringList { line(name, u"Вход в процесс выгрузки"_s),
                    line(name, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
                    line(name, u"Запускаем 1С для автообмена ["_s + p->folder() + u"]..."_s),
                    local(name,
                        u"Копируем файл из "_s + quoted(p->outgoingArchive()) + u" в "_s + quoted(target)
                            + u"..."_s),
                    local(name, u"Файл скопирован."_s), line(name, u"Помечаем последнее время обновления"_s),
                    line(name, u"Выход с процесса выгрузки"_s) }));
            // The copy in the exchange folder must equal the archive byte for byte.
            QCOMPARE(readAll(target), readAll(p->outgoingArchive()));
            const QStringList files = s.newParameterFiles();
            // One run writes one parameter file; the count stays 1 in the second pass, so files of
            // earlier runs are not returned again.
            QCOMPARE(files.size(), 1);
            QCOMPARE(CodePage::decode(readAll(files.first())),
                prm(files.first(), u"SharedMode=1\r\nWriteTo=*\r\n"_s));
            QCOMPARE(f.host->balloons().size(), 1);
            QCOMPARE(f.host->soundTicks().size(), 1);
        }
        // Unloading sets the time of writing and leaves the time of reading unset.
        QVERIFY(f.column(s.a01Id, u"LastDoWrite"_s).isValid());
        QVERIFY(!f.column(s.a01Id, u"LastDoRead"_s).isValid());
        // The records were cleared at the start of each pass, so the balloon left is that of A02.
        // The date is matched by shape, not by value.
        const QRegularExpression balloon(
            u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\nВыгрузка ИБ \"Филиал A02\" выполнена!$"_s);
        QVERIFY2(balloon.match(f.host->balloons().first().text).hasMatch(),
            qPrintable(f.host->balloons().first().text));
        QCOMPARE(f.host->balloons().first().title, u"Меридекс"_s);
        QCOMPARE(f.host->balloons().first().seconds, 60);

        // The central base loads both, one archive per code.
        f.host->clearRecords();
        s.run(u"load"_s, s.centralId, centralLoad);
        const QString c = u"ЦБ"_s;
        // One run takes both archives: the two copies come first, in the order of the codes, and
        // 1C is started once for both.
        QStringList expected { line(c, u"Вход в процесс загрузки"_s) };
        for (const QString& code : { u"A01"_s, u"A02"_s })
            expected << local(c, u"Копируем файл "_s + quoted(s.exchangeFile(code + u"1.zip"_s)) + u"..."_s)
                     << local(c, u"Скопировали файл "_s + quoted(s.exchangeFile(code + u"1.zip"_s)));
        expected << line(c, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s)
                 << line(c, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s)
                 << line(c, u"Автоообмен завершен без ошибок!"_s)
                 << line(c, u"Помечаем последнее время обновления"_s)
                 << line(c, u"Выход с процесса загрузки"_s);
        QCOMPARE(f.lines(), expected);
        const QStringList centralPrm = s.newParameterFiles();
        QCOMPARE(centralPrm.size(), 1);
        // The centre names the codes it received, while a peripheral reads and writes with "*".
        QCOMPARE(CodePage::decode(readAll(centralPrm.first())),
            prm(centralPrm.first(), u"SharedMode=1\r\nReadFrom=A01,A02\r\n"_s));
        // The second argument is the code of the base the record came from.
        QVERIFY(s.central.hasRecord(u"заказ из A01"_s, u"A01"_s));
        QVERIFY(s.central.hasRecord(u"заказ из A02"_s, u"A02"_s));
        // After a successful run the counter of tries for this entry stands at 0.
        QCOMPARE(f.tryUsed(centralLoad), 0);
        QCOMPARE(
            f.column(s.centralId, u"LastRecDate"_s), DbValue::zeroDateTime()); // several codes: no age check
        QVERIFY(f.column(s.centralId, u"LastDoRead"_s).isValid());
        // The codes loaded here are remembered and steer the next unload, which must leave the
        // list empty.
        QCOMPARE(f.host->lists().receivedCodes().size(), 2);

        // The central base sends everything each peripheral lacks.
        f.host->clearRecords();
        s.run(u"unload"_s, s.centralId, centralUnload);
        expected = QStringList { line(c, u"Вход в процесс выгрузки"_s),
            line(c, u"Запускаем 1С для автообмена ["_s + s.central.folder() + u"]..."_s) };
        // 1C is started once, but each code has its own archive and so its own pair of copy lines.
        for (const QString& code : { u"A01"_s, u"A02"_s })
            expected << local(c,
                u"Копируем файл из "_s + quoted(s.central.outgoingArchive(code)) + u" в "_s
                    + quoted(s.exchangeFile(code + u"0.zip"_s)) + u"..."_s)
                     << local(c, u"Файл скопирован."_s);
        expected << line(c, u"Помечаем последнее время обновления"_s)
                 << line(c, u"Выход с процесса выгрузки"_s);
        QCOMPARE(f.lines(), expected);
        QCOMPARE(f.tryUsed(centralUnload), 0);
        QVERIFY(f.host->lists().receivedCodes().isEmpty());
        const QStringList unloadPrm = s.newParameterFiles();
        // The codes written to are the two received in the load before.
        QCOMPARE(CodePage::decode(readAll(unloadPrm.first())),
            prm(unloadPrm.first(), u"SharedMode=1\r\nWriteTo=A01,A02\r\n"_s));

        // Each peripheral loads what the central base sent.
        for (const OneCBase* p : { &s.a01, &s.a02 }) {
            const qint32 id = p == &s.a01 ? s.a01Id : s.a02Id;
            const QString name = u"Филиал "_s + p->code();
            const QString source = s.exchangeFile(p->code() + u"0.zip"_s);
            f.host->clearRecords();
            s.run(u"load"_s, id);
            QCOMPARE(f.lines(),
                (QStringList { line(name, u"Вход в процесс загрузки"_s),
                    local(name, u"Копируем файл "_s + quoted(source) + u"..."_s),
                    local(name, u"Скопировали файл "_s + quoted(source)),
                    line(name, u"Запускаем 1С для автообмена ["_s + p->folder() + u"]..."_s),
                    line(name, u"Автоообмен завершен без ошибок!"_s),
                    line(name, u"Помечаем последнее время обновления"_s),
                    line(name, u"Выход с процесса загрузки"_s) }));
            // With a single source the time of the first archive entry is kept, in contrast to the
            // zero date of the centre above.
            QCOMPARE(f.column(id, u"LastRecDate"_s), ZipArchive::firstEntryTime(source));
            QVERIFY(f.column(id, u"LastDoRead"_s).isValid());
            QVERIFY(p->hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
            // The order of the other peripheral must arrive too, with its origin intact, although
            // the two never exchange directly: it travelled through the centre.
            const QString other = p == &s.a01 ? u"A02"_s : u"A01"_s;
            QVERIFY(p->hasRecord(u"заказ из "_s + other, other));
            // Skips the first four lines, numbers 0 to 3, which make up the [General] section with
            // the path of the log, and compares the rest.
            QCOMPARE(CodePage::decode(readAll(s.newParameterFiles().first())).section(u"\r\n"_s, 4),
                u"[AutoExchange]\r\nSharedMode=1\r\nReadFrom=*\r\n"_s);
        }
        QVERIFY(f.host->listsEmpty());

        // The day's files hold the same lines as the box (errors with "!!!"), the Local file only those.
        QStringList all;
        // Filled below by picking from the full list, so the Local file must hold the same lines
        // in the same order.
        QStringList localOnly;
        for (const HistoryLines::Row& row : history.lines().rows())
            all.append((row.isError ? u"!!!"_s : QString()) + row.text);
        // Taken from the clock of the fixture, since the day selects the file.
        const QDate day = f.clock->now().date();
        QCOMPARE(fileLines(HistoryFiles::path(QString(), day)), all);
        for (const QString& text : all) {
            // Three phrases cover the copy steps in both directions: the first also matches the
            // unload line, which goes on with "из".
            if (text.contains(u"Копируем файл"_s) || text.contains(u"Скопировали файл"_s)
                || text.contains(u"Файл скопирован."_s))
                localOnly.append(text);
        }
        QCOMPARE(fileLines(HistoryFiles::path(u"Local"_s, day)), localOnly);

        // The 1C password went to 1C's command line only.
        const QByteArray secret = ExchangeStand::oneSPassword().toUtf8();
        // The password is looked for in both encodings, because parameter and history files are
        // written in the code page and a UTF-8 search could miss it.
        const QByteArray secretAnsi = CodePage::encode(ExchangeStand::oneSPassword());
        for (const QString& dir : { f.file(u"TempFiles"_s), f.file(u"Logs"_s) }) {
            // Covers the files directly in the two folders, not those in subfolders.
            for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files)) {
                const QByteArray content = readAll(file.filePath());
                QVERIFY2(
                    !content.contains(secret) && !content.contains(secretAnsi), qPrintable(file.fileName()));
            }
        }
    }

    // TempFiles keeps a job's parameter file and 1C's log for a day after the job's end, whatever the
    // clock did while the job ran; nothing else there is touched.
    void scratchFilesGoADayAfterTheirJob()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.run(u"unload"_s, s.a01Id);
        const QStringList done = s.newParameterFiles();
        QCOMPARE(done.size(), 1);
        const QString doneLog = BatchFiles::logPathFor(done.first());
        QVERIFY(QFile::exists(doneLog));
        const QString other = f.file(u"TempFiles/meridex-letter-1.eml"_s);
        JobFixture::writeFile(other, "not ours to remove");

        // A run still in 1C when the first job's day is over, and the day after.
        f.setColumn(s.a02Id, u"OneSTimeout"_s, 0);
        s.a02.setKnob(u"SleepBefore"_s, u"2"_s, u"Unload"_s);
        f.host->startUnload(s.a02Id, false, -1);
        QStringList running;
        QTRY_VERIFY2((running += s.newParameterFiles()).size() == 1,
            qPrintable(running.join(u' ') + f.lines().join(u'\n')));
        for (int day = 0; day < 2; ++day) {
            f.clock->advance(SpentBatchFiles::kKeptMs + 1000);
            SpentBatchFiles::removeExpired();
            QVERIFY(QFile::exists(running.first()));
        }
        QVERIFY(!QFile::exists(done.first()));
        QVERIFY(!QFile::exists(doneLog));
        QVERIFY(f.runIdle());
        for (const QString& line : f.lines())
            QVERIFY2(!line.startsWith(u'!'), qPrintable(line));

        const QString runningLog = BatchFiles::logPathFor(running.first());
        f.clock->advance(SpentBatchFiles::kKeptMs / 2);
        SpentBatchFiles::removeExpired();
        QVERIFY(QFile::exists(running.first()));
        QVERIFY(QFile::exists(runningLog));
        f.clock->advance(SpentBatchFiles::kKeptMs / 2 + 1000);
        SpentBatchFiles::removeExpired();
        QVERIFY(!QFile::exists(running.first()));
        QVERIFY(!QFile::exists(runningLog));
        QVERIFY(QFile::exists(other));
    }
};

// Unlike the embedded files test, this one runs with the application object that QTEST_MAIN picks
// for the linked Qt modules.
QTEST_MAIN(TestExchange)
#include "TestExchange.moc"
