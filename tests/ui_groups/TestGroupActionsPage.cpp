/*
 * Drives the group action page of the main window by clicking its buttons and then comparing the
 * list, the selection and the rows of `gd` and `gd_items`. A test builds its own FormFixture,
 * opens the window, puts rows in by SQL where it needs them and calls RefreshGDLV so that the list
 * shows them. Whatever a click will ask for has to be prepared first: answerEditor() arms a
 * handler for the editor window, and f.answers holds the reply to a question. The click then runs
 * through the dialog and returns, so the checks can follow directly. Only the state of a running
 * executor is waited for.
 */
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/support/ModalWindows.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/groups/GDForm.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/TMainForm.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compares column 1, the name; column 0 holds the state. The loop does not stop at a hit, so of
// two equal names the lower row ends up current, and an unknown name leaves the current row as it
// was.
void select(QTreeWidget* list, const QString& name)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(1) == name)
            list->setCurrentItem(list->topLevelItem(row));
    }
}

// Writes the row straight to the table, without the editor, so an open window shows it only after
// RefreshGDLV.
qint32 addGroup(const QString& name)
{
    Database::run(
        u"INSERT INTO `gd` (`name`, `Auto`, `Type`, `Time`, `Interval`, `Period1`, `Period2`, `Start`, "
        "`LastDo`) VALUES (:n, 1, 3, '1899-12-30 04:00:00.000', 15, 30, 5, "
        "'2024-03-01 04:00:00.000', '2024-03-01 04:20:00.000')"_s,
        { { u"n"_s, name } });
    // The highest id is the new row's, as ids grow and nothing else inserts between the two
    // statements.
    return FormFixture::value(u"SELECT MAX(`id`) FROM `gd`"_s).toInt();
}

// Every column but the key, as text; NULL as "NULL".
QStringList row(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    QStringList rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QStringList values;
        // Starts at 1 because the callers use SELECT *, which puts the key in column 0; a query
        // with another column order would lose a different value.
        for (int i = 1; i < record.count(); ++i)
            values.append(record.isNull(i) ? u"NULL"_s : record.value(i).toString());
        // One string per row, so that whole rows compare at once and section() can cut a field off
        // again. That works as long as no value contains '|'.
        rows.append(values.join(u'|'));
    }
    return rows;
}

// Works the editor the list opens: a new name, then "Ok" (or "Отменить").
void answerEditor(QWidget* window, const QString& name, bool ok)
{
    // Must be called before the click that opens the editor, since that click does not return
    // until the editor is closed. The lambda copies name and ok because it runs after this
    // function has returned, when a temporary passed as name no longer exists.
    ModalWindows::onNext(
        [name, ok](QWidget* modal) {
            // A failed check leaves the lambda only; the test that clicked goes on to its own
            // comparisons.
            QVERIFY(qobject_cast<TGDForm*>(modal));
            modal->findChild<QLineEdit*>(u"NameEdit"_s)->setText(name);
            modal->findChild<QPushButton*>(ok ? u"OkBtn"_s : u"CancelBtn"_s)->click();
        },
        window);
}

} // namespace

