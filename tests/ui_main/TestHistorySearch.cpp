/*
 * Checks the search in the exchange history, first in HistorySearch alone and then through the
 * history box of an open window, by keys and buttons. Lines go in through
 * ExchangeHistory::addLine; the search reports them by their index among the kept lines, while the
 * view counts only the rows it shows, so lineOf() translates between the two. Further tests cover
 * the limit on kept lines and the button that opens the log folder. LayoutFaults::settle comes
 * before the checks that depend on geometry or painted pixels.
 */
#include "tests/support/LayoutFaults.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/HistoryLines.h"
#include "ui/main/HistorySearch.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the desktop's file manager.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler, so it has to remain a slot
    // called "open" that takes one QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

// The pixels of a colour in a widget's picture.
int pixels(QWidget* widget, const QColor& colour)
{
    // Only exact colour matches count, so blended pixels at the edges of letters are missed;
    // callers therefore ask for more than a minimum and not for an exact number.
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                ++count;
        }
    }
    return count;
}

// A history of months in small: every 97th line an error of base "Склад №<n>", the others routine.
void fill(ExchangeHistory& history, int count)
{
    // The index serves as the seconds of the day: 3661 gives "1:01:01", with minutes and seconds
    // padded and the hour not.
    for (int i = 0; i < count; ++i) {
        const QString time = u"%1:%2:%3"_s.arg(i / 3600 % 24)
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Only the errors name a "Склад", so a search for that word finds no routine line. For
        // 10,000 lines the errors are 0, 97, ... 9991, which makes 104.
        if (i % 97 == 0)
            history.addLine(time + u"[Склад №%1] - Ошибка! Не удается соединиться с сервером POP3"_s.arg(i),
                true, QString(), false);
        else
            history.addLine(
                time + u"[Филиал %1] - Вход в процесс загрузки"_s.arg(i % 5), false, QString(), false);
    }
}

} // namespace

class TestHistorySearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextAndPreviousWrapRound()
    {
        HistoryLines lines;
        for (const auto& [text, error] :
            std::initializer_list<std::pair<QString, bool>> { { u"a Склад"_s, false }, { u"b"_s, true },
                { u"c СКЛАД"_s, true }, { u"d склад склад"_s, false } })
            lines.append(text, error);
        HistorySearch search;
        search.reset(u"склад"_s, lines, false);
        QCOMPARE(search.matches(), (QList<qsizetype> { 0, 2, 3 }));
        // The argument is the line to start from, -1 meaning none. It need not be a match itself:
        // from 1 the next is 2. From the last match, 3, the search wraps to 0.
        QCOMPARE(search.next(-1), 0);
        QCOMPARE(search.next(0), 2);
        QCOMPARE(search.next(1), 2);
        QCOMPARE(search.next(3), 0);
        QCOMPARE(search.previous(2), 0);
        // Backwards it wraps from the first match to the last, and without a starting line it
        // begins at the last.
        QCOMPARE(search.previous(0), 3);
        QCOMPARE(search.previous(-1), 3);
        QCOMPARE(search.ordinal(2), 2);
        QCOMPARE(search.ordinal(1), 0);

        search.reset(u"склад"_s, lines, true);
        QCOMPARE(search.matches(), (QList<qsizetype> { 2 }));
        // A single match is its own successor.
        QCOMPARE(search.next(2), 2);
        lines.append(u"e склад"_s, true);
        // Called after the lines are in place: the numbers say that one row was added from index
        // 4. The match is reported as 4, its index among all lines, although only errors are
        // searched.
        search.rowsAppended(lines, 4, 1, true);
        QCOMPARE(search.matches(), (QList<qsizetype> { 2, 4 }));

        search.reset(QString(), lines, false);
        QVERIFY(search.matches().isEmpty());
        // With no matches there is nowhere to go in either direction, and -1 says so.
        QCOMPARE(search.next(-1), -1);
        QCOMPARE(search.previous(-1), -1);
    }

    // The history box of the window with 10,000 lines: typing finds, the keys move between the finds,
    // "только ошибки" leaves the errors alone, and what is found is highlighted.
    void searchInALongHistory()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // A fixed size gives the view a settled number of visible rows, so that scrolling
        // positions mean something.
        form.resize(900, 760);
        fill(form.history(), 10000);
        LayoutFaults::settle(&form);
        HistoryBox* box = form.History;
        HistoryView* view = box->LogRE;
        QCOMPARE(view->viewRowCount(), 10000);
        // With no search active the view stands at the end, where new lines arrive.
        QCOMPARE(view->firstVisibleRow(), view->verticalScrollBar()->maximum());
        QCOMPARE(box->FoundLabel->text(), QString());
        QVERIFY(!box->FindNextBtn->isEnabled());

        // Sent to the window and not to the box, so the shortcut has to work from anywhere in it.
        QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(box->SearchEdit->hasFocus());
        // Typed letter by letter, as a user does (keyClicks knows only Latin letters).
        for (const QChar c : u"склад №97"_s)
            QTest::sendKeyEvent(QTest::Click, box->SearchEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(box->SearchEdit->text(), u"склад №97"_s);
        // "Склад №97", "№970" ... "№9797": every error whose number starts with 97.
        QCOMPARE(view->search().matches(), (QList<qsizetype> { 97, 970, 9700, 9797 }));
        QCOMPARE(view->currentFind(), 97);
        QCOMPARE(box->FoundLabel->text(), u"1 из 4"_s);
        QVERIFY(view->firstVisibleRow() <= 97
            && 97 < view->firstVisibleRow() + view->height() / view->rowHeight());
        LayoutFaults::settle(&form);
        QVERIFY(pixels(view->viewport(), QColor(255, 150, 40)) > 20);
        QVERIFY(form.grab().save(LayoutFaults::screenshotFolder() + u"/main-history-search.png"_s));

        QTest::keyClick(&form, Qt::Key_F3);
        QCOMPARE(view->currentFind(), 970);
        QTest::keyClick(box->SearchEdit, Qt::Key_Return);
        QCOMPARE(view->currentFind(), 9700);
        QCOMPARE(box->FoundLabel->text(), u"3 из 4"_s);
        // From 9700 the first click goes to 9797, the last match, and the second wraps round to
        // 97.
        box->FindNextBtn->click();
        box->FindNextBtn->click();
        QCOMPARE(view->currentFind(), 97);
        QTest::keyClick(&form, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(view->currentFind(), 9797);
        // Shift+Return steps back from 9797 to 9700, and the button from there to 970.
        QTest::keyClick(box->SearchEdit, Qt::Key_Return, Qt::ShiftModifier);
        box->FindPrevBtn->click();
        QCOMPARE(view->currentFind(), 970);

        // A line that arrives while a find is in sight does not take the view away from it.
        const qsizetype top = view->firstVisibleRow();
        // The text contains "Склад №97", so the new line, index 10000, is a fifth match; 970
        // remains the second, hence "2 из 5".
        form.history().addLine(u"23:59:59[Склад №97] - Выход с процесса загрузки"_s, false, QString(), false);
        QCOMPARE(view->firstVisibleRow(), top);
        QCOMPARE(box->FoundLabel->text(), u"2 из 5"_s);

        // Errors only: the view holds the 104 error rows; the found error lines stay found.
        box->ErrorsOnlyCB->click();
        QCOMPARE(view->viewRowCount(), 104);
        // The fifth match was a routine line and drops out; the others keep their line numbers
        // although their rows in the view have changed.
        QCOMPARE(view->search().matches(), (QList<qsizetype> { 97, 970, 9700, 9797 }));
        QCOMPARE(view->currentFind(), 970);
        QCOMPARE(view->lineOf(view->firstVisibleRow()) <= 970, true);
        view->selectAll();
        // Line breaks stand only between the lines, so there is one line more than breaks.
        QCOMPARE(view->selectedText().count(u'\n') + 1, 104);
        QVERIFY(!view->selectedText().contains(u"Вход в процесс"_s));
        LayoutFaults::settle(&form);
        QVERIFY(form.grab().save(LayoutFaults::screenshotFolder() + u"/main-history-errors.png"_s));
        box->ErrorsOnlyCB->click();
        // The 10,000 filled lines and the one added since.
        QCOMPARE(view->viewRowCount(), 10001);

        // Nothing found says so; Esc clears the search and the view follows the end again.
        box->SearchEdit->setText(u"нет такого текста"_s);
        QCOMPARE(box->FoundLabel->text(), u"не найдено"_s);
        QVERIFY(!view->findNext());
        QTest::keyClick(box->SearchEdit, Qt::Key_Escape);
        QCOMPARE(box->SearchEdit->text(), QString());
        QCOMPARE(box->FoundLabel->text(), QString());
        form.history().addLine(u"0:00:00[Филиал 1] - Вход в процесс загрузки"_s, false, QString(), false);
        QCOMPARE(view->firstVisibleRow(), view->verticalScrollBar()->maximum());
        QVERIFY(f.answers.texts().isEmpty());
    }

    void keepsTheNewestLines_data()
    {
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<qsizetype>("foundLine"); // the number of the line found at the end; -1: none
        QTest::newRow("following the end") << false << QString() << qsizetype(-1);
        QTest::newRow("a find in sight stays in sight") << false << u"№770"_s << qsizetype(770);
        QTest::newRow("a find whose line goes") << false << u"№602"_s << qsizetype(-1);
        QTest::newRow("errors only, a find in sight") << true << u"№770"_s << qsizetype(770);
    }

    // With HistoryMaxLines the box keeps the newest lines; what it shows, finds and highlights is what
    // it would for those lines alone, and the daily file still has every line.
    void keepsTheNewestLines()
    {
        QFETCH(bool, errorsOnly);
        QFETCH(QString, wanted);
        QFETCH(qsizetype, foundLine);
        FormFixture f;
        QFile ini(f.folder.file(u"Meridex.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nHistoryMaxLines=300\r\n");
        ini.close();
        TMainForm& form = f.open();
        form.resize(900, 760);
        // Puts the limit from the ini file into effect; it has to happen before the first line is
        // added.
        form.LoadSettings();
        LayoutFaults::settle(&form);
        HistoryView* view = form.History->LogRE;
        // Line i of base "Склад №i", every seventh an error.
        const auto add = [&form](int from, int to) {
            for (int i = from; i < to; ++i) {
                const bool error = i % 7 == 0;
                form.history().addLine(u"10:00:00[Склад №%1] - %2"_s.arg(i).arg(
                                           error ? u"Ошибка!"_s : u"Вход в процесс загрузки"_s),
                    error, QString(), true);
            }
        };
        add(0, 900);
        QCOMPARE(form.history().lines().rowCount(), 300);
        form.History->ErrorsOnlyCB->setChecked(errorsOnly);
        form.History->SearchEdit->setText(wanted);
        // Selects everything before the second batch, so the lines about to be dropped are part of
        // the selection. The last selected line is 899, or 896 when only errors are shown.
        view->selectAll();
        const QString lastSelected = view->selectedText().section(u'\n', -1);
        add(900, 1000);

        const HistoryLines& kept = form.history().lines();
        QCOMPARE(kept.rowCount(), 300);
        QCOMPARE(kept.row(0).text, u"10:00:00[Склад №700] - Ошибка!"_s);
        QCOMPARE(kept.row(299).text, u"10:00:00[Склад №999] - Вход в процесс загрузки"_s);
        // A second view is built from the kept lines alone. The real view was updated step by step
        // and must agree with it in rows, line numbers and matches.
        HistoryLines fresh;
        for (const HistoryLines::Row& row : kept.rows())
            fresh.append(row.text, row.isError);
        HistoryView reference(fresh);
        reference.setErrorsOnly(errorsOnly);
        reference.setSearchText(wanted);
        QCOMPARE(view->viewRowCount(), reference.viewRowCount());
        for (qsizetype row = 0; row < view->viewRowCount(); ++row)
            QCOMPARE(view->lineOf(row), reference.lineOf(row));
        QCOMPARE(view->search().matches(), reference.search().matches());
        // The selection keeps what is left of it.
        QCOMPARE(view->selection().first, qsizetype(0));
        // The start of the selection was cut back to the first row, while its end still lies on
        // the same text.
        QCOMPARE(view->selectedText().section(u'\n', -1), lastSelected);

        if (foundLine >= 0) {
            const qsizetype current = view->currentFind();
            QVERIFY(current >= 0);
            // The closing bracket ends the number, so a longer one that begins with the same
            // digits would not pass.
            QVERIFY(kept.row(current).text.contains(u"№%1]"_s.arg(foundLine)));
            QCOMPARE(form.History->FoundLabel->text(), u"1 из 1"_s);
            // Walks the visible rows, stopping at the end of a short view, and compares through
            // lineOf(), since with errors only a row number is not a line number.
            bool inSight = false;
            const qsizetype top = view->firstVisibleRow();
            for (qsizetype row = top;
                 row < std::min(view->viewRowCount(), top + view->height() / view->rowHeight()); ++row)
                inSight = inSight || view->lineOf(row) == current;
            QVERIFY(inSight);
        } else {
            QCOMPARE(view->currentFind(), qsizetype(-1));
            // An empty search and a lost find both leave no current find; the label tells them
            // apart. In both cases the view follows the end again.
            QCOMPARE(form.History->FoundLabel->text(), wanted.isEmpty() ? QString() : u"не найдено"_s);
            QCOMPARE(view->firstVisibleRow(), view->verticalScrollBar()->maximum());
        }
        LayoutFaults::settle(&form);
        if (!wanted.isEmpty() && foundLine >= 0)
            QVERIFY(pixels(view->viewport(), QColor(255, 150, 40)) > 20);

        QFile daily(HistoryFiles::path(QString(), QDate::currentDate()));
        QVERIFY(daily.open(QIODevice::ReadOnly));
        // One line break per added line: the limit applies to the box and not to the file.
        QCOMPARE(daily.readAll().count("\r\n"), 1000);
        QVERIFY(f.answers.texts().isEmpty());
    }

    void openLogsFolder()
    {
        FormFixture f;
        TMainForm& form = f.open();
        UrlCatcher catcher;
        // From here "file" addresses go to the catcher, so no real file manager opens during the
        // test.
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        form.History->OpenLogsBtn->click();
        QVERIFY(catcher.urls.isEmpty());
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY(f.answers.texts().first().contains(u"Сохранять историю обмена в файл"_s));
        // The click on a missing folder only explains; it must not create the folder.
        QVERIFY(!QFileInfo::exists(HistoryFiles::folder()));

        f.answers.clear();
        // Writing a line creates the folder, after which the same button opens it without a
        // message.
        HistoryFiles::write(u"10:00:00[Склад] - Вход"_s, QString(), QDate(2026, 12, 21));
        form.History->OpenLogsBtn->click();
        QCOMPARE(catcher.urls, (QList<QUrl> { QUrl::fromLocalFile(f.folder.file(u"Logs"_s)) }));
        QVERIFY(f.answers.texts().isEmpty());

        // No file manager on this desktop: the user learns where the files are.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        form.History->OpenLogsBtn->click();
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY(f.answers.texts().first().contains(f.folder.file(u"Logs"_s)));
    }
};

// The .moc include below it covers both Q_OBJECT classes defined here, the catcher and the test.
QTEST_MAIN(TestHistorySearch)
#include "TestHistorySearch.moc"
