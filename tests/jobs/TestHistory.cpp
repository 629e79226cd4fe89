/*
 * Checks the exchange history from the moment a line is added to the box, the daily files, a saved
 * document and the screen. A line becomes a row of HistoryLines, which the view draws; when its
 * last argument allows, it also goes to the day's common file and, if a kind such as FTP is given,
 * to that kind's own file. Tests of the files set up a temporary program folder and a clock before
 * the history, since these decide the folder and the date in the file names. The sound alert is
 * checked apart from the history, with the same clock.
 */
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestClock.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/HistoryView.h"
#include "ui/main/SoundAlert.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that is missing or cannot be opened reads as empty, so it fails any comparison with
// expected text.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat, so a link is judged by itself and not by its target. The mask drops the file type
// and keeps the permission bits: 0100600 becomes 0600. A path that cannot be examined gives -1,
// which equals no real mode.
int mode(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The rows of the box, errors with "!" in front.
QStringList rows(const HistoryLines& lines)
{
    QStringList texts;
    for (const HistoryLines::Row& row : lines.rows())
        texts.append((row.isError ? u"!"_s : QString()) + row.text);
    return texts;
}

// Replaces what the file held. The file is closed when the helper returns, so the bytes are on
// disk before the history looks at it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Counts strongly red pixels in a rendering of the widget. White has full red but fails on green
// and blue, and black fails on red, so ordinary text on a light ground counts as zero. The limits
// are loose enough to take in some smoothed edges of red letters.
int redPixels(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineBreaksBecomeBlanks()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        ExchangeHistory history;
        // A CR LF pair becomes one blank, and so does a lone CR or LF. The two pairs after " - "
        // therefore add two blanks to the one already there, and the final CR leaves a blank at
        // the end.
        history.addLine(u"10:00:00[Склад\r\nюг] - \r\n\r\nстрока 1\nстрока 2\r"_s, true, u"FTP"_s, true);
        history.addLine(u"10:00:01[Склад] - Выход"_s, false, QString(), true);
        QStringList texts;
        for (const HistoryLines::Row& row : history.lines().rows())
            texts.append((row.isError ? u"!"_s : QString()) + row.text);
        QCOMPARE(texts,
            (QStringList { u"!10:00:00[Склад юг] -   строка 1 строка 2 "_s, u"10:00:01[Склад] - Выход"_s }));
        // In a file an error starts with "!!!" and each line ends in CR LF. The second line has no
        // kind, so it is missing from the FTP file.
        QCOMPARE(readAll(folder.file(u"Logs/2024-03-05.txt"_s)),
            CodePage::encode(
                u"!!!10:00:00[Склад юг] -   строка 1 строка 2 \r\n10:00:01[Склад] - Выход\r\n"_s));
        QCOMPARE(readAll(folder.file(u"Logs/FTP2024-03-05.txt"_s)),
            CodePage::encode(u"!!!10:00:00[Склад юг] -   строка 1 строка 2 \r\n"_s));
    }

    void dailyFiles()
    {
        TempProgramFolder folder;
        // A tenth of a second before midnight. The clock is frozen so that the date changes only
        // when the test moves it.
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 900)));
        clock.setFrozen(true);
        ExchangeHistory history;

        // With the last argument false the line reaches the box only, and the Logs folder is not
        // even made.
        history.addLine(u"23:59:59[Склад] - не в файл"_s, false, u"FTP"_s, false);
        QVERIFY(!QDir(folder.file(u"Logs"_s)).exists());

        history.addLine(u"23:59:59[Склад] - Файл загружен с FTP."_s, false, u"FTP"_s, true);
        history.addLine(u"23:59:59[Склад] - Ошибка! 1С не найдено!"_s, true, QString(), true);
        // Moves the clock to 00:00:00.100 on 6 March, so the next line opens a new file while
        // those of the 5th keep their contents.
        clock.advance(200);
        history.addLine(u"00:00:00[Склад] - Выход с процесса загрузки"_s, false, QString(), true);

        QCOMPARE(readAll(folder.file(u"Logs/FTP2024-03-05.txt"_s)),
            CodePage::encode(u"23:59:59[Склад] - Файл загружен с FTP.\r\n"_s));
        QCOMPARE(readAll(folder.file(u"Logs/2024-03-05.txt"_s)),
            CodePage::encode(
                u"23:59:59[Склад] - Файл загружен с FTP.\r\n!!!23:59:59[Склад] - Ошибка! 1С не найдено!\r\n"_s));
        QCOMPARE(readAll(folder.file(u"Logs/2024-03-06.txt"_s)),
            CodePage::encode(u"00:00:00[Склад] - Выход с процесса загрузки\r\n"_s));
        // The common file of each day and the FTP file of the first; no empty FTP file is made for
        // the second day.
        QCOMPARE(QDir(folder.file(u"Logs"_s)).entryList(QDir::Files).size(), 3);

        // The box has every line, errors without the prefix.
        QCOMPARE(history.lines().rowCount(), 4);
        // Index 2 is the third line added, since the one kept out of the files has a row as well.
        QCOMPARE(history.lines().row(2).text, u"23:59:59[Склад] - Ошибка! 1С не найдено!"_s);
        QVERIFY(history.lines().row(2).isError);

        history.clear();
        QCOMPARE(history.lines().rowCount(), 0);
        // Clearing empties the box and leaves the files on disk.
        QCOMPARE(QDir(folder.file(u"Logs"_s)).entryList(QDir::Files).size(), 3);
    }

    // An escape sequence in a line from outside would clear or forge the screen of whoever reads the
    // file in a terminal; the box shows the line as it came.
    void controlCharactersStayOutOfTheFiles()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        ExchangeHistory history;
        // Bell, backspace, vertical tab, form feed, DEL and U+009B, which alone can start a
        // terminal sequence, give the six question marks; each ESC gives one more. The tab stays,
        // and CR LF becomes a blank as in any line. What follows an ESC is plain text and is kept.
        const QString hostile = u"10:00:00[Склад\x1b[2J\x1b[H] - \x07\b\v\f\x7f\u009b1;31m\tготово\r\nOK"_s;
        history.addLine(hostile, true, u"Mail"_s, true);
        const QByteArray expected
            = CodePage::encode(u"!!!10:00:00[Склад?[2J?[H] - ??????1;31m\tготово OK\r\n"_s);
        QCOMPARE(readAll(folder.file(u"Logs/2024-03-05.txt"_s)), expected);
        QCOMPARE(readAll(folder.file(u"Logs/Mail2024-03-05.txt"_s)), expected);
        // The box goes through singleLine alone, so its row still holds the control characters.
        QCOMPARE(history.lines().row(0).text, HistoryLines::singleLine(hostile));
    }

    // The daily files are opened without following links and made for this user alone: a link planted
    // in Logs does not get the history, nor does a Logs that leads into another user's folder. Each
    // such fault is said once in the box, however many lines follow.
    void linksDoNotTakeTheHistory_data()
    {
        QTest::addColumn<QString>("plant");
        // In the order QDir sorts by name, digits before letters, because the lists are compared
        // as they stand.
        QTest::addColumn<QStringList>("written"); ///< files under Logs that receive the two lines
        QTest::addColumn<QString>("said"); ///< the start of the one notice, empty for none
        QTest::newRow("nothing planted")
            << u"none"_s << QStringList { u"2024-03-05.txt"_s, u"FTP2024-03-05.txt"_s } << QString();
        // Only the linked file is refused: the FTP file of the same day still receives both lines.
        QTest::newRow("the day's file a link")
            << u"day link"_s << QStringList { u"FTP2024-03-05.txt"_s }
            << u"Ошибка! Файл журнала \"%1/2024-03-05.txt\" - символическая ссылка"_s;
        // Here the whole folder is refused, so no file is written, and the notice names the link
        // as %1 and its target as %2.
        QTest::newRow("Logs a link to another user's folder")
            << u"foreign logs"_s << QStringList {}
            << u"Ошибка! Папка журналов \"%1\" - ссылка на папку \"%2\" другого пользователя (nobody)"_s;
        // A linked Logs is accepted as long as the folder it leads to belongs to the user.
        QTest::newRow("Logs a link to a folder of one's own")
            << u"own logs"_s << QStringList { u"2024-03-05.txt"_s, u"FTP2024-03-05.txt"_s } << QString();
    }

    void linksDoNotTakeTheHistory()
    {
        QFETCH(QString, plant);
        QFETCH(QStringList, written);
        QFETCH(QString, said);
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        clock.setFrozen(true);
        const QString logs = folder.file(u"Logs"_s);
        const QString elsewhere = folder.root() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(elsewhere));
        // Open to all, as a shared folder would be: new files must still be the user's alone.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0777) == 0);
        const QString target = elsewhere + u"/target.txt"_s;
        // Known contents, so that a single byte written through a link would show.
        writeAll(target, "before\n");
        if (plant == u"day link"_s) {
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(QFile::link(target, logs + u"/2024-03-05.txt"_s));
        } else if (plant == u"foreign logs"_s || plant == u"own logs"_s) {
            // Giving a folder to another user takes root rights, so this row depends on the tests
            // running with them. The expected notice needs the system to know user 65534 as
            // nobody.
            if (plant == u"foreign logs"_s)
                QVERIFY(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534) == 0);
            QVERIFY(QFile::link(elsewhere, logs));
        }

        ExchangeHistory history;
        history.addLine(u"10:00:00[Склад] - первая"_s, false, u"FTP"_s, true);
        history.addLine(u"10:00:01[Склад] - вторая"_s, true, u"FTP"_s, true);

        QCOMPARE(readAll(target), QByteArray("before\n"));
        // Resolves Logs if it is a link, so the files are looked for in the folder where they
        // really are.
        const QString real = QFileInfo(logs).canonicalFilePath();
        QStringList files = QDir(real).entryList({ u"*2024-03-05.txt"_s }, QDir::Files);
        if (plant == u"day link"_s)
            files.removeAll(u"2024-03-05.txt"_s); // the link itself
        QCOMPARE(files, written);
        for (const QString& name : written) {
            QCOMPARE(readAll(real + u'/' + name),
                CodePage::encode(u"10:00:00[Склад] - первая\r\n!!!10:00:01[Склад] - вторая\r\n"_s));
            // The files must be closed to others although the folder around them may be open to
            // all.
            QCOMPARE(mode(real + u'/' + name), 0600);
        }
        QStringList box = rows(history.lines());
        if (said.isEmpty()) {
            QCOMPARE(box, (QStringList { u"10:00:00[Склад] - первая"_s, u"!10:00:01[Склад] - вторая"_s }));
        } else {
            // Two lines and one notice, though both lines ran into the same fault. The notice
            // stands second because the first line enters the box before its file is tried.
            QCOMPARE(box.size(), 3);
            QCOMPARE(box.at(0), u"10:00:00[Склад] - первая"_s);
            QCOMPARE(box.at(2), u"!10:00:01[Склад] - вторая"_s);
            const QString notice = QString(said).replace(u"%1"_s, logs).replace(u"%2"_s, elsewhere);
            // The notice is an error row stamped with the frozen clock's time. Only its start is
            // compared, so the wording after it is free to change.
            QVERIFY2(box.at(1).startsWith(u"!10:00:00[Меридекс] - "_s + notice), qPrintable(box.at(1)));
        }
        const QStringList own { u"2024-03-05.txt"_s, u"FTP2024-03-05.txt"_s, u"target.txt"_s };
        // Nothing new may appear in the linked folder unless it was accepted as the user's own.
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files),
            plant == u"own logs"_s ? own : QStringList { u"target.txt"_s });
    }

    void unwritableFileIsSkipped()
    {
        TempProgramFolder folder;
        TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        QVERIFY(QDir().mkpath(folder.file(u"Logs/2024-03-05.txt"_s))); // a folder where the file should be
        ExchangeHistory history;
        history.addLine(u"12:00:00[Склад] - Копируем файл"_s, false, u"Local"_s, true);
        // Spelled out as Windows-1251 bytes. The other tests encode their expected text with
        // CodePage itself and would not notice if its encoding changed. The kind's file is written
        // although the common one could not be.
        QCOMPARE(readAll(folder.file(u"Logs/Local2024-03-05.txt"_s)),
            QByteArray(
                "12:00:00[\xd1\xea\xeb\xe0\xe4] - \xca\xee\xef\xe8\xf0\xf3\xe5\xec \xf4\xe0\xe9\xeb\r\n"));
        // This failure is passed over without a notice: the box holds the line itself and nothing
        // more.
        QCOMPARE(history.lines().rowCount(), 1);

        // No Logs folder can be made at all.
        TempProgramFolder other;
        // A plain file named Logs keeps the folder from being made, so neither daily file is
        // possible; the line must still reach the box and nothing may be thrown.
        QFile blocker(other.file(u"Logs"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ExchangeHistory second;
        second.addLine(u"x"_s, true, u"Mail"_s, true);
        QCOMPARE(second.lines().rowCount(), 1);
    }

    void savedAsRichTextWhateverTheName()
    {
        TempProgramFolder folder;
        ExchangeHistory history;
        history.addLine(u"10:00:00[Склад] - Вход {1}"_s, false, QString(), false);
        history.addLine(u"10:00:01[Склад] - Ошибка! C:\\Bases ✓"_s, true, QString(), false);
        const QString path = folder.file(u"история.txt"_s);
        history.saveRtf(path, u"Sans"_s);
        // Ordinary rows use colour 1, black, without bold, and errors colour 2, red, in bold.
        // Cyrillic letters are written as the hex of their Windows-1251 bytes. The name ends in
        // .txt, yet the contents are rich text.
        QCOMPARE(readAll(path),
            QByteArray(
                "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Sans;}}\r\n"
                "{\\colortbl ;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}\r\n"
                "\\f0\\fs20 \\cf1\\b0 10:00:00[\\'d1\\'ea\\'eb\\'e0\\'e4] - \\'c2\\'f5\\'ee\\'e4 "
                "\\{1\\}\\par\r\n"
                "\\cf2\\b 10:00:01[\\'d1\\'ea\\'eb\\'e0\\'e4] - \\'ce\\'f8\\'e8\\'e1\\'ea\\'e0! C:\\\\Bases "
                "\\u10003?\\par\r\n}\r\n"));
        // Saving makes no missing folders but throws, so the caller can tell the user.
        QVERIFY_THROWS_EXCEPTION(Failure, history.saveRtf(folder.file(u"нет/такой/папки.rtf"_s), u"Sans"_s));
    }

    void soundThreshold_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("elapsed");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("due");
        // The limit itself counts as due: 59000 ms of one minute is too early, 60000 ms is enough.
        QTest::newRow("59 s of 1 min") << 1000u << 59000u << 1 << false;
        QTest::newRow("60 s of 1 min") << 1000u << 60000u << 1 << true;
        QTest::newRow("4:59 of 5 min") << 1000u << 299000u << 5 << false;
        QTest::newRow("5:00 of 5 min") << 1000u << 300000u << 5 << true;
        // From 0xffff0000 the 32-bit counter has 65536 ms left before it starts again at zero, so
        // it ends at 234464. Subtracting without sign still gives 300000 ms, while comparing the
        // two values directly would not.
        QTest::newRow("across the wrap") << 0xffff0000u << 300000u << 5 << true;
    }

    void soundThreshold()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, elapsed);
        QFETCH(int, minutes);
        QFETCH(bool, due);
        QCOMPARE(SoundAlert::isDue(start, start + elapsed, minutes), due);
    }

    void soundAlertPlaysOnlyWhenOnAndDue()
    {
        TempProgramFolder folder;
        TestClock clock;
        clock.setFrozen(true);
        SoundAlert sound;
        MainOptions options;
        options.soundTimeout = 1;
        const quint32 start = clock.tickCount();
        clock.advance(59000);
        // One second short of the limit, so nothing may play yet.
        sound.alert(start, options);
        QVERIFY(sound.lastPlayed().isEmpty());
        clock.advance(1000);
        // The time is now up and only the switch is off, so silence here is due to the switch
        // alone.
        options.soundAlert = false;
        sound.alert(start, options);
        QVERIFY(sound.lastPlayed().isEmpty());
        options.soundAlert = true;
        sound.alert(start, options);
        // No sound file was chosen in the options, so the one in the program folder is used.
        QCOMPARE(sound.lastPlayed(), QUrl::fromLocalFile(folder.file(u"default.wav"_s)));
        sound.play(u"/usr/share/sounds/нет.wav"_s); // "Прослушать": whatever the time, nothing waits
        QCOMPARE(sound.lastPlayed(), QUrl::fromLocalFile(u"/usr/share/sounds/нет.wav"_s));
    }

    void viewFollowsTheEndAndShowsErrorsRed()
    {
        HistoryLines lines;
        HistoryView view(lines);
        view.resize(400, 200);
        view.show();
        // Waits until the window is really shown, because the height of the viewport is part of
        // the calculation below.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        lines.append(u"10:00:00[Склад] - обычная строка"_s, false);
        // A zero before the first error shows that the frame and ordinary text add no red of their
        // own.
        QCOMPARE(redPixels(view), 0);
        lines.append(u"10:00:00[Склад] - Ошибка!"_s, true);
        QVERIFY(redPixels(view) > 0);

        for (int i = 0; i < 5000; ++i)
            lines.append(u"10:00:01[Склад] - строка "_s + QString::number(i), false);
        // Whole rows that fit, with any partly shown row dropped by the division. If 12 fitted,
        // the first visible of the 5002 rows would be 4990.
        const qsizetype visible = view.viewport()->height() / view.rowHeight();
        QCOMPARE(view.firstVisibleRow(), lines.rowCount() - visible);
        QCOMPARE(redPixels(view), 0); // the error row has scrolled out of sight

        // The selection covers rows out of sight too. They are joined by line feeds, and an error
        // carries no mark in the copied text.
        view.selectAll();
        const QString text = view.selectedText();
        QVERIFY(text.startsWith(u"10:00:00[Склад] - обычная строка\n10:00:00[Склад] - Ошибка!\n"_s));
        QVERIFY(text.endsWith(u"строка 4999"_s));
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), text);

        lines.clear();
        // The old selection and scroll position would point past the end of an empty list, so
        // clearing has to reset both.
        QCOMPARE(view.selection().first, qsizetype(-1));
        QCOMPARE(view.firstVisibleRow(), 0);
    }
};

// Widgets and the clipboard need a full application object, which this macro creates.
QTEST_MAIN(TestHistory)
#include "TestHistory.moc"