// The tests share no state: the fixture is a local of each one, so the order in which they run
// does not matter.
class TestGroupActionsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even a failed one, so a
    // handler whose window never came cannot answer a window of the next test.
    void cleanup() { ModalWindows::cancelPending(); }

    // The first group action is selected once it is the only one; a later one leaves the selection
    // where it was.
    void newKeepsTheSelection()
    {
        FormFixture f;
        TMainForm& form = f.open();
        GroupActionsPage* page = form.GroupActions;
        QVERIFY(f.names(page->GDLV).isEmpty());
        answerEditor(&form, u"Утро"_s, true);
        page->SpeedButton5->click();
        QCOMPARE(f.names(page->GDLV), QStringList { u"Утро"_s });
        QCOMPARE(f.selectedName(page->GDLV), u"Утро"_s);
        QCOMPARE(page->GDGB->title(), u"Список групповых действий: Утро"_s);
        // The query needs no WHERE, as exactly one group action exists at this point.
        QCOMPARE(page->SelectedGDID, FormFixture::value(u"SELECT `id` FROM `gd`"_s).toInt());

        answerEditor(&form, u"Вечер"_s, true);
        page->SpeedButton5->click();
        // "Вечер" sorts before "Утро", so the selected group action moves from row 0 to row 1: the
        // selection has to follow the name and not the row number. The extra parentheses keep the
        // comma inside the braces from splitting the macro's arguments.
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Вечер"_s, u"Утро"_s }));
        QCOMPARE(f.selectedName(page->GDLV), u"Утро"_s);

        answerEditor(&form, u"Отменено"_s, false);
        page->SpeedButton5->click();
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Вечер"_s, u"Утро"_s }));
        // "Отменить" after typing a name asked, and the default answer dropped it.
        QCOMPARE(f.answers.texts(), QStringList { u"Сохранить изменения?"_s });
    }

    void editByButtonAndByDoubleClick()
    {
        FormFixture f;
        TMainForm& form = f.open();
        addGroup(u"Альфа"_s);
        addGroup(u"Бета"_s);
        form.RefreshGDLV();
        GroupActionsPage* page = form.GroupActions;
        select(page->GDLV, u"Бета"_s);
        answerEditor(&form, u"Вега"_s, true);
        page->SpeedButton6->click();
        // "Вега" still sorts after "Альфа", and the edited row remains the selected one under its
        // new name.
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Альфа"_s, u"Вега"_s }));
        QCOMPARE(f.selectedName(page->GDLV), u"Вега"_s);

        // The mouse events below need real coordinates, so the window has to be exposed and the
        // page current before visualItemRect() is asked.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentWidget(page);
        answerEditor(&form, u"Аврора"_s, true);
        const QPoint first = page->GDLV->visualItemRect(page->GDLV->topLevelItem(0)).center();
        // "Вега" is still selected from the first half. The single click moves the selection to
        // row 0, so that the double click edits "Альфа".
        QTest::mouseClick(page->GDLV->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(page->GDLV->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Аврора"_s, u"Вега"_s }));

        // Cancelled: the list stays as it was.
        answerEditor(&form, u"Отменено"_s, false);
        page->SpeedButton6->click();
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Аврора"_s, u"Вега"_s }));
    }

    // With no row there is nothing to edit, delete, copy, start or stop.
    void commandsWithoutASelectionDoNothing()
    {
        FormFixture f;
        TMainForm& form = f.open();
        GroupActionsPage* page = form.GroupActions;
        // The element type is spelled out as the common base class, so that buttons of different
        // classes fit in one list.
        for (QAbstractButton* command : std::initializer_list<QAbstractButton*> { page->SpeedButton6,
                 page->SpeedButton7, page->SpeedButton8, page->StartGDBtn, page->StopGDBtn }) {
            command->click();
            QVERIFY(!ModalWindows::appears(&form));
        }
        // Three separate traces are ruled out: a question to the user, a start request to the
        // host, which would have been recorded as "gd <id>", and a new row in the table.
        QVERIFY(f.answers.texts().isEmpty());
        QVERIFY(f.host->calls.isEmpty());
        QCOMPARE(FormFixture::value(u"SELECT COUNT(*) FROM `gd`"_s).toInt(), 0);
    }

    void deleteAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Да: deleted with its items") << true;
        QTest::newRow("Нет: kept") << false;
    }

    void deleteAsks()
    {
        QFETCH(bool, yes);
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 base = f.addBase(u"Склад"_s);
        addGroup(u"Альфа"_s);
        const qint32 beta = addGroup(u"Бета"_s);
        // The only item belongs to "Бета", so the item count at the end shows whether deleting the
        // group action took its items along: 1 becomes 0 for yes and stays 1 for no.
        Database::run(
            u"INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`) VALUES (%1, %2, 0, 0)"_s
                .arg(beta)
                .arg(base));
        form.RefreshGDLV();
        GroupActionsPage* page = form.GroupActions;
        select(page->GDLV, u"Бета"_s);
        // Set before the click, because the question is asked and answered inside it.
        f.answers.setNextAnswer(yes);
        page->SpeedButton7->click();
        QCOMPARE(f.answers.texts(),
            QStringList { u"Сейчас будет удалено групповое действие \"Бета\" из списка. Продолжить?"_s });
        QCOMPARE(f.answers.shown().first().kind, MessageFunnel::Kind::Question);
        QCOMPARE(
            f.names(page->GDLV), yes ? QStringList { u"Альфа"_s } : (QStringList { u"Альфа"_s, u"Бета"_s }));
        // After the deletion the selection passes to the remaining row; after a refusal it stays
        // where it was.
        QCOMPARE(f.selectedName(page->GDLV), yes ? u"Альфа"_s : u"Бета"_s);
        QCOMPARE(FormFixture::value(u"SELECT COUNT(*) FROM `gd_items`"_s).toInt(), yes ? 0 : 1);
    }

    // The copy has every column and item of its source, NULLs included, and takes its place by name.
    void copyTakesEverything()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 a = f.addBase(u"Склад"_s);
        const qint32 b = f.addBase(u"Магазин"_s);
        // "Ярус" gets the lower id but the later name, so the list order checked below can come
        // only from sorting by name.
        addGroup(u"Ярус"_s);
        const qint32 source = addGroup(u"Обмен"_s);
        // Gives the source a NULL to carry over; a copy that turned it into an empty or zero value
        // would differ in the row comparison.
        Database::run(u"UPDATE `gd` SET `Time`=NULL WHERE `id`=%1"_s.arg(source));
        // The two items differ in base, both types, flag and time, so a copy that mixed up rows or
        // columns would show. The marker %1 occurs twice, and the single arg(source) fills both
        // places.
        Database::run(
            u"INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`, `LastDo`) "
            "VALUES (%1, %2, 0, 2, 1, '2024-03-02 10:00:00.000'), (%1, %3, 1, 1, 0, NULL)"_s.arg(source)
                .arg(a)
                .arg(b));
        form.RefreshGDLV();
        GroupActionsPage* page = form.GroupActions;
        select(page->GDLV, u"Обмен"_s);
        page->SpeedButton8->click();
        QCOMPARE(f.names(page->GDLV), (QStringList { u"Новая на основе: Обмен"_s, u"Обмен"_s, u"Ярус"_s }));
        QCOMPARE(f.selectedName(page->GDLV), u"Обмен"_s);
        // The copy was inserted last and so has the highest id.
        const qint32 copy = FormFixture::value(u"SELECT MAX(`id`) FROM `gd`"_s).toInt();
        QStringList expected = row(u"SELECT * FROM `gd` WHERE `id`=%1"_s.arg(source));
        // The name is the one column allowed to differ, so the source row with the name replaced
        // is exactly what the copy must be.
        expected.first().replace(u"Обмен"_s, u"Новая на основе: Обмен"_s);
        QCOMPARE(row(u"SELECT * FROM `gd` WHERE `id`=%1"_s.arg(copy)), expected);
        // Makes sure the compared row really held a NULL; otherwise the equality above would say
        // nothing about NULLs.
        QVERIFY(expected.first().contains(u"|NULL|"_s));
        // row() has already left out the item's own key. Cutting one more field removes `gd_id`,
        // which necessarily differs between source and copy, and leaves the values that must be
        // equal.
        const auto items = [](qint32 id) {
            QStringList rows = row(u"SELECT * FROM `gd_items` WHERE `gd_id`=%1 ORDER BY `id`"_s.arg(id));
            for (QString& text : rows)
                text = text.section(u'|', 1);
            return rows;
        };
        QCOMPARE(items(copy), items(source));
        // Two empty lists would also compare equal, so the number of items is checked separately.
        QCOMPARE(items(copy).size(), 2);
        QVERIFY(items(copy).last().endsWith(u"|NULL"_s));
        QVERIFY(f.answers.texts().isEmpty());
    }

    // "Выполнить" starts the real executor; "Остановить" asks, then ends it at its pause; the state
    // column follows both through the status timer.
    void startAndStop()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 base = f.addBase(u"Склад"_s);
        const qint32 id = addGroup(u"Долгое"_s);
        // Periods this long keep the executor in its pause for the whole test, so it ends only
        // when it is told to.
        Database::run(u"UPDATE `gd` SET `Period1`=99999999, `Period2`=99999999 WHERE `id`=%1"_s.arg(id));
        Database::run(
            u"INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`, `LastDo`) "
            "VALUES (%1, %2, 0, 0, 0, '1899-12-30 00:00:00.000')"_s.arg(id)
                .arg(base));
        // Remembered to show at the end that an interrupted run leaves `LastDo` unchanged.
        const QString lastDo = FormFixture::value(u"SELECT `LastDo` FROM `gd`"_s).toString();
        form.RefreshGDLV();
        GroupActionsPage* page = form.GroupActions;
        page->StartGDBtn->click();
        // The host records the call within the click, so no waiting is needed; the state text does
        // need it, as the status timer writes it later.
        QCOMPARE(f.host->calls, QStringList { u"gd %1"_s.arg(id) });
        QTRY_COMPARE(page->GDLV->topLevelItem(0)->text(0), u"Выполняется"_s);
        // The executor's load of a base without settings fails at once; then it waits for ever.
        QTRY_VERIFY(form.host().starter().runningJobs() == 1);

        f.answers.setNextAnswer(false);
        page->StopGDBtn->click();
        QCOMPARE(f.answers.texts(),
            QStringList { u"После нажатия кнопки \"Да\" групповое действие прервется. Прервать?"_s });
        // After "no" the group action is still registered as running.
        QCOMPARE(form.host().lists().ids(RunList::GD), QList<qint32> { id });

        f.answers.setNextAnswer(true);
        page->StopGDBtn->click();
        // The click itself takes the id and the thread off the lists. The thread ends a little
        // later, which is why the job count and the state column are polled.
        QVERIFY(form.host().lists().ids(RunList::GD).isEmpty());
        QVERIFY(form.host().lists().groupActionThreads().isEmpty());
        QTRY_VERIFY(form.host().starter().runningJobs() == 0);
        QTRY_COMPARE(page->GDLV->topLevelItem(0)->text(0), QString());
        QCOMPARE(FormFixture::value(u"SELECT `LastDo` FROM `gd`"_s).toString(), lastDo);

        // Stopping a group action that is not running changes nothing.
        f.answers.setNextAnswer(true);
        page->StopGDBtn->click();
        // The answers add up over the whole test: two questions while it ran and this third one,
        // which is asked although nothing is running.
        QCOMPARE(f.answers.texts().size(), 3);
        QVERIFY(form.host().lists().ids(RunList::GD).isEmpty());
    }

    // The stop request reaches every executor registered for the id, and only those.
    void stopReachesTheExecutorsOfItsGroupAction()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 first = addGroup(u"Первое"_s);
        const qint32 second = addGroup(u"Второе"_s);
        form.RefreshGDLV();
        // Running threads, as executors are: a thread that has not started takes no request.
        QThread firstExecutor;
        QThread secondExecutor;
        firstExecutor.start();
        secondExecutor.start();
        // Declared after the threads, so it runs before their destructors, also when a check fails
        // and returns early. Destroying a QThread that is still running aborts the program.
        const auto end = qScopeGuard([&] {
            for (QThread* thread : { &firstExecutor, &secondExecutor }) {
                thread->quit();
                thread->wait();
            }
        });
        RunningLists& lists = form.host().lists();
        QVERIFY(lists.tryAddGroupAction(second, &secondExecutor));
        QVERIFY(lists.tryAddGroupAction(first, &firstExecutor));
        // An id that already has an executor is refused a second one, so secondExecutor stays
        // registered for the second group action only.
        QVERIFY(!lists.tryAddGroupAction(first, &secondExecutor));
        // Calls the timer's handler directly, so the state column is up to date without waiting
        // for a tick.
        form.StatusTimerTimer();
        // Only the one registered first is marked.
        QCOMPARE(f.names(form.GroupActions->GDLV, 0), (QStringList { u"Выполняется"_s, QString() }));
        select(form.GroupActions->GDLV, u"Первое"_s);
        f.answers.setNextAnswer(true);
        form.GroupActions->StopGDBtn->click();
        QVERIFY(firstExecutor.isInterruptionRequested());
        QVERIFY(!secondExecutor.isInterruptionRequested());
        QCOMPARE(lists.ids(RunList::GD), QList<qint32> { second });
        QCOMPARE(lists.groupActionThreads().size(), 1);
        QCOMPARE(lists.groupActionThreads().first().id, second);
        // The fixture is destroyed after the threads, so this entry would otherwise point to a
        // dead thread while the window closes.
        lists.removeGroupAction(second);
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestGroupActionsPage)
#include "TestGroupActionsPage.moc"
