/*
 * Drives the program's main window through its real widgets and checks the result in three places:
 * the widgets, rows read back from the database, and what the fixture recorded. Each test builds
 * its own FormFixture, whose open() gives the window, whose answers hold the messages shown and
 * the replies queued for them, and whose host lists the job calls made. Rows are often put
 * straight into the database, so a test calls FillBaseList or RefreshGDLV, or opens the form
 * again, before it looks at a list. Replies and handlers for modal dialogs have to be queued
 * before the click that needs them, because that click does not return until the dialog has
 * closed.
 */
#include "platform/Failure.h"
#include "platform/InstanceChannel.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/support/LayoutFaults.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/OneCBase.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/BaseListRead.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/ListViewStyle.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"
#include "ui/main/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

QStringList tabTexts(const QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

QStringList headers(const QTreeWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->columnCount(); ++i)
        texts.append(list->headerItem()->text(i));
    return texts;
}

// Makes the row whose name column, column 1, equals name the current one, which also sets off the
// page's own selection handling. The loop does not stop at a match, so of several equal names the
// last row wins; with no match the selection stays as it was.
void select(QTreeWidget* list, const QString& name)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(1) == name)
            list->setCurrentItem(list->topLevelItem(row));
    }
}

// Runs work on another thread, as a job would, while this thread serves its synchronised calls.
void onJobThread(const std::function<void()>& work)
{
    QThread* thread = QThread::create(work);
    thread->start();
    // Waits in slices of 5 ms and serves events in between. One plain wait() here would deadlock
    // as soon as the work made a blocking call back to this thread.
    while (!thread->wait(5))
        QCoreApplication::processEvents();
    delete thread;
}

// Gives the first row of the result as a map from column name to value, further rows being
// ignored. A result without rows gives an empty map. Keys are case-sensitive, so a lookup has to
// spell the column as the result names it.
QVariantMap row(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    QVariantMap values;
    if (query.next()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            values.insert(record.fieldName(i), record.value(i));
    }
    return values;
}

} // namespace

