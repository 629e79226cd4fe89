/*
 * Follows extra files that ride along in the exchange archive beside 1C's data. The sender puts
 * them under Inj/, the receiver extracts them, records what it has and returns that as
 * InjFileList.txt, and the sender stores the list and picks the next files by it. The first test
 * walks this circle in order, each step building on the archives and rows left by the one before.
 * The other two check a send folder that does not exist and a file that disappears while the
 * archive is being made.
 */
#include "ExchangeStand.h"
#include "jobs/FileSnapshot.h"
#include "platform/CodePage.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

// The time is set after the content, because writing would move it again. ReadWrite keeps the
// content, whereas WriteOnly alone would truncate the file. A failed QVERIFY leaves just this
// helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    JobFixture::writeFile(path, content);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A missing entry gives a text of its own, so that it can be told from an entry that exists but is
// empty.
QByteArray entry(const QString& archive, const QString& name)
{
    const ZipArchive zip(archive, ZipArchive::Mode::Read);
    const int index = zip.indexOf(name);
    return index < 0 ? QByteArray("NO ENTRY") : zip.read(index);
}

// Leaves out the entries of 1C's own data and keeps the archive's order, so an empty result means
// that nothing was embedded.
QStringList injEntries(const QString& archive)
{
    QStringList names;
    for (const QString& name : ZipArchive::entryNames(archive)) {
        if (name.startsWith(u"Inj/"_s) || name == u"InjFileList.txt"_s)
            names.append(name);
    }
    return names;
}

// The lines of the embedding and the extraction, in order.
QStringList fileLines(const QStringList& lines)
{
    QStringList result;
    for (const QString& text : lines) {
        // The broad fragments also catch complaints about embedding, so an empty result means that
        // no such complaint was logged either.
        if (text.contains(u"Добавляем к архиву"_s) || text.contains(u"Извлекается файл"_s)
            || text.contains(u"внедр"_s) || text.contains(u"InjFileList"_s))
            result.append(text);
    }
    return result;
}

// Flattens each stored row to "file|time|size", so that a failed comparison shows readable text.
QStringList rows(qint32 baseId, FileSnapshot::Table table)
{
    QStringList result;
    for (const InjFileEntry& row : FileSnapshot(table, baseId).rows())
        result.append(
            row.file + u'|' + row.dt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'|' + QString::number(row.size));
    return result;
}

} // namespace

class TestEmbeddedExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesTravelAndAreAcknowledged()
    {
        JobFixture f;
        ExchangeStand s(f);
        const QString c = u"ЦБ"_s;
        const QString p = u"Филиал A01"_s;
        const QString send = f.file(u"send"_s) + u'/';
        const QString upd = f.file(u"a01-upd"_s) + u'/';
        writeFile(send + u"a.txt"_s, "a", at(u"2024-03-01 10:00:00"_s));
        // The odd second is deliberate: ZIP keeps times in steps of two seconds, so 10:00:03 comes
        // back as 10:00:02 in the rows and lists below.
        writeFile(send + u"README"_s, "readme", at(u"2024-03-01 10:00:03"_s));
        writeFile(send + u"sub/b.txt"_s, "bb", at(u"2024-03-01 10:00:04"_s));
        writeFile(send + u"x.tmp"_s, "x", at(u"2024-03-01 10:00:00"_s));
        // Its folder holds nothing but an excluded file, and the archive listing below has no
        // entry for that folder.
        writeFile(send + u"sub/deep/y.tmp"_s, "y", at(u"2024-03-01 10:00:00"_s));
        for (const qint32 id : { s.centralId, s.a01Id, s.a02Id })
            f.setColumn(id, u"RecCheckOldFile"_s, u"n"_s);
        f.setColumn(s.centralId, u"InjSend"_s, u"y"_s);
        f.setColumn(s.centralId, u"InjSendPath"_s, send);
        // The mask also takes README, which has no dot, and it reaches into subfolders.
        f.setColumn(s.centralId, u"InjSendMask"_s, u"*.*"_s);
        f.setColumn(s.centralId, u"InjSendType"_s, u"1"_s);
        // The exclusions are lines of text; the line end after the last one must do no harm.
        f.setColumn(s.centralId, u"InjSendExc"_s, u"*.tmp\r\n"_s);
        f.setColumn(s.a01Id, u"InjRec"_s, u"y"_s);
        f.setColumn(s.a01Id, u"InjRecPath"_s, upd);
        s.central.addRecord(u"прайс ЦБ"_s);

        // The central base sends the three files to both peripherals.
        s.run(u"unload"_s, s.centralId);
        const auto added = [&](const QString& name) -> QString {
            return line(c, u"Добавляем к архиву файл \""_s + name + u"\"..."_s);
        };
        const QStringList all { added(u"a.txt"_s), added(u"README"_s), added(u"sub/b.txt"_s) };
        // The files are added once for each of the two peripheral archives, so the three lines
        // appear twice.
        QCOMPARE(fileLines(f.lines()), all + all);
        for (const QString& code : { u"A01"_s, u"A02"_s }) {
            QCOMPARE(injEntries(s.exchangeFile(code + u"0.zip"_s)),
                (QStringList {
                    u"Inj/"_s, u"Inj/a.txt"_s, u"Inj/README"_s, u"Inj/sub/"_s, u"Inj/sub/b.txt"_s }));
        }

        // A01 extracts them, loads the data and records what it has.
        f.host->clearRecords();
        s.run(u"load"_s, s.a01Id);
        const QString source = s.exchangeFile(u"A010.zip"_s);
        const auto extracted = [&](const QString& name) -> QString {
            return line(p, u"Извлекается файл в \""_s + upd + name + u"\"..."_s);
        };
        // Extraction comes after the archive is copied and before 1C is started on the data.
        QCOMPARE(f.lines(),
            (QStringList { line(p, u"Вход в процесс загрузки"_s),
                local(p, u"Копируем файл "_s + quoted(source) + u"..."_s),
                local(p, u"Скопировали файл "_s + quoted(source)),
                line(p, u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
                extracted(u"a.txt"_s), extracted(u"README"_s), extracted(u"sub/b.txt"_s),
                line(p, u"Запускаем 1С для автообмена ["_s + s.a01.folder() + u"]..."_s),
                line(p, u"Автоообмен завершен без ошибок!"_s), line(p, u"Выход с процесса загрузки"_s) }));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s));
        QCOMPARE(readAll(upd + u"README"_s), "readme");
        QCOMPARE(readAll(upd + u"sub/b.txt"_s), "bb");
        // Hidden entries are listed too, so a leftover temporary file would be noticed.
        QCOMPARE(QDir(upd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList { u"a.txt"_s, u"README"_s, u"sub"_s }));
        QCOMPARE(QDir(upd + u"sub"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList { u"b.txt"_s });
        const QStringList acknowledged { u"a.txt|2024-03-01 10:00:00|1"_s, u"README|2024-03-01 10:00:02|6"_s,
            u"sub/b.txt|2024-03-01 10:00:04|2"_s };
        QCOMPARE(rows(s.a01Id, FileSnapshot::Table::Extracted), acknowledged);

        // A01's unload lists them back, the central base's load stores the list.
        s.run(u"unload"_s, s.a01Id);
        // The list uses backslashes, day.month.year dates and no line end after its last row,
        // while the stored rows keep forward slashes.
        QCOMPARE(entry(s.exchangeFile(u"A011.zip"_s), u"InjFileList.txt"_s),
            "a.txt;01.03.2024 10:00:00;1\r\nREADME;01.03.2024 10:00:02;6\r\nsub\\b.txt;01.03.2024 "
            "10:00:04;2");
        // The central base's load needs the archives of both peripherals. A02 does not receive
        // files, so its archive carries no list.
        s.run(u"unload"_s, s.a02Id);
        QCOMPARE(injEntries(s.exchangeFile(u"A021.zip"_s)), QStringList {});
        f.host->clearRecords();
        s.run(u"load"_s, s.centralId);
        QVERIFY2(f.lines().contains(line(c, u"Автоообмен завершен без ошибок!"_s)),
            qPrintable(f.lines().join(u'\n')));
        // The central base now holds the same rows that A01 recorded, README's rounded time
        // included.
        QCOMPARE(rows(s.centralId, FileSnapshot::Table::PeerHas), acknowledged);

        // Only new files go out now; a changed one stays out too under "only new".
        writeFile(send + u"new.txt"_s, "new", at(u"2024-03-02 12:00:00"_s));
        // The time stays the same and the size goes from 1 to 7, so the size alone marks the file
        // as changed.
        writeFile(send + u"a.txt"_s, "a grown", at(u"2024-03-01 10:00:00"_s));
        f.host->clearRecords();
        s.run(u"unload"_s, s.centralId);
        QCOMPARE(fileLines(f.lines()), (QStringList { added(u"new.txt"_s), added(u"new.txt"_s) }));
        QCOMPARE(injEntries(s.exchangeFile(u"A010.zip"_s)), (QStringList { u"Inj/"_s, u"Inj/new.txt"_s }));

        // "New or changed" resends the file whose size changed.
        f.setColumn(s.centralId, u"InjSendType"_s, u"2"_s);
        f.host->clearRecords();
        s.run(u"unload"_s, s.centralId);
        // The file new.txt goes again because no returned list has named it yet. README stays out
        // although its time on disk is a second later than the stored one, so rounding does not
        // count as a change.
        QCOMPARE(fileLines(f.lines()),
            (QStringList { added(u"a.txt"_s), added(u"new.txt"_s), added(u"a.txt"_s), added(u"new.txt"_s) }));

        // A list written by a peer on Windows: backslashes, its own letter case, the fixed date form.
        const QString fromWindows = s.exchangeFile(u"A011.zip"_s);
        // This list takes the place of the one in A01's last archive. It names a.txt with its new
        // size 7 and new.txt, and it ends with a line break, which the load has to accept.
        ZipArchive::addTextTo(fromWindows, u"InjFileList.txt"_s,
            CodePage::encode(
                u"A.TXT;01.03.2024 10:00:00;7\r\nREADME;01.03.2024 10:00:02;6\r\nSUB\\B.TXT;01.03.2024 "
                u"10:00:04;2\r\nnew.txt;02.03.2024 12:00:00;3\r\n"_s));
        s.run(u"load"_s, s.centralId);
        f.host->clearRecords();
        s.run(u"unload"_s, s.centralId);
        // Nothing is left to send, which shows that names were matched without regard to letter
        // case or kind of slash. Not even an empty Inj/ folder is written.
        QCOMPARE(fileLines(f.lines()), QStringList {});
        QCOMPARE(injEntries(s.exchangeFile(u"A010.zip"_s)), QStringList {});
        QVERIFY(f.host->listsEmpty());
    }

    void missingSendFolderIsToldAndTheDataStillGoes()
    {
        JobFixture f;
        ExchangeStand s(f);
        const QString missing = f.file(u"nowhere"_s) + u'/';
        f.setColumn(s.a01Id, u"InjSend"_s, u"y"_s);
        f.setColumn(s.a01Id, u"InjSendPath"_s, missing);
        f.setColumn(s.a01Id, u"InjRec"_s, u"y"_s);
        s.a01.addRecord(u"заказ"_s);
        s.run(u"unload"_s, s.a01Id);
        const QStringList lines = f.lines();
        QVERIFY2(lines.contains(error(u"Филиал A01"_s,
                     u"Ошибка! Каталог внедряемых файлов \""_s + missing
                         + u"\" не найден, файлы не внедряются."_s)),
            qPrintable(lines.join(u'\n')));
        // Receiving is switched on, so the list is sent even though no files are. It is empty
        // because A01 has extracted nothing so far.
        QCOMPARE(injEntries(s.exchangeFile(u"A011.zip"_s)), QStringList { u"InjFileList.txt"_s });
        QCOMPARE(entry(s.exchangeFile(u"A011.zip"_s), u"InjFileList.txt"_s), QByteArray());
        // The missing folder is reported as an error, yet the unload counts as done.
        QVERIFY(f.column(s.a01Id, u"LastDoWrite"_s).isValid());
    }

    // One of many embedded files goes away while the unload embeds them: the job ends with the
    // failure that names it, delivers nothing, and 1C's archive stays as 1C wrote it.
    void fileGoneMidwayEndsTheUnloadAndKeepsTheArchive()
    {
        JobFixture f;
        ExchangeStand s(f);
        const QString p = u"Филиал A01"_s;
        const QString send = f.file(u"send"_s) + u'/';
        // Padded numbers make the order by name equal the order by number, so f120.txt is added
        // right before f121.txt.
        for (int i = 0; i < 200; ++i)
            writeFile(send + u"f%1.txt"_s.arg(i, 3, 10, QLatin1Char('0')),
                QByteArray(30000, char('a' + i % 26)), at(u"2024-03-01 10:00:00"_s));
        f.setColumn(s.a01Id, u"InjSend"_s, u"y"_s);
        f.setColumn(s.a01Id, u"InjSendPath"_s, send);
        f.setColumn(s.a01Id, u"InjSendMask"_s, u"*.*"_s);
        f.setColumn(s.a01Id, u"InjSendType"_s, u"0"_s);
        s.a01.addRecord(u"заказ"_s);
        // A line reaches the main thread while the job waits for it: the file added just before
        // goes then.
        const QString gone = send + u"f120.txt"_s;
        // The handler removes f120.txt once the line for f121.txt arrives, when f120.txt has been
        // added but the archive is not yet saved.
        f.host->setLineSink([&](const QString& text, bool, const QString&) {
            if (text.contains(u"Добавляем к архиву файл \"f121.txt\""_s))
                QFile::remove(gone);
        });
        const QString outgoing = s.a01.folder() + u"/PC/A011.zip"_s;
        s.run(u"unload"_s, s.a01Id);

        const QStringList lines = f.lines();
        QCOMPARE(lines.last(), line(p, u"Выход с процесса выгрузки"_s));
        // The failure stands right before the exit line. It speaks of saving the archive and names
        // the lost file, so the loss surfaces at saving and not when the file was added.
        const QString failure = lines.at(lines.size() - 2);
        QVERIFY2(failure.startsWith(u"!"_s) && failure.contains(u"Не удается сохранить архив \""_s + outgoing)
                && failure.contains(gone),
            qPrintable(lines.mid(lines.size() - 3).join(u'\n')));
        QVERIFY(!QFile::exists(s.exchangeFile(u"A011.zip"_s)));
        QVERIFY(!f.column(s.a01Id, u"LastDoWrite"_s).isValid());
        ZipArchive::verify(outgoing);
        // No Inj/ entry remains although over a hundred files had been announced: a failed save
        // leaves the archive as it was.
        QCOMPARE(injEntries(outgoing), QStringList {});
        // Hidden files count too, so a half-written temporary archive left next to the real one
        // would fail here.
        QCOMPARE(QDir(s.a01.folder() + u"/PC"_s).entryList(QDir::Files | QDir::Hidden),
            QStringList { u"A011.zip"_s });
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedExchange)
#include "TestEmbeddedExchange.moc"
