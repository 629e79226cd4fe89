/*
 * Runs the load job against a simulated exchange between a central base and two branches, and
 * checks how archives are fetched before they are read. A test builds a fixture and a stand on it,
 * runs "unload" so that archives lie in the exchange folder, prepares the receiving base's columns
 * or folders, and then runs "load". The host's records are cleared between the two runs, because
 * the expected lines are those of the load alone. The verdict is drawn from the lines, the files
 * left on disk and, where a load can succeed, the records that reached the receiving base.
 */
#include "ExchangeStand.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kA01 = u"Филиал A01"_s;
const QString kCentral = u"ЦБ"_s;
// The load is taken as successful only if this text stands in a line under the receiving base's
// name.
const QString kDone = u"Автоообмен завершен без ошибок!"_s;

// The old file goes first because QFile::copy refuses to overwrite an existing one. A failed check
// returns only from this helper: the test is marked as failed, but its caller goes on.
void copyOver(const QString& from, const QString& to)
{
    QFile::remove(to);
    QVERIFY(QDir().mkpath(QFileInfo(to).path()));
    QVERIFY2(QFile::copy(from, to), qPrintable(to));
}

// Matches a case-sensitive part of the line, so one call can count the lines about several
// archives, and an empty result shows that a step was not reported at all.
QStringList linesWith(const QStringList& lines, const QString& part)
{
    QStringList found;
    for (const QString& l : lines) {
        if (l.contains(part))
            found.append(l);
    }
    return found;
}

} // namespace

class TestFolderFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fetch's source is the very file 1C reads: "copying" it onto itself and then deleting the
    // source would delete the only copy.
    void sameFileIsNeitherCopiedNorDeleted_data()
    {
        QTest::addColumn<bool>("central");
        // The placeholders are filled in by the test itself, since the folders of the stand do not
        // exist yet when the rows are made.
        QTest::addColumn<QString>("spelling");
        QTest::newRow("one code, the same path") << false << u"%CP%/A010.zip"_s;
        // As text this differs from the receive path, yet it leads to the same file, so comparing
        // strings would not recognise it.
        QTest::newRow("one code, another spelling") << false << u"%CP%/.//A010.zip"_s;
        QTest::newRow("one code, through a symlink") << false << u"%LINK%/A010.zip"_s;
        // The source is a folder here because two archives, one for each code, have to be found in
        // it.
        QTest::newRow("several codes, the PC folder") << true << u"%PC%/"_s;
    }

    void sameFileIsNeitherCopiedNorDeleted()
    {
        QFETCH(bool, central);
        QFETCH(QString, spelling);
        JobFixture f;
        ExchangeStand s(f);
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        QStringList archives;
        qint32 id = 0;
        if (central) {
            s.a01.addRecord(u"заказ A01"_s);
            s.a02.addRecord(u"заказ A02"_s);
            s.run(u"unload"_s, s.a01Id);
            s.run(u"unload"_s, s.a02Id);
            // Puts each archive where the central base reads it, as if it had been fetched
            // already: for A01 that is A011.zip from the exchange folder. The single-code branch
            // does the same with A010.zip, which travels from the centre to A01.
            for (const QString& code : { u"A01"_s, u"A02"_s }) {
                copyOver(s.exchangeFile(code + u"1.zip"_s), s.central.incomingArchive(code));
                archives.append(s.central.incomingArchive(code));
            }
            id = s.centralId;
        } else {
            s.central.addRecord(u"прайс ЦБ"_s);
            s.run(u"unload"_s, s.centralId);
            copyOver(s.exchangeFile(u"A010.zip"_s), s.a01.incomingArchive());
            archives.append(s.a01.incomingArchive());
            id = s.a01Id;
        }
        const QString link = f.file(u"ссылка"_s);
        // Made in each row although one row uses it. It points at the folder, not at the archive,
        // so the file is reached through a linked parent.
        QVERIFY(QFile::link(s.a01.file(u"CP"_s), link));
        const QString source = QString(spelling)
                                   .replace(u"%CP%"_s, s.a01.file(u"CP"_s))
                                   .replace(u"%PC%"_s, s.central.file(u"PC"_s))
                                   .replace(u"%LINK%"_s, link);
        f.setColumn(id, u"RecLocalFilename"_s, source);
        // Deletion is asked for, so the archive must survive because it was recognised as the
        // source, not because the option was off.
        f.setColumn(id, u"RecDelFile"_s, 1);
        f.host->clearRecords();

        s.run(u"load"_s, id);
        const QStringList lines = f.lines();
        const QString name = central ? kCentral : kA01;
        QVERIFY2(lines.contains(line(name, kDone)), qPrintable(lines.join(u'\n')));
        QVERIFY2(linesWith(lines, u"Копируем файл"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        QVERIFY2(linesWith(lines, u"Удаляем файл"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        // One such line is due for each archive: one for a single code, two for the central base.
        // Together with the two empty searches above it shows that the fetch saw the file and left
        // it alone.
        QCOMPARE(linesWith(lines, u"уже на месте загрузки"_s).size(), archives.size());
        for (const QString& archive : std::as_const(archives))
            QVERIFY2(QFile::exists(archive), qPrintable(archive));
        // Skipping the fetch must not skip the load: the records have to arrive from the archive
        // that was already in place.
        if (central) {
            QVERIFY(s.central.hasRecord(u"заказ A01"_s, u"A01"_s));
            QVERIFY(s.central.hasRecord(u"заказ A02"_s, u"A02"_s));
        } else {
            QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
        }
    }

    // A different file of the same name and size still is copied and, when asked, deleted.
    void anotherFileIsStillFetched()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.central.addRecord(u"прайс ЦБ"_s);
        s.run(u"unload"_s, s.centralId);
        f.setColumn(s.a01Id, u"RecDelFile"_s, 1);
        // The target gets a full copy, so name, size and contents all agree with the source and
        // only the identity of the file differs. A test for sameness based on contents would
        // wrongly keep the source.
        copyOver(s.exchangeFile(u"A010.zip"_s), s.a01.incomingArchive());
        f.host->clearRecords();
        s.run(u"load"_s, s.a01Id);
        QVERIFY(!QFile::exists(s.exchangeFile(u"A010.zip"_s)));
        QVERIFY(QFile::exists(s.a01.incomingArchive()));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
    }

    // A code whose copy fails keeps its source for the next load and does not count as received; the
    // other code is fetched, deleted at its source and loaded as usual.
    void failedCopyOfOneOfSeveralCodesKeepsItsSource()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.a01.addRecord(u"заказ A01"_s);
        s.a02.addRecord(u"заказ A02"_s);
        s.run(u"unload"_s, s.a01Id);
        s.run(u"unload"_s, s.a02Id);
        f.setOptions([](MainOptions& o) { o.detailMes = true; });
        f.setColumn(s.centralId, u"RecDelFile"_s, 1);
        // A folder stands where A01's archive should go.
        const QString blocked = s.central.incomingArchive(u"A01"_s);
        QVERIFY(QDir().mkpath(blocked));
        f.host->clearRecords();

        s.run(u"load"_s, s.centralId);
        const QString a01 = s.exchangeFile(u"A011.zip"_s);
        const QString a02 = s.exchangeFile(u"A021.zip"_s);
        const QStringList lines = f.lines();
        // Just the first seven lines are compared, which cover the fetch; what follows belongs to
        // the load. Their order shows that A01 is tried first, that its failure does not stop A02,
        // and that the one deletion comes after the successful copy.
        QCOMPARE(lines.mid(0, 7),
            (QStringList { line(kCentral, u"Вход в процесс загрузки"_s),
                local(kCentral, u"Копируем файл "_s + quoted(a01) + u"..."_s),
                line(kCentral, u"Не удается создать файл \""_s + blocked + u"\": это папка"_s),
                local(kCentral, u"Ошибка! Проблемы при копировании файла..."_s, true),
                local(kCentral, u"Копируем файл "_s + quoted(a02) + u"..."_s),
                local(kCentral, u"Скопировали файл "_s + quoted(a02)),
                local(kCentral, u"Удаляем файл..."_s) }));
        QVERIFY2(QFile::exists(a01), qPrintable(lines.join(u'\n')));
        QVERIFY(!QFile::exists(a02));
        // The received codes must hold A02 alone, in step with the files: A01's source is still
        // there and its record has not arrived.
        QCOMPARE(f.host->lists().receivedCodes().size(), 1);
        QCOMPARE(f.host->lists().receivedCodes().first().code, u"A02"_s);
        QVERIFY(s.central.hasRecord(u"заказ A02"_s, u"A02"_s));
        QVERIFY(!s.central.hasRecord(u"заказ A01"_s, u"A01"_s));
    }

    // The folder "Путь по умолчанию" proposes need not exist yet; the load makes it.
    void missingReceiveFolderIsCreated()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.central.addRecord(u"прайс ЦБ"_s);
        s.run(u"unload"_s, s.centralId);
        // Several levels are missing at once, so the parents have to be made too.
        const QString folder = f.file(u"новая/папка/загрузки"_s);
        f.setColumn(s.a01Id, u"RecDir"_s, QString(folder + u'/'));
        // Both sides must name the same place: the job puts the archive into RecDir, and the
        // stand's base reads it from the path given here.
        s.a01.setExchangeFile(u"Load"_s, QString(), folder + u"/A010.zip"_s);
        f.host->clearRecords();
        s.run(u"load"_s, s.a01Id);
        QVERIFY2(f.lines().contains(line(kA01, kDone)), qPrintable(f.lines().join(u'\n')));
        QVERIFY(QFile::exists(folder + u"/A010.zip"_s));
        QVERIFY(s.a01.hasRecord(u"прайс ЦБ"_s, u"ЦБ"_s));
    }

    // A receive folder that cannot be made is reported in Russian, and so is the copy that fails.
    void uncreatableReceiveFolderIsReportedInRussian()
    {
        JobFixture f;
        ExchangeStand s(f);
        s.run(u"unload"_s, s.centralId);
        const QString blocker = f.file(u"файл"_s);
        // An ordinary file as the parent makes creating the folder fail even for root, whom
        // missing permissions would not stop.
        JobFixture::writeFile(blocker, "x");
        const QString folder = blocker + u"/загрузка"_s;
        f.setColumn(s.a01Id, u"RecDir"_s, folder);
        f.host->clearRecords();
        s.run(u"load"_s, s.a01Id);
        // The system's own text for this error, which must not leak into any line.
        const QString english = QString::fromLocal8Bit(std::strerror(ENOTDIR));
        const QString source = s.exchangeFile(u"A010.zip"_s);
        // The whole list is compared, so nothing more may be said: the copy is still tried after
        // the folder failed, then the job leaves without the line of success.
        QCOMPARE(f.lines(),
            (QStringList { line(kA01, u"Вход в процесс загрузки"_s),
                error(kA01, u"Не удается создать папку \""_s + folder + u"\": это не папка"_s),
                local(kA01, u"Копируем файл "_s + quoted(source) + u"..."_s),
                line(kA01, u"Не удается создать файл \""_s + folder + u"/A010.zip\": это не папка"_s),
                local(kA01, u"Ошибка! Проблемы при копировании файла..."_s, true),
                line(kA01, u"Выход с процесса загрузки"_s) }));
        QVERIFY(!f.lines().join(u'\n').contains(english));
        QVERIFY(QFile::exists(source));
    }
};

// The class has Q_OBJECT inside a source file, so the moc output has to be included below it.
QTEST_MAIN(TestFolderFetch)
#include "TestFolderFetch.moc"