// Qt Test runs the private slots in order of declaration and pairs a slot with its data slot by
// name alone: storedDatesAreShownAsStored and its _data stand apart with other tests between them,
// and renaming one of the two would break the pair.
class TestMainForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowLayout()
    {
        FormFixture f;
        TMainForm& form = f.open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Меридекс"));
        // It opens at its first size, larger only where the fonts of this desktop need it, and can grow.
        QCOMPARE(form.size(), QSize(501, 504).expandedTo(form.minimumSize()));
        // Only a bound far above the usual window is needed here: a window of fixed size would
        // have its maximum equal to its minimum and fail.
        QVERIFY(form.maximumSize().width() > 4000 && form.maximumSize().height() > 4000);
        QCOMPARE(tabTexts(form.PageControl),
            (QStringList { QStringLiteral("Действия"), QStringLiteral("Гр. действия"),
                QStringLiteral("Архивация"), QStringLiteral("Настройки"), QStringLiteral("О программе") }));
        QCOMPARE(tabTexts(form.Settings->SettingsPC),
            (QStringList {
                QStringLiteral("Общие"), QStringLiteral("Отладка"), QStringLiteral("Оповещения") }));
        QCOMPARE(form.PageControl->currentIndex(), 0);
        QCOMPARE(form.Settings->SettingsPC->currentIndex(), 0);
        QCOMPARE(headers(form.Actions->RBDLV),
            (QStringList { QStringLiteral("Состояние"), QStringLiteral("Наименование"),
                QStringLiteral("Посл. загрузка"), QStringLiteral("Посл. выгрузка"),
                QStringLiteral("Путь к ИБ") }));
        QCOMPARE(headers(form.GroupActions->GDLV),
            (QStringList { QStringLiteral("Состояние"), QStringLiteral("Наименование") }));
        QCOMPARE(form.History->title(), QStringLiteral("История обмена"));
        QVERIFY(form.History->LogRE->isReadOnly());
        QCOMPARE(form.CloseBtn->text(), QStringLiteral("За&крыть"));
        QVERIFY(form.CloseBtn->isEnabled());
        QCOMPARE(form.Actions->SpeedButton1->toolTip(), QStringLiteral("Новая БД"));
        QCOMPARE(
            form.Actions->CopyDBBtn->toolTip(), QStringLiteral("Создать новую ИБ на основе выбранной ИБ"));

        // Separators have no text of their own, so they are noted as "-"; that way the comparison
        // checks their place in the menu as well as the captions.
        QStringList menu;
        for (const QAction* action : form.Tray->TrayPopupMenu->actions())
            menu.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(menu,
            (QStringList { QStringLiteral("Загрузить все ИБ"), QStringLiteral("Выгрузить все ИБ"),
                QStringLiteral("Загрузить->Выгрузить все ИБ"), QStringLiteral("-"),
                QStringLiteral("Показать"), QStringLiteral("Закрыть") }));
        QVERIFY(form.StatusPanels[0]->minimumSizeHint().width() >= 130);
        QVERIFY(form.StatusPanels[1]->minimumSizeHint().width() >= 130);
        QVERIFY(form.StatusPanels[2]->minimumSizeHint().width() >= 50);
        QCOMPARE(form.StatusTimer->interval(), 500);
        QVERIFY(form.StatusTimer->isActive());
        QVERIFY(form.databaseReady());
        // Without a tray (offscreen) everything else still works.
        form.addTrayIcon();
        QVERIFY(!form.Tray->isShown());
        // Without a shown icon the balloon call has to report false, so that its caller knows the
        // text was not seen, and it must not fall back to a message box, which the next line would
        // catch.
        QVERIFY(!form.host().showTrayBalloon(QStringLiteral("text"), QStringLiteral("title"), 5));
        QVERIFY(f.answers.texts().isEmpty());

        // A picture of every page beside the build's other screenshots, to look at by eye.
        const QString shots = QDir(qEnvironmentVariable("MERIDEX_BIN_DIR"))
                                  .absoluteFilePath(QStringLiteral("../screenshots"));
        // mkpath also succeeds when the folder is already there, so repeated runs overwrite the
        // pictures. The folder lies beside the one in MERIDEX_BIN_DIR: for /build/bin it is
        // /build/screenshots.
        QVERIFY(QDir().mkpath(shots));
        // A base goes in so that the pictures show a filled row. It is written to the database
        // only, hence the FillBaseList call before the window is shown.
        f.addBase(QStringLiteral("Центральная база (Москва)"),
            { { QStringLiteral("OneSPath"), QStringLiteral("/srv/1c/central") } });
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The five pages give main-0.png to main-4.png, numbered by tab position, so a tab put in
        // between shifts the names of the later pictures.
        for (int page = 0; page < form.PageControl->count(); ++page) {
            form.PageControl->setCurrentIndex(page);
            QVERIFY(form.grab().save(shots + QStringLiteral("/main-%1.png").arg(page)));
        }
    }

    void emptyListDoesNothing()
    {
        FormFixture f;
        TMainForm& form = f.open();
        QCOMPARE(form.Actions->RBDLV->topLevelItemCount(), 0);
        QCOMPARE(form.Actions->IBDGB->title(), QStringLiteral("Список ИБ"));
        // The element type is spelled out because the buttons need not share one class, and a bare
        // braced list of different pointer types cannot be deduced. With no base selected none of
        // the six may reach the job host, ask a question or add a row.
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*> { form.Actions->RecCurBtn,
                 form.Actions->SendCurBtn, form.Actions->RecSendBtn, form.Actions->SpeedButton2,
                 form.Actions->SpeedButton3, form.Actions->CopyDBBtn })
            button->click();
        QVERIFY(f.host->calls.isEmpty());
        QVERIFY(f.answers.texts().isEmpty());
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM `bases`")).toInt(), 0);
    }

    void fillKeepsTheSelection()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const QDateTime loaded(QDate(2024, 3, 5), QTime(14, 7, 9));
        // "Бета" is inserted before "Альфа", so the order of insertion differs from the order of
        // names and a list that was merely read in table order would fail.
        f.addBase(QStringLiteral("Бета"),
            { { QStringLiteral("OneSPath"), QStringLiteral("/bases/beta") },
                { QStringLiteral("LastDoRead"), DbValue::dateTime(loaded) } });
        const qint32 alpha = f.addBase(QStringLiteral("Альфа"));
        const qint32 gamma = f.addBase(QStringLiteral("Гамма"));
        QTreeWidget* list = form.Actions->RBDLV;
        form.FillBaseList();
        QCOMPARE(f.names(list),
            (QStringList { QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма") }));
        // With nothing selected before, a fill picks the first row, and the page's SelectedBaseID
        // and the title of the group box follow that choice.
        QCOMPARE(f.selectedName(list), QStringLiteral("Альфа"));
        QCOMPARE(form.Actions->SelectedBaseID, alpha);
        QCOMPARE(form.Actions->IBDGB->title(), QStringLiteral("Список ИБ: Альфа"));
        const QTreeWidgetItem* beta = list->topLevelItem(1);
        QCOMPARE(beta->text(2), QStringLiteral("05.03.2024 14:07:09"));
        QVERIFY(beta->text(3).isEmpty());
        QCOMPARE(beta->text(4), QStringLiteral("/bases/beta"));
        // The colour belongs to the row's position, not to the base, so the stripes have to be
        // right again after rows move.
        for (int r = 0; r < 3; ++r)
            QCOMPARE(list->topLevelItem(r)->background(1).color(), ListViewStyle::rowColor(r));
        QCOMPARE(ListViewStyle::rowColor(0), QColor(Qt::white));
        QVERIFY(ListViewStyle::rowColor(1) != ListViewStyle::rowColor(0));

        select(list, QStringLiteral("Гамма"));
        QCOMPARE(form.Actions->IBDGB->title(), QStringLiteral("Список ИБ: Гамма"));
        // "Аист" sorts before "Альфа" and pushes "Гамма" from row 2 to row 3. A selection kept by
        // row number would now stand on "Бета".
        f.addBase(QStringLiteral("Аист"));
        form.FillBaseList();
        QCOMPARE(f.selectedName(list), QStringLiteral("Гамма"));

        // After a rename moves the base elsewhere in the order, it is still the one selected.
        Database::run(QStringLiteral("UPDATE `bases` SET `Name`='Ааа' WHERE `ID`=") + QString::number(gamma));
        form.FillBaseList();
        // value(0) yields a null item when nothing is selected; its index is then -1 and the
        // comparison fails, where first() on an empty list would be an error of its own.
        QCOMPARE(list->indexOfTopLevelItem(list->selectedItems().value(0)), 0);
        QCOMPARE(f.selectedName(list), QStringLiteral("Ааа"));
        QCOMPARE(form.Actions->IBDGB->title(), QStringLiteral("Список ИБ: Ааа"));

        // A selected base that is gone gives way to the first row.
        Database::run(QStringLiteral("DELETE FROM `bases` WHERE `ID`=") + QString::number(gamma));
        form.FillBaseList();
        QCOMPARE(f.selectedName(list), QStringLiteral("Аист"));

        // Showing the page again refills it.
        form.show();
        // The pages get show events only while the window itself is visible, so the refill on
        // return to a page can be tested only after the window has come up.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        f.addBase(QStringLiteral("Дельта"));
        // Leaving for another page and coming back is what makes the first page appear anew. No
        // FillBaseList call is made here, so the new name can come only from that.
        form.PageControl->setCurrentIndex(1);
        form.PageControl->setCurrentIndex(0);
        QVERIFY(f.names(list).contains(QStringLiteral("Дельта")));
    }

    // What a job wrote on its own connection shows when the page comes into view again; over an
    // unchanged database the list stays as it stands, its state texts with it.
    void pageShowsWhatJobsWrote()
    {
        FormFixture f;
        TMainForm& form = f.open();
        f.addBase(QStringLiteral("Альфа"));
        const qint32 beta = f.addBase(QStringLiteral("Бета"));
        QTreeWidget* list = form.Actions->RBDLV;
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        select(list, QStringLiteral("Бета"));
        const QDateTime loaded(QDate(2024, 3, 5), QTime(7, 4, 9));
        // beta and loaded are captured by value, so the thread holds copies of its own. It closes
        // its connection itself, since a Qt SQL connection may be used only from the thread that
        // opened it.
        QThread* job = QThread::create([beta, loaded] {
            Database::run(
                QStringLiteral("UPDATE `bases` SET `LastDoRead`=:t WHERE `ID`=") + QString::number(beta),
                { { QStringLiteral("t"), DbValue::dateTime(loaded) } });
            Database::closeConnection();
        });
        job->start();
        // A plain wait is enough here, unlike in onJobThread: the work only writes to the database
        // and asks nothing of this thread.
        job->wait();
        delete job;
        form.PageControl->setCurrentIndex(2);
        form.PageControl->setCurrentIndex(0);
        QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("05.03.2024 7:04:09"));
        QCOMPARE(f.selectedName(list), QStringLiteral("Бета"));

        // The text is set on the item alone and is not in the database. It serves as a mark: a
        // return to the page that rebuilt the rows would lose it.
        list->topLevelItem(1)->setText(0, QStringLiteral("Загрузка"));
        form.PageControl->setCurrentIndex(2);
        form.PageControl->setCurrentIndex(0);
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Загрузка"));
        QCOMPARE(f.selectedName(list), QStringLiteral("Бета"));
    }

    // The shown form is day.month.year and the time, with the milliseconds dropped and the hour
    // without a leading zero: "2024-03-05 07:04:09.123" gives "05.03.2024 7:04:09". A value that
    // is not a proper date gives an empty cell, not an error and not a nearby date.
    void storedDatesAreShownAsStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as the program writes it")
            << QVariant(QStringLiteral("2024-03-05 07:04:09.123")) << QStringLiteral("05.03.2024 7:04:09");
        QTest::newRow("no milliseconds")
            << QVariant(QStringLiteral("2024-03-05 07:04:09")) << QStringLiteral("05.03.2024 7:04:09");
        QTest::newRow("with T") << QVariant(QStringLiteral("2024-03-05T23:59:59.999"))
                                << QStringLiteral("05.03.2024 23:59:59");
        QTest::newRow("blank around it")
            << QVariant(QStringLiteral(" 2024-03-05 07:04:09.000 ")) << QStringLiteral("05.03.2024 7:04:09");
        QTest::newRow("date only") << QVariant(QStringLiteral("2024-03-05"))
                                   << QStringLiteral("05.03.2024 0:00:00");
        // The zero date is shown like any other; only NULL and values that cannot be read leave
        // the cell blank.
        QTest::newRow("zero date") << QVariant(QStringLiteral("1899-12-30 00:00:00.000"))
                                   << QStringLiteral("30.12.1899 0:00:00");
        // 2024 is a leap year, so 29 February would be accepted but the 30th is not. It must not
        // roll over to 1 March, just as 24:00 in the next row must not become midnight of the
        // following day.
        QTest::newRow("no such day") << QVariant(QStringLiteral("2024-02-30 10:00:00.000")) << QString();
        QTest::newRow("no such hour") << QVariant(QStringLiteral("2024-03-05 24:00:00.000")) << QString();
        QTest::newRow("letters for digits")
            << QVariant(QStringLiteral("2O24-03-05 07:04:09.000")) << QString();
        // "-4" is as wide as a proper minute field, so a reader that cuts the text by position and
        // converts each piece as a signed number would let it through. Each field has to consist
        // of digits.
        QTest::newRow("signed field") << QVariant(QStringLiteral("2024-03-05 07:-4:09.000")) << QString();
        QTest::newRow("NULL") << QVariant() << QString();
        // A bare number is not taken as a count of days, so a cell of another type shows nothing.
        QTest::newRow("a number") << QVariant(45000) << QString();
    }

    // The sets of IDs differ in how they fill their range: none, one, dense, sparse, negative and
    // at both ends of qint64. Splitting the range into runs must not lose or repeat a row in any
    // of them, nor overflow when the span is wider than a signed 64-bit number can hold.
    void readInRunsGivesTheListOfOneRead_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QList<qint64> consecutive;
        for (qint64 id = 1; id <= 3000; ++id)
            consecutive << id;
        QTest::newRow("no bases") << QList<qint64>();
        QTest::newRow("one base") << QList<qint64> { 7 };
        QTest::newRow("3000 in a row") << consecutive;
        // The 1 is widened before the shift, because shifting a 32-bit int by 40 places is
        // undefined.
        QTest::newRow("far apart") << QList<qint64> { 1, 2, 257, 1000, 1000000, qint64(1) << 40 };
        QTest::newRow("below zero") << QList<qint64> { -7000, -5, -1, 0, 3, 4000 };
        QTest::newRow("the ends of the range") << QList<qint64> { std::numeric_limits<qint64>::min(), -1, 0,
            1, std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max() };
    }

    // Read in runs by two threads at once, the rows come in the order of one read of the table, equal
    // names included.
    void readInRunsGivesTheListOfOneRead()
    {
        QFETCH(QList<qint64>, ids);
        FormFixture f;
        f.open();
        // Opening the form once leaves a database with its tables; the window itself is not needed
        // and is dropped before the rows go in.
        f.form.reset();
        // The remainder of a negative number is negative in C++, so 17 is added and the remainder
        // taken again: for -5 that is -5, then 12, then 12. The numbers in the names therefore
        // stay within 0 to 16 for negative IDs as well.
        for (const qint64 id : ids) {
            // Few names, in both cases: most keys are shared by rows of many runs.
            const QString name = (id % 3 ? QStringLiteral("База ") : QStringLiteral("база "))
                + QString::number((id % 17 + 17) % 17);
            Database::run(
                QStringLiteral("INSERT INTO `bases` (`ID`, `Name`, `OneSPath`) VALUES (:i, :n, :p)"),
                { { QStringLiteral("i"), id }, { QStringLiteral("n"), name },
                    { QStringLiteral("p"), QStringLiteral("/bases/%1").arg(id) } });
        }
        // Turns each item into one line of name, ID and path. The ID tells rows with equal names
        // apart, so comparing two such lists also compares the order among equals.
        const auto listed = [](const ActionsPage::BaseRows& rows) {
            QStringList out;
            for (const std::unique_ptr<BaseListItem>& item : rows.items)
                out << QStringLiteral("%1 %2 %3")
                           .arg(item->name())
                           .arg(item->id())
                           .arg(item->data(ActionsPage::PathColumn, Qt::DisplayRole).toString());
            return out;
        };
        // One thread and a single take() give the reference result. rows() is asked for only after
        // take() has returned.
        BaseListRead whole;
        whole.take();
        const ActionsPage::BaseRows one = whole.rows();
        QVERIFY(!one.failure);
        QCOMPARE(qsizetype(one.items.size()), ids.size());

        BaseListRead shared(32);
        // Both threads call take() on the same object and share the reading between them. The
        // helper closes the connection it opened before it ends, as this must happen on its own
        // thread.
        std::thread other([&shared] {
            shared.take();
            Database::closeConnection();
        });
        shared.take();
        // The join comes before rows(), so the result is put together only when both threads have
        // delivered. It also has to be reached on each path: a std::thread destroyed while still
        // joinable ends the whole program, which is why no check stands between its start and this
        // line.
        other.join();
        const ActionsPage::BaseRows runs = shared.rows();
        QVERIFY(!runs.failure);
        QCOMPARE(listed(runs), listed(one));
    }

    // With thousands of bases the list is read while the file is compacted, partly by the helper
    // thread; it shows what a fill afterwards shows.
    void startUpListIsTheListOfAFill()
    {
        FormFixture f;
        f.open();
        f.form.reset();
        // One transaction around the 3000 inserts; otherwise SQLite would commit each row by
        // itself, which is far slower.
        Database::connection().transaction();
        for (int i = 0; i < 3000; ++i)
            Database::run(QStringLiteral("INSERT INTO `bases` (`Name`) VALUES (:n)"),
                { { QStringLiteral("n"), QStringLiteral("База %1").arg(i % 101) } });
        Database::connection().commit();
        // The connection is closed before the second open(), so the start-up reads and compacts a
        // file that this thread no longer holds open.
        Database::closeConnection();
        // Reads the base IDs from the user data of column 0. With 101 names over 3000 rows about
        // 30 rows share each name, so names alone would not show a different order among equals.
        const auto ids = [](const QTreeWidget* list) {
            QList<int> out;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                out << list->topLevelItem(row)->data(0, Qt::UserRole).toInt();
            return out;
        };
        TMainForm& form = f.open();
        QVERIFY(form.databaseReady());
        QVERIFY2(f.answers.texts().isEmpty(), qPrintable(f.answers.texts().join(QLatin1Char('\n'))));
        // The start-up list is copied out before FillBaseList replaces the items, and is then
        // compared with the result of that fill by ID and by name.
        const QList<int> shown = ids(form.Actions->RBDLV);
        const QStringList names = FormFixture::names(form.Actions->RBDLV);
        QCOMPARE(shown.size(), 3000);
        QCOMPARE(FormFixture::selectedName(form.Actions->RBDLV), names.first());
        form.FillBaseList();
        QCOMPARE(ids(form.Actions->RBDLV), shown);
        QCOMPARE(FormFixture::names(form.Actions->RBDLV), names);
    }

    // The list keeps the usual stored form as a date and a time and everything else as read; each
    // shows as the stored text says, whichever way it was kept.
    void storedDatesAreShownAsStored()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        FormFixture f;
        // The first open() provides the table. The second one reads the list while the window is
        // built, so the row added in between appears without a FillBaseList call.
        f.open();
        // Both date columns get the same value, so one data row checks the loading and the
        // unloading column at once.
        f.addBase(QStringLiteral("Альфа"),
            { { QStringLiteral("LastDoRead"), stored }, { QStringLiteral("LastDoWrite"), stored } });
        TMainForm& form = f.open();
        QTreeWidget* list = form.Actions->RBDLV;
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(ActionsPage::LastLoadColumn), shown);
        QCOMPARE(list->topLevelItem(0)->text(ActionsPage::LastUnloadColumn), shown);
    }

    void deleteAsks_data()
    {
        QTest::addColumn<int>("answer"); // 1 yes, 0 no, -1 the box closed without an answer
        QTest::addColumn<bool>("deleted");
        QTest::newRow("yes") << 1 << true;
        QTest::newRow("no") << 0 << false;
        QTest::newRow("closed") << -1 << false;
    }

    void deleteAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        FormFixture f;
        TMainForm& form = f.open();
        // The base that is not selected stands guard against a DELETE that reaches too far: its
        // row must still be there whatever the answer was.
        const qint32 kept = f.addBase(QStringLiteral("Альфа"));
        const qint32 id = f.addBase(QStringLiteral("Бета"));
        const QString sid = QString::number(id);
        // From here on each table that refers to a base gets one row for it, so that the counts
        // below show whether the deletion took the dependent rows along or, when refused, left all
        // of them.
        Database::run(QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`) VALUES (") + sid
            + QStringLiteral(", 1)"));
        // This is the first group action in a new database, so the item inserted next can refer to
        // it as number 1.
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('g')"));
        Database::run(QStringLiteral("INSERT INTO `gd_items` (`gd_id`, `base_id`) VALUES (1, ") + sid
            + QStringLiteral(")"));
        Database::run(QStringLiteral("INSERT INTO `file_shot` (`Base_id`, `File`) VALUES (") + sid
            + QStringLiteral(", 'a')"));
        Database::run(QStringLiteral("INSERT INTO `file_shot2` (`Base_id`, `File`) VALUES (") + sid
            + QStringLiteral(", 'a')"));
        form.FillBaseList();
        select(form.Actions->RBDLV, QStringLiteral("Бета"));
        // With -1 no reply is queued and the question ends unanswered, which has to count as a
        // refusal.
        if (answer >= 0)
            f.answers.setNextAnswer(answer == 1);

        form.Actions->SpeedButton3->click();
        QCOMPARE(f.answers.texts(),
            QStringList {
                QStringLiteral("Сейчас будет удалена БД \"Бета\" из списка синхронизации. Продолжить?") });
        QCOMPARE(f.answers.shown().first().kind, MessageFunnel::Kind::Question);
        const int expected = deleted ? 0 : 1;
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM `bases` WHERE `ID`=") + sid).toInt(), expected);
        // The tables spell the column Base_id or base_id; SQLite compares column names without
        // regard to case, so one query text serves all four.
        for (const char* table : { "sync_times", "gd_items", "file_shot", "file_shot2" })
            QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM `%1` WHERE `base_id`=%2")
                                 .arg(QLatin1String(table), sid))
                         .toInt(),
                expected);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM `bases` WHERE `ID`=") + QString::number(kept))
                     .toInt(),
            1);
        QCOMPARE(f.names(form.Actions->RBDLV).size(), deleted ? 1 : 2);
        // After the deletion the selection falls to the first remaining row; after a refusal it
        // stays on the base that was to be deleted.
        QCOMPARE(
            f.selectedName(form.Actions->RBDLV), deleted ? QStringLiteral("Альфа") : QStringLiteral("Бета"));
    }

    void copyTakesEverythingAndTheSchedule()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // The 6 ms are there on purpose: the copy has to keep the stored text in full, though the
        // list would not show them.
        const QDateTime read(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
        const qint32 source = f.addBase(QStringLiteral("Бета"),
            { { QStringLiteral("OneSPath"), QStringLiteral("/bases/beta") },
                { QStringLiteral("OneSPsw"), QStringLiteral("protected-form") },
                { QStringLiteral("BaseCode"), QStringLiteral("01, 02") }, { QStringLiteral("RecOld"), 7 },
                { QStringLiteral("RecTLS"), 2 }, { QStringLiteral("SendStartTLS"), 1 },
                { QStringLiteral("LastDoRead"), DbValue::dateTime(read) },
                { QStringLiteral("LastDoWrite"), QVariant() },
                { QStringLiteral("SendHeader"), QVariant() } });
        // "Ящик" sorts after "Новая на основе: Бета", so the copy must land between two existing
        // rows and not simply at the end.
        f.addBase(QStringLiteral("Ящик"));
        const QString src = QString::number(source);
        Database::run(
            QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Time`, `Type`, `try_count`, "
                           "`try_used`, `Interval`, `TimeBorder`, `TimeBorderFrom`, `TimeBorderTo`) VALUES (")
            + src
            + QStringLiteral(
                ", 8, '1899-12-30 10:30:00.000', 2, 3, 1, 15, 'y', '1899-12-30 08:00:00.000', NULL)"));
        // The second schedule row sets neither a time nor a try count and has a NULL text, so
        // between them the two rows cover filled, NULL and unset columns.
        Database::run(
            QStringLiteral("INSERT INTO `sync_times` (`Base_id`, `Day`, `Type`, `TimeBorder`) VALUES (") + src
            + QStringLiteral(", 2, 0, NULL)"));
        // The source row is read before the click, so the comparison below is with the state from
        // which the copy was made.
        const QVariantMap sourceRow = row(QStringLiteral("SELECT * FROM `bases` WHERE `ID`=") + src);
        form.FillBaseList();
        select(form.Actions->RBDLV, QStringLiteral("Бета"));

        form.Actions->CopyDBBtn->click();
        QVERIFY(f.answers.texts().isEmpty());
        QCOMPARE(f.names(form.Actions->RBDLV),
            (QStringList {
                QStringLiteral("Бета"), QStringLiteral("Новая на основе: Бета"), QStringLiteral("Ящик") }));
        QCOMPARE(f.selectedName(form.Actions->RBDLV), QStringLiteral("Бета"));

        // The copy was the last row inserted and has the highest ID, which is how the test finds
        // it without being told.
        const qint32 copy = f.value(QStringLiteral("SELECT MAX(`ID`) FROM `bases`")).toInt();
        const QVariantMap copyRow
            = row(QStringLiteral("SELECT * FROM `bases` WHERE `ID`=") + QString::number(copy));
        // A query that found no copy would return an empty map; the sizes are compared first so
        // that this shows up here and not as a series of odd column differences.
        QCOMPARE(copyRow.size(), sourceRow.size());
        const QString zero = DbValue::dateTime(DbValue::zeroDateTime());
        // Only the ID and the name may differ. A NULL may stay NULL or become the zero date or 0,
        // depending on the column, and a filled value has to arrive unchanged. The checks after
        // the loop then fix the result for single columns where this rule is too loose.
        for (auto it = sourceRow.cbegin(); it != sourceRow.cend(); ++it) {
            const QString& column = it.key();
            const QVariant copied = copyRow.value(column);
            if (column == QLatin1String("ID"))
                QCOMPARE(copied.toInt(), copy);
            else if (column == QLatin1String("Name"))
                QCOMPARE(copied.toString(), QStringLiteral("Новая на основе: Бета"));
            else if (it.value().isNull())
                QVERIFY2(
                    copied.isNull() || copied.toString() == zero || copied.toString() == QLatin1String("0"),
                    qPrintable(column + QStringLiteral(" = ") + copied.toString()));
            else
                QVERIFY2(copied == it.value(), qPrintable(column));
        }
        QCOMPARE(copyRow.value(QStringLiteral("LastDoWrite")).toString(), zero);
        // A NULL text stays NULL: a "0" would become a password or a subject nobody typed.
        QVERIFY(copyRow.value(QStringLiteral("SendHeader")).isNull());
        // The password is carried over exactly as stored. Protecting it again on the way would
        // leave the copy with a value that no longer matches the source.
        QCOMPARE(copyRow.value(QStringLiteral("OneSPsw")).toString(), QStringLiteral("protected-form"));
        QCOMPARE(copyRow.value(QStringLiteral("LastDoRead")).toString(), DbValue::dateTime(read));

        const QString copied = QString::number(copy);
        QCOMPARE(
            f.value(QStringLiteral("SELECT COUNT(*) FROM `sync_times` WHERE `Base_id`=") + copied).toInt(),
            2);
        QCOMPARE(
            f.value(QStringLiteral("SELECT COUNT(*) FROM `sync_times` WHERE `Base_id`=") + src).toInt(), 2);
        // The copied schedule rows are told apart by their day, 8 and 2, as these values are
        // unique within the base.
        const QVariantMap first = row(QStringLiteral("SELECT * FROM `sync_times` WHERE `Base_id`=") + copied
            + QStringLiteral(" AND `Day`=8"));
        QCOMPARE(first.value(QStringLiteral("Time")).toString(), QStringLiteral("1899-12-30 10:30:00.000"));
        QCOMPARE(first.value(QStringLiteral("try_count")).toInt(), 3);
        QCOMPARE(first.value(QStringLiteral("try_used")).toInt(), 1);
        QCOMPARE(first.value(QStringLiteral("Interval")).toInt(), 15);
        QCOMPARE(first.value(QStringLiteral("TimeBorder")).toString(), QStringLiteral("y"));
        QCOMPARE(first.value(QStringLiteral("TimeBorderFrom")).toString(),
            QStringLiteral("1899-12-30 08:00:00.000"));
        // A NULL time border turns into the zero date in the copy, while a NULL text such as
        // TimeBorder in the second row stays NULL.
        QCOMPARE(first.value(QStringLiteral("TimeBorderTo")).toString(), zero);
        const QVariantMap second = row(QStringLiteral("SELECT * FROM `sync_times` WHERE `Base_id`=") + copied
            + QStringLiteral(" AND `Day`=2"));
        QCOMPARE(second.value(QStringLiteral("Time")).toString(), zero);
        QVERIFY(second.value(QStringLiteral("TimeBorder")).isNull());
        QCOMPARE(second.value(QStringLiteral("try_count")).toInt(), 0);
    }

    void listsAreInNameOrder()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // The names go in out of order and in mixed case. By code point they would come out as Ё,
        // А, В, б, since Ё stands before А and small letters follow capitals; the lists have to
        // give the order of the alphabet with case ignored.
        for (const QString& name :
            { QStringLiteral("б"), QStringLiteral("Ё"), QStringLiteral("А"), QStringLiteral("В") }) {
            f.addBase(name);
            Database::run(
                QStringLiteral("INSERT INTO `gd` (`Name`) VALUES (:n)"), { { QStringLiteral("n"), name } });
        }
        form.FillBaseList();
        form.RefreshGDLV();
        const QStringList expected { QStringLiteral("А"), QStringLiteral("б"), QStringLiteral("В"),
            QStringLiteral("Ё") };
        QCOMPARE(f.names(form.Actions->RBDLV), expected);
        QCOMPARE(f.names(form.GroupActions->GDLV), expected);
    }

    void newBaseWithoutPasswordsCopiesWithoutPasswords()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // The handler is set before the click on the button, because the click opens the modal
        // dialog and returns only when this handler has closed it.
        ModalWindows::onNext(
            [&f](QWidget* modal) {
                modal->findChild<QLineEdit*>(QStringLiteral("NameEdit"))->setText(QStringLiteral("Склад"));
                // Nothing of it can work yet: "Сохранить настройки как есть?" - "Да".
                f.answers.setNextAnswer(true);
                for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                    if (button->text() == QLatin1String("Ok"))
                        button->click();
                }
            },
            &form);
        form.Actions->SpeedButton1->click();
        const qint32 id = f.value(QStringLiteral("SELECT MAX(`ID`) FROM `bases`")).toInt();
        select(form.Actions->RBDLV, QStringLiteral("Склад"));
        form.Actions->CopyDBBtn->click();
        // The single question is the one from saving the dialog, so making the copy afterwards
        // asked nothing.
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY(f.answers.texts().first().endsWith(QStringLiteral("Сохранить настройки как есть?")));
        const qint32 copy = f.value(QStringLiteral("SELECT MAX(`ID`) FROM `bases`")).toInt();
        QVERIFY(copy > id);

        const QStringList columns { QStringLiteral("OneSLogin"), QStringLiteral("OneSPsw"),
            QStringLiteral("RecPsw"), QStringLiteral("SendPsw"), QStringLiteral("RecFTPPsw"),
            QStringLiteral("SendFTPPsw"), QStringLiteral("RecFTPProxyPsw"), QStringLiteral("ConnPsw"),
            QStringLiteral("ConnLogin"), QStringLiteral("AutoConnName") };
        for (const qint32 base : { id, copy }) {
            const QVariantMap stored
                = row(QStringLiteral("SELECT * FROM `bases` WHERE `ID`=") + QString::number(base));
            // Each column has to hold an empty text and not NULL, in the new base as well as in
            // its copy. Checking the text alone would not do, as a NULL value also converts to an
            // empty string.
            for (const QString& column : columns) {
                const QVariant value = stored.value(column);
                QVERIFY2(!value.isNull() && value.toString().isEmpty(),
                    qPrintable(
                        QStringLiteral("%1 of base %2: %3").arg(column).arg(base).arg(value.toString())));
            }
        }
        const std::optional<BaseRecord> copied = BaseRecord::read(copy);
        // The optional is checked before it is used below. The comparisons there treat a null and
        // an empty QString as equal; the difference between the two was checked on the stored
        // values above.
        QVERIFY(copied);
        QCOMPARE(copied->oneSPsw, QString());
        QCOMPARE(copied->recPsw, QString());
        QCOMPARE(copied->autoConnName, QString());
    }

    void databaseErrorsAreShownAndTheWindowGoesOn()
    {
        FormFixture f;
        TMainForm& form = f.open();
        f.addBase(QStringLiteral("Альфа"));
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Renaming the table makes the next read fail while the connection itself stays good,
        // which stands in for a database error in the middle of work.
        Database::run(QStringLiteral("ALTER TABLE `bases` RENAME TO `bases_gone`"));
        form.PageControl->setCurrentIndex(2);
        form.PageControl->setCurrentIndex(0);
        // The failed refill comes from a page change and not from a direct call, so the error has
        // to end in a message box; an exception must not escape into the event loop.
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY2(f.answers.texts().first().contains(QStringLiteral("no such table")),
            qPrintable(f.answers.texts().first()));
        QCOMPARE(f.answers.shown().first().kind, MessageFunnel::Kind::Error);
        // The row shown earlier is gone: after a failed read the list is empty rather than out of
        // date. The buttons that need no selection still reach the host.
        QCOMPARE(form.Actions->RBDLV->topLevelItemCount(), 0);
        form.Actions->RecAllBtn->click();
        QCOMPARE(f.host->calls, QStringList { QStringLiteral("all 0") });
    }

    void garbageDatabaseLeavesTheListsEmpty()
    {
        FormFixture f;
        {
            // The block ends the life of the file object, so its bytes are on disk before the form
            // opens it. SQLite expects a fixed header at the start of a file and refuses this one.
            QFile file(f.folder.file(QStringLiteral("bases.mdb")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(2048, '\x5a'));
        }
        TMainForm& form = f.open();
        QVERIFY(!form.databaseReady());
        QVERIFY(!f.answers.texts().isEmpty());
        QVERIFY2(f.answers.texts().join(QLatin1Char('\n')).contains(QStringLiteral("bases.mdb")),
            qPrintable(f.answers.texts().join(QLatin1Char('\n'))));
        // The number of messages is taken after the start and before the window is shown, so
        // whatever the page changes add would make the later comparison fail.
        const qsizetype shown = f.answers.texts().size();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentIndex(1);
        form.PageControl->setCurrentIndex(0);
        // The same complaint is not repeated each time the page comes into view.
        QCOMPARE(f.answers.texts().size(), shown);
        QCOMPARE(form.Actions->RBDLV->topLevelItemCount(), 0);
    }

    // A page of the table that cannot be read ends the fill with the engine's error; the bases read
    // before it are listed, in name order.
    void rowsReadBeforeADamagedPageStayListed()
    {
        FormFixture f;
        TMainForm& form = f.open();
        Database::connection().transaction();
        // The names run against the order of insertion: the first base is "База 399", the last
        // "База 000". Three padded digits make text order equal number order, and the 60 letters
        // make the rows long enough to spread the table over several pages.
        for (int i = 0; i < 400; ++i)
            f.addBase(QStringLiteral("База %1 ").arg(399 - i, 3, 10, QLatin1Char('0')) + QString(60, u'ж'));
        QVERIFY(Database::connection().commit());
        // dbstat is SQLite's own table of pages; the leaf pages are the ones that hold the rows.
        // Damaging one of them leaves the upper pages of the table readable.
        QSqlQuery leaves = Database::run(QStringLiteral("SELECT `pageno` FROM `dbstat` WHERE `name` = "
                                                        "'bases' AND `pagetype` = 'leaf' ORDER BY `pageno`"));
        QList<int> pages;
        while (leaves.next())
            pages.append(leaves.value(0).toInt());
        // finish() lets go of the open read, so that it does not stand in the way when the
        // connection is closed.
        leaves.finish();
        QVERIFY(pages.size() > 4);
        const int pageSize = FormFixture::value(QStringLiteral("PRAGMA page_size")).toInt();
        // The last connection's close folds the log into the file.
        Database::closeConnection();
        {
            QFile file(Database::path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Page numbers start at 1, so page 3 with a page size of 4096 begins at byte 8192. The
            // middle leaf is taken so that readable rows come before it.
            QVERIFY(file.seek(qint64(pages.at(pages.size() / 2) - 1) * pageSize));
            QVERIFY(file.write(QByteArray(pageSize, '\xa5')) == pageSize);
        }

        // A direct call passes the failure on to its caller, yet the rows read up to then have to
        // be in the list already.
        QVERIFY_THROWS_EXCEPTION(Failure, form.FillBaseList());
        const QStringList listed = FormFixture::names(form.Actions->RBDLV);
        // Some rows and not all of them: an empty list would mean that the partial result was
        // thrown away, 400 that the damage was never met.
        QVERIFY2(listed.size() > 10 && listed.size() < 400, qPrintable(QString::number(listed.size())));
        QStringList sorted = listed;
        // A plain sort by code point is enough for comparison, as the names differ only in their
        // digits.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(listed, sorted);
        // "База 399" was inserted first and is therefore read before the damaged page, but it
        // sorts last. Finding it at the end shows that the partial result was put in name order
        // and not left in the order of reading.
        QCOMPARE(listed.last(), QStringLiteral("База 399 ") + QString(60, u'ж'));
        QCOMPARE(FormFixture::selectedName(form.Actions->RBDLV), listed.first());
    }

    // The file is checked and compacted while the window is built: a refused compaction is said as
    // before, and the list is still read from the file.
    void compactionRefusedByAnotherWriterIsSaid()
    {
        FormFixture f;
        f.open();
        f.addBase(QStringLiteral("Бета"));
        f.addBase(QStringLiteral("Альфа"));
        f.form.reset();
        Database::closeConnection();
        {
            // The block makes sure that the connection object and its query are destroyed before
            // removeDatabase is called at the end; Qt warns and leaves queries unusable when a
            // connection is removed while still in use.
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(Database::path());
            QVERIFY(other.open());
            QSqlQuery writing(other);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // change. Compaction needs that lock and is refused, while reading remains possible,
            // so the list can still be filled.
            QVERIFY(writing.exec(QStringLiteral("BEGIN IMMEDIATE")));

            TMainForm& form = f.open();
            QVERIFY(form.databaseReady());
            QCOMPARE(f.answers.texts().size(), 1);
            QCOMPARE(f.answers.texts().first(),
                QStringLiteral(
                    "Сжатие файла настроек %1 не выполнено: файл базы данных открыт другим процессом")
                    .arg(QDir::toNativeSeparators(Database::path())));
            QCOMPARE(FormFixture::names(form.Actions->RBDLV),
                (QStringList { QStringLiteral("Альфа"), QStringLiteral("Бета") }));
            // The lock is given back before the form is destroyed, so closing the window does not
            // meet it again.
            QVERIFY(writing.exec(QStringLiteral("ROLLBACK")));
            f.form.reset();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void statusShowsTheFirstOfEachList()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 a = f.addBase(QStringLiteral("Альфа"));
        const qint32 b = f.addBase(QStringLiteral("Бета"));
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('Первое'), ('Второе')"));
        form.FillBaseList();
        form.RefreshGDLV();
        RunningLists& lists = form.host().lists();
        QTreeWidget* list = form.Actions->RBDLV;

        // "Бета" is added before "Альфа", against the order of the rows, because the panel has to
        // name the entry that was registered first and not the one highest in the list.
        QVERIFY(lists.tryAdd(RunList::Rec, b));
        QVERIFY(lists.tryAdd(RunList::Rec, a));
        // "Альфа" is now in two lists at once. Its row shows the combined run, so that list takes
        // precedence over the loading list in the state column.
        QVERIFY(lists.tryAdd(RunList::Auto, a));
        // Number 2 is "Второе", which sorts into row 0. Only the first entry of this list is
        // marked as being carried out; number 1, registered after it, keeps an empty state.
        QVERIFY(lists.tryAdd(RunList::GD, 2));
        QVERIFY(lists.tryAdd(RunList::GD, 1));
        lists.arcRunning = true;
        // The timer does it by itself.
        QTRY_COMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Загрузка"));
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Загр.->Выгр."));
        QCOMPARE(form.StatusPanels[0]->text(), QStringLiteral("Загр.: Бета"));
        QCOMPARE(form.StatusPanels[1]->text(), QStringLiteral("Выгр.:"));
        QCOMPARE(form.StatusPanels[2]->text(), QStringLiteral("Загр.->Выгр.: Альфа"));
        QCOMPARE(form.Archive->ArcStatusLabel->text(), QStringLiteral("Выполняется архивация..."));
        QCOMPARE(
            f.names(form.GroupActions->GDLV, 0), (QStringList { QStringLiteral("Выполняется"), QString() }));

        // A first entry that is not in the view leaves the panel as it was.
        lists.remove(RunList::Rec, b);
        lists.remove(RunList::Rec, a);
        // No base has the ID 999, so there is no row to take a name from.
        QVERIFY(lists.tryAdd(RunList::Rec, 999));
        lists.remove(RunList::Auto, a);
        lists.arcRunning = false;
        // Called directly so that the test need not wait for the 500 ms interval, and the panel is
        // known to have been through an update when it is found unchanged.
        form.StatusTimerTimer();
        QCOMPARE(f.names(list, 0), (QStringList { QString(), QString() }));
        QCOMPARE(form.StatusPanels[0]->text(), QStringLiteral("Загр.: Бета"));
        QCOMPARE(form.StatusPanels[2]->text(), QStringLiteral("Загр.->Выгр.:"));
        QCOMPARE(form.Archive->ArcStatusLabel->text(), QStringLiteral("|"));
        // With the list empty the panel goes back to its bare caption. An unknown entry keeps the
        // old text; no entry at all clears it.
        lists.remove(RunList::Rec, 999);
        form.StatusTimerTimer();
        QCOMPARE(form.StatusPanels[0]->text(), QStringLiteral("Загр.:"));
    }

    void actionsCallTheJobEntryPoints()
    {
        FormFixture f;
        TMainForm& form = f.open();
        f.addBase(QStringLiteral("Альфа"));
        const qint32 id = f.addBase(QStringLiteral("Бета"));
        form.FillBaseList();
        select(form.Actions->RBDLV, QStringLiteral("Бета"));
        // Six buttons and three tray commands are used in turn, and the host has to have noted
        // nine calls in the same order. The first three carry the ID of the selected base; the
        // others concern all bases and differ only in the number 0, 1 or 2.
        form.Actions->RecCurBtn->click();
        form.Actions->SendCurBtn->click();
        form.Actions->RecSendBtn->click();
        form.Actions->RecAllBtn->click();
        form.Actions->SendAllBtn->click();
        form.Actions->RecSendAllBtn->click();
        form.Tray->RecAllMI->trigger();
        form.Tray->SendAllMI->trigger();
        form.Tray->RecSendAllMI->trigger();
        const QString sid = QString::number(id);
        QCOMPARE(f.host->calls,
            (QStringList { QStringLiteral("load ") + sid + QStringLiteral(" -1"),
                QStringLiteral("unload ") + sid + QStringLiteral(" 0 -1"),
                QStringLiteral("loadunload ") + sid + QStringLiteral(" 0 -1"), QStringLiteral("all 0"),
                QStringLiteral("all 1"), QStringLiteral("all 2"), QStringLiteral("all 0"),
                QStringLiteral("all 1"), QStringLiteral("all 2") }));
        f.host->calls.clear();
        // Of the eight request numbers 0x401 to 0x406 lead to one call each, and 0x407 and 0x408
        // leave no call on the host. The 12 is passed on as the base by the first three and
        // ignored by the next three; that no such base exists does not stop the call.
        for (int number = 0x401; number <= 0x408; ++number)
            form.handleRequest(number, 12);
        QCOMPARE(f.host->calls,
            (QStringList { QStringLiteral("load 12 -1"), QStringLiteral("unload 12 0 -1"),
                QStringLiteral("loadunload 12 0 -1"), QStringLiteral("all 0"), QStringLiteral("all 1"),
                QStringLiteral("all 2") }));
    }

    void newAndEditOpenTheExchangeDialog()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // The dialog is modal: answer it from the event loop it runs.
        const auto answer = [&form, &f](const QString& name, bool ok) {
            // name and ok are copied into the handler because it runs later, inside the dialog's
            // event loop, when the parameters of this lambda are long gone. The fixture outlives
            // it and is taken by reference.
            ModalWindows::onNext(
                [name, ok, &f](QWidget* modal) {
                    QVERIFY(qobject_cast<TExchangeForm*>(modal));
                    auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("NameEdit"));
                    QVERIFY(edit);
                    edit->setText(name);
                    const QString button = ok ? QStringLiteral("Ok") : QStringLiteral("Отменить");
                    // "Ok": save the made-up settings as they stand; "Отменить": drop the change.
                    f.answers.setNextAnswer(ok);
                    for (QPushButton* candidate : modal->findChildren<QPushButton*>()) {
                        if (candidate->text() == button)
                            candidate->click();
                    }
                },
                &form);
        };
        answer(QStringLiteral("Склад"), true);
        form.Actions->SpeedButton1->click();
        QCOMPARE(f.names(form.Actions->RBDLV), QStringList { QStringLiteral("Склад") });

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        answer(QStringLiteral("Склад 2"), true);
        QTreeWidget* list = form.Actions->RBDLV;
        // Item views receive mouse events on their viewport, and visualItemRect gives its
        // rectangle in the same coordinates. The window was shown first so that the rows have been
        // laid out.
        const QPoint row = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(f.names(form.Actions->RBDLV), QStringList { QStringLiteral("Склад 2") });

        // A new name is typed in and then dropped, so both the list and the number of stored bases
        // have to stay as they were.
        answer(QStringLiteral("отменено"), false);
        form.Actions->SpeedButton2->click();
        QCOMPARE(f.names(form.Actions->RBDLV), QStringList { QStringLiteral("Склад 2") });
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM `bases`")).toInt(), 1);
    }

    void helpLinksOpenTheHelpWindow_data()
    {
        QTest::addColumn<bool>("inProgramFolder");
        QTest::newRow("Help in the program folder") << true;
        // MERIDEX_HOME names a folder without help: the pages beside the executable serve.
        QTest::newRow("Help beside the executable") << false;
    }

    void helpLinksOpenTheHelpWindow()
    {
        QFETCH(bool, inProgramFolder);
        FormFixture f;
        // The pages are copied before the form opens, so the program folder already has its help
        // when the window is built.
        if (inProgramFolder)
            f.folder.copyHelpPages();
        TMainForm& form = f.open();
        form.showHelpPage(QStringLiteral("arc.html"));
        THelpForm* help = form.windows().help();
        QVERIFY(help->isVisible());
        const QString expected = (inProgramFolder ? f.folder.path() : QCoreApplication::applicationDirPath())
            + QStringLiteral("/Help/arc.html");
        QCOMPARE(help->browser()->source().toLocalFile(), expected);
        QVERIFY(!help->browser()->toPlainText().trimmed().isEmpty());
    }

    // The help opens over the main window, not where the settings file last had it.
    void helpOpensOverTheWindow()
    {
        FormFixture f;
        f.folder.copyHelpPages();
        TMainForm& form = f.open();
        form.LoadSettings();
        // This puts the help window into the top left corner, where its centre would be near (200,
        // 150). The main window is moved to the opposite corner next, so the two places can be
        // told apart.
        form.windows().help()->applyPlacement({ 0, 0, 400, 300, false, false });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = form.screen()->availableGeometry();
        form.move(screen.right() - form.frameGeometry().width() - 10,
            screen.bottom() - form.frameGeometry().height() - 10);
        // Gives the window system time to carry out the move before the help takes its place from
        // the window's frame.
        QTest::qWait(20);
        QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("MainHelp")), Qt::LeftButton);
        THelpForm* help = form.windows().help();
        QTRY_VERIFY(help->isVisible());
        // Only the centre of the help has to lie over the main window, as the help may be larger
        // than the window it covers.
        QVERIFY(form.frameGeometry().contains(help->frameGeometry().center()));
        help->hide();
    }

    // After a run the page "Архивация" shows how it ended, as the history does.
    void archivePageShowsTheResultLine()
    {
        FormFixture f;
        TMainForm& form = f.open();
        ArchivePage& a = *form.Archive;
        QVERIFY(a.ArcResultLabel->isHidden());
        // No 1C: the job ends with its error.
        a.ArcDBBtn->click();
        QTRY_VERIFY(!a.ArcResultLabel->isHidden());
        QVERIFY2(a.ArcResultLabel->text().endsWith(QStringLiteral("[Архивация] - Ошибка! 1С не найдено!")),
            qPrintable(a.ArcResultLabel->text()));
        QVERIFY(a.ArcResultLabel->styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(a.ArcResultLabel->text(), form.history().lines().rows().at(1).text);
        // Whole on the page at the window's smallest size, the never-run automatic archiving too.
        QCOMPARE(a.LastArcLabel->text(), QStringLiteral("никогда"));
        form.show();
        form.PageControl->setCurrentWidget(&a);
        form.resize(form.minimumSize());
        LayoutFaults::settle(&form);
        LayoutFaults::settle(&form);
        QVERIFY2(LayoutFaults::of(&form).isEmpty(), qPrintable(LayoutFaults::of(&form).join(u'\n')));
        QVERIFY(
            form.grab().save(LayoutFaults::screenshotFolder() + QStringLiteral("/main-archive-result.png")));

        // With the stand-in as 1C the archive is written.
        OneCBase base(f.folder.file(QStringLiteral("Склад")), QStringLiteral("ЦБ"));
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        a.OneSPathCB->setEditText(base.folder());
        a.ArcPathEdit->setText(f.folder.file(QStringLiteral("архивы")));
        QDir().mkpath(a.ArcPathEdit->text());
        // The old error is cleared first; without this the wait below would be satisfied at once
        // by the result of the earlier run.
        a.ArcResultLabel->clear();
        a.ArcDBBtn->click();
        // This run really writes an archive, so it gets 30 seconds in place of the usual 5 of
        // QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(!a.ArcResultLabel->text().isEmpty(), 30000);
        QVERIFY2(a.ArcResultLabel->text().endsWith(QStringLiteral("[Архивация] - Архивация \"")
                     + base.folder() + QStringLiteral("\" выполнена.")),
            qPrintable(a.ArcResultLabel->text()));
        QVERIFY(!a.ArcResultLabel->styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(QDir(a.ArcPathEdit->text()).entryList({ QStringLiteral("*.zip") }).size(), 1);
    }

    void missingHelpPageSaysSo()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // No help was copied into the program folder. The text shown has to name both the page
        // asked for and that folder, so that a user can see where the page was looked for.
        form.showHelpPage(QStringLiteral("нет-такой.html"));
        const QString text = form.windows().help()->browser()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Страница справки не найдена")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("нет-такой.html")), qPrintable(text));
        QVERIFY2(text.contains(f.folder.path() + QStringLiteral("/Help")), qPrintable(text));
    }

    // With a tray the window lives on in it: minimising and the close box only hide it.
    void withATrayMinimiseAndCloseOnlyHide()
    {
        FormFixture f;
        TrayIcon::setTrayAvailable(true);
        // The setting is static and outlives this test. The guard resets it on an early return
        // from a failed check too; otherwise later tests would run as if there were a tray.
        const auto restore = qScopeGuard([] { TrayIcon::setTrayAvailable(std::nullopt); });
        TMainForm& form = f.open();
        form.addTrayIcon();
        QVERIFY(form.Tray->isShown());
        // finished is the signal that the program is to end, so its count separates a window that
        // was only hidden from one that was closed for good.
        QSignalSpy finished(&form, &TMainForm::finished);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.showMinimized();
        QTRY_VERIFY(!form.isVisible());
        // The minimised state has to be taken off as well, or showing the window again would bring
        // it back as an icon.
        QVERIFY(!form.isMinimized());
        // The menu is not really opened here, so its signal is sent by hand; the entries are
        // enabled or disabled at that moment, according to whether the window is visible.
        Q_EMIT form.Tray->TrayPopupMenu->aboutToShow();
        QVERIFY(form.Tray->N1->isEnabled());
        form.Tray->N1->trigger();
        QVERIFY(form.isVisible());
        Q_EMIT form.Tray->TrayPopupMenu->aboutToShow();
        QVERIFY(!form.Tray->N1->isEnabled());

        // close() returns false because the window refuses the close event and hides itself
        // instead. The settings file is not written then, as that belongs to the real end of the
        // program.
        QVERIFY(!form.close());
        QVERIFY(!form.isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(!QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));

        // A second start shows the hidden window.
        form.handleRequest(InstanceChannel::ShowWindowRequest, 0);
        QVERIFY(form.isVisible());
        form.CloseBtn->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form.isVisible());
        QVERIFY(QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
        QVERIFY(f.answers.texts().isEmpty());
    }

    // Without a tray nothing could bring a hidden window back: it stays in the task bar, and the
    // close box asks whether to end the program.
    void withoutATrayMinimiseKeepsTheWindowAndCloseAsks()
    {
        FormFixture f;
        TMainForm& form = f.open();
        form.addTrayIcon();
        QVERIFY(!form.Tray->isShown());
        QSignalSpy finished(&form, &TMainForm::finished);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.showMinimized();
        // A fixed wait, since the window is visible from the start: a retrying check would pass at
        // once and miss a window that hides itself a moment later.
        QTest::qWait(50);
        QVERIFY(form.isVisible());
        QVERIFY(form.isMinimized());
        // A second start brings it to the front.
        form.handleRequest(InstanceChannel::ShowWindowRequest, 0);
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());

        // The refusal is tried first and has to leave the window open and the program running;
        // only the second attempt, answered with yes, ends it and writes the settings.
        f.answers.setNextAnswer(false);
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(f.answers.texts(), QStringList { QStringLiteral("Закрыть программу?") });
        QCOMPARE(finished.count(), 0);

        f.answers.setNextAnswer(true);
        form.close();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form.isVisible());
        QVERIFY(QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
    }

    void closeAsksWhileJobsRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QString>("question");
        const QString exchange = QStringLiteral(
            "Выполняются задания обмена. Закрыть программу? 1С завершит начатый обмен сама.");
        // The close button and the tray command have to ask the same questions, so each kind of
        // job is tried with both.
        for (const char* how : { "button", "tray" }) {
            const QString h = QString::fromLatin1(how);
            QTest::addRow("%s, an exchange", how) << h << QStringList { QStringLiteral("load") } << exchange;
            QTest::addRow("%s, a group action", how)
                << h << QStringList { QStringLiteral("group") }
                << QStringLiteral("Выполняется групповое действие \"Ночной обмен\". Закрыть программу?");
            QTest::addRow("%s, an archiving", how)
                << h << QStringList { QStringLiteral("archive") }
                << QStringLiteral(
                       "Выполняется архивация ИБ. Закрыть программу? 1С завершит начатую архивацию сама.");
        }
        // With several kinds running there is one question that lists them all, not one for each,
        // and it ends with the sentence about the exchange.
        QTest::newRow("all three")
            << QStringLiteral("button")
            << QStringList { QStringLiteral("load"), QStringLiteral("group"), QStringLiteral("archive") }
            << QStringLiteral(
                   "Выполняются задания обмена, групповое действие \"Ночной обмен\" и архивация ИБ. "
                   "Закрыть программу? 1С завершит начатый обмен сама.");
    }

    // 1C is not ended with the program, but a user closing it in the middle of an exchange, a group
    // action or an archiving is asked, and told which of them runs.
    void closeAsksWhileJobsRun()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, running);
        QFETCH(QString, question);
        FormFixture f;
        TMainForm& form = f.open();
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('Ночной обмен')"));
        form.RefreshGDLV();
        const qint32 group = FormFixture::value(QStringLiteral("SELECT MAX(`id`) FROM `gd`")).toInt();
        QSignalSpy finished(&form, &TMainForm::finished);
        // Both ways of closing go through this one lambda, so the steps below are the same for
        // each data row.
        const auto close = [&] {
            if (how == QLatin1String("button"))
                form.CloseBtn->click();
            else
                form.Tray->CloseMI->trigger();
        };
        // The jobs are only entered in the lists and nothing is started: the question depends on
        // these entries, so the test needs no running 1C.
        if (running.contains(QStringLiteral("load")))
            f.host->lists().tryAdd(RunList::Rec, 7);
        if (running.contains(QStringLiteral("group")))
            QVERIFY(f.host->lists().tryAddGroupAction(group, nullptr));
        f.host->lists().arcRunning = running.contains(QStringLiteral("archive"));
        f.answers.setNextAnswer(false);
        close();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(f.answers.texts(), QStringList { question });
        f.answers.setNextAnswer(true);
        // The earlier refusal is not remembered: the question is asked a second time, and only
        // then does the program end.
        close();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.answers.texts().size(), 2);
        f.host->lists().removeGroupAction(group);
        f.host->lists().arcRunning = false;
    }

    // A SIGTERM (session end) and an idle program close without a question.
    void closeWithoutJobsOrBySignalDoesNotAsk()
    {
        FormFixture f;
        TMainForm& form = f.open();
        QSignalSpy finished(&form, &TMainForm::finished);
        form.CloseBtn->click();
        QCOMPARE(finished.count(), 1);
        TMainForm& again = f.open();
        QSignalSpy finishedAgain(&again, &TMainForm::finished);
        // An exchange is registered as running, and still closeProgram() ends without asking. It
        // is the way out for a caller who cannot answer, while the button and the tray command ask
        // first.
        f.host->lists().tryAdd(RunList::Send, 3);
        again.closeProgram();
        QCOMPARE(finishedAgain.count(), 1);
        QVERIFY(f.answers.texts().isEmpty());
    }

    void trayCloseEndsTheProgram()
    {
        FormFixture f;
        TMainForm& form = f.open();
        QSignalSpy finished(&form, &TMainForm::finished);
        form.Tray->CloseMI->trigger();
        QCOMPARE(finished.count(), 1);
        QVERIFY(QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
    }

    void serviceModeCannotBeClosedFromTheWindow()
    {
        FormFixture f;
        TMainForm& form = f.open(true);
        QSignalSpy finished(&form, &TMainForm::finished);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.CloseBtn->isEnabled());
        QVERIFY(!form.Tray->CloseMI->isEnabled());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        // A service starts without its window, but the window can be called up. Closing it then
        // only hides it, even without a tray icon.
        form.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.close());
        QVERIFY(!form.isVisible());
        // In service mode even closeProgram() has no effect; stopService() is the one call here
        // that ends the program and writes the settings.
        form.closeProgram();
        QCOMPARE(finished.count(), 0);

        form.stopService();
        QCOMPARE(finished.count(), 1);
        QVERIFY(QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
    }

    void failedSaveStillCloses()
    {
        FormFixture f;
        TMainForm& form = f.open();
        // A folder with the name of the settings file makes writing fail for every user, whereas a
        // file without write permission would still be writable for an administrator.
        QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("Meridex.ini")));
        QSignalSpy finished(&form, &TMainForm::finished);
        form.CloseBtn->click();
        // The end of the program must not depend on the save: finished comes once although the
        // settings could not be written, and the single message names the file.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY2(f.answers.texts().first().contains(f.folder.file(QStringLiteral("Meridex.ini"))),
            qPrintable(f.answers.texts().first()));
        QCOMPARE(f.answers.shown().first().kind, MessageFunnel::Kind::Error);

        // A service stops all the same, and says why on standard error rather than in a box.
        f.answers.clear();
        TMainForm& service = f.open(true);
        QSignalSpy stopped(&service, &TMainForm::finished);
        service.stopService();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(f.answers.texts().isEmpty());
    }

    void groupActionListKeepsItsSelection()
    {
        FormFixture f;
        TMainForm& form = f.open();
        QCOMPARE(form.GroupActions->GDGB->title(), QStringLiteral("Список групповых действий"));
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('Вечер'), ('Утро')"));
        form.RefreshGDLV();
        QTreeWidget* list = form.GroupActions->GDLV;
        QCOMPARE(f.names(list), (QStringList { QStringLiteral("Вечер"), QStringLiteral("Утро") }));
        QCOMPARE(form.GroupActions->GDGB->title(), QStringLiteral("Список групповых действий: Вечер"));
        select(list, QStringLiteral("Утро"));
        QCOMPARE(form.GroupActions->SelectedGDID, 2);
        // "Полдень" sorts between the other two and moves "Утро" from row 1 to row 2, so the
        // selection has to follow the action's ID and not its row.
        Database::run(QStringLiteral("INSERT INTO `gd` (`name`) VALUES ('Полдень')"));
        form.RefreshGDLV();
        QCOMPARE(f.names(list),
            (QStringList { QStringLiteral("Вечер"), QStringLiteral("Полдень"), QStringLiteral("Утро") }));
        QCOMPARE(f.selectedName(list), QStringLiteral("Утро"));
        QCOMPARE(list->topLevelItem(1)->background(0).color(), ListViewStyle::rowColor(1));
    }

    void jobHostRunsCallsOnTheMainThread()
    {
        FormFixture f;
        TMainForm& form = f.open();
        MainJobHost& host = form.host();
        // The flags start with the opposite of what is expected, so a call that never took place
        // fails the test. They are filled on the job thread and checked here after it has ended.
        bool first = false;
        bool duplicate = true;
        bool registered = false;
        bool taken = false;
        MainOptions seen;
        QThread* mainThread = QThread::currentThread();
        // The options are set only in the widgets. The job thread has to get these values through
        // host.options(), as it may not touch widgets itself.
        form.Settings->DetailMesCB->setChecked(true);
        form.Settings->PathTo1CEdit->setText(QStringLiteral("/opt/1c/1cv7s"));
        onJobThread([&] {
            QVERIFY(QThread::currentThread() != mainThread);
            first = host.tryRegister(RunList::Send, 5);
            // The second registration of the same base is refused, which is what keeps two jobs of
            // one kind off the same base.
            duplicate = host.tryRegister(RunList::Send, 5);
            registered = host.isRegistered(RunList::Send, 5);
            host.recordReceivedCode(5, QStringLiteral("ab"));
            // The code was stored as "ab" and is asked for as "AB": the comparison ignores case.
            taken = host.takeReceivedCode(5, QStringLiteral("AB"));
            host.addHistoryLine(QStringLiteral("Вход в процесс выгрузки <1>"), false, QString());
            host.addHistoryLine(QStringLiteral("Ошибка"), true, QStringLiteral("Mail"));
            host.setArcRunning(true);
            seen = host.options();
            host.unregister(RunList::Send, 5);
        });
        QVERIFY(first);
        QVERIFY(!duplicate);
        QVERIFY(registered);
        QVERIFY(taken);
        QVERIFY(host.lists().ids(RunList::Send).isEmpty());
        QVERIFY(host.lists().arcRunning);
        QVERIFY(seen.detailMes);
        QCOMPARE(seen.pathTo1C, QStringLiteral("/opt/1c/1cv7s"));
        const QString history = form.History->LogRE->toPlainText();
        // The "<1>" has to come through literally, so the history must not treat its lines as
        // markup. The source name given with the second line does not appear in the text.
        QCOMPARE(history, QStringLiteral("Вход в процесс выгрузки <1>\nОшибка"));
        form.History->ClearLogBtn->click();
        QVERIFY(form.History->LogRE->toPlainText().isEmpty());
    }
};

// Since the tests use widgets, this macro creates a QApplication. The include after it is needed
// because the Q_OBJECT class is defined in a source file, so its generated code has to be compiled
// into this same unit.
QTEST_MAIN(TestMainForm)
#include "TestMainForm.moc"
