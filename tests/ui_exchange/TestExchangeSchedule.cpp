/*
 * Drives the schedule rows of the exchange dialog through their controls and checks what ends up
 * in the `sync_times` table. Stored entries go through loadBase() into TTimeSetupForm rows, the
 * test edits them by click and key, and "Ok" writes them back, where entries() reads them as text.
 * The bases are incomplete on purpose, so okAsTheyStand() has to come before each click on the
 * dialog's "Ok". Likewise a handler for a modal window is set before the click that opens it.
 * Changes to rows stay in the dialog until "Ok", and several tests compare the table before and
 * after to hold that rule.
 */
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/support/TestClock.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/TimeBorderForm.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

namespace {

// The bases here lack a base folder and servers: "Ok" asks "Сохранить настройки как есть?", and the
// test answers "Да".
void okAsTheyStand(ExchangeFixture& fx)
{
    // The answer serves one question, so a test that saves twice calls this twice.
    fx.answers.setNextAnswer(true);
}

// Gives one line per entry, with the fields joined by '|'. The tests pick fields by position: 0
// base, 1 day, 2 time, 3 type, 4 WriteIfRead, 5 interval, 6 try_count, 7 to 9 the time window, 10
// try_used. Reordering the columns breaks every section() call. The id is left out because saving
// gives the entries new ids while their content must stay equal.
QStringList entries()
{
    QSqlQuery query = Database::run(QStringLiteral(
        "SELECT `Base_id`, `Day`, `Time`, `Type`, `WriteIfRead`, `Interval`, `try_count`, `TimeBorder`, "
        "`TimeBorderFrom`, `TimeBorderTo`, `try_used` FROM `sync_times` ORDER BY `id`"));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        // The bound has to match the number of columns selected above. NULL is spelled out because
        // toString() would turn it into the same empty text as an empty string.
        for (int i = 0; i < 11; ++i)
            values.append(query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

// Kept apart from entries() so that a test can show that the ids changed while the content did
// not.
QList<int> entryIds()
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT `id` FROM `sync_times` ORDER BY `id`"));
    QList<int> ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// Builds expected values with the same conversion that stored times use, so the tests do not
// repeat the text format of the column.
QString timeOfDay(int h, int m, int s)
{
    return DbValue::timeOfDay(QTime(h, m, s));
}

} // namespace

// The numbers used throughout are list positions and action codes. Day 0 is «Пн», 3 is «Чт», 7 is
// «Каждый день» and 8, the last entry, repeats at an interval. Type 0 loads, 1 unloads and 2 loads
// and then unloads.
class TestExchangeSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newRowIsStoredWithItsDefaults()
    {
        ExchangeFixture fx;
        // A new row takes the current time as its start. The clock is frozen so that the second
        // cannot turn between adding the row and checking it. The 789 milliseconds are there to be
        // dropped: the expected value is 14:25:36.
        TestClock clock(QDateTime(QDate(2025, 5, 6), QTime(14, 25, 36, 789)));
        clock.setFrozen(true);
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        click(find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn")));
        QCOMPARE(form->rows().size(), 1);
        TTimeSetupForm* row = form->rows().first();
        // Rows must be children of the widget inside the scroll area and not of the area itself,
        // otherwise they would not scroll with its content.
        QCOMPARE(row->parentWidget(), find<QScrollArea>(form.get(), QStringLiteral("ScrollBox1"))->widget());
        // A base that has not been stored has no id to run a job for, so the button starts
        // disabled.
        QVERIFY(!find<QPushButton>(row, QStringLiteral("ExecBtn"))->isEnabled());
        QVERIFY(!find<QCheckBox>(row, QStringLiteral("WriteIfReadCB"))->isChecked());
        QVERIFY(find<QCheckBox>(row, QStringLiteral("WriteIfReadCB"))->isEnabled());
        QCOMPARE(find<QComboBox>(row, QStringLiteral("DayCB"))->maxVisibleItems(), 9);
        QCOMPARE(find<QComboBox>(row, QStringLiteral("DayCB"))->count(), 9);
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        // Read by position, the defaults are day 8, type 2, WriteIfRead off, an interval of 10, no
        // repeat tries, no time window but bounds covering the whole day, and try_used left NULL.
        // The base id is taken after saving, when the new base has received one. The first arg()
        // fills %1, and the second fills the three times in one pass.
        QCOMPARE(entries(),
            QStringList { QStringLiteral("%1|8|%2|2|0|10|0|n|%3|%4|NULL")
                              .arg(form->EditedBaseId())
                              .arg(timeOfDay(14, 25, 36), timeOfDay(0, 0, 0), timeOfDay(23, 59, 59)) });
    }

    void visibilityFollowsTheMode()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        TTimeSetupForm* row = form->addRow();
        QApplication::processEvents();
        auto* day = find<QComboBox>(row, QStringLiteral("DayCB"));
        const auto visible = [&](const char* name) {
            // isVisibleTo() tells whether the control would show if its row did. The answer
            // depends on the row's mode alone, not on scrolling or on the page in front.
            return find<QWidget>(row, QString::fromLatin1(name))->isVisibleTo(row);
        };
        // A new row stands on day 8, where the interval and the time window replace the time of
        // day.
        QVERIFY(visible("IntervalSB") && visible("TimeBorderBtn") && !visible("TimeDTP"));
        day->setFocus();
        // One step up from position 8 lands on 7, the first mode with a fixed time. Home then
        // jumps to 0, a weekday, and End returns to 8, so the controls are seen switching in both
        // directions.
        QTest::keyClick(day, Qt::Key_Up);
        QCOMPARE(day->currentText(), QStringLiteral("Каждый день"));
        QVERIFY(!visible("IntervalSB") && !visible("TimeBorderBtn") && visible("TimeDTP"));
        QTest::keyClick(day, Qt::Key_Home);
        QCOMPARE(day->currentText(), QStringLiteral("Пн"));
        QVERIFY(!visible("IntervalSB") && visible("TimeDTP"));
        QTest::keyClick(day, Qt::Key_End);
        QVERIFY(visible("IntervalSB") && visible("TimeBorderBtn") && !visible("TimeDTP"));
    }

    void actionsAndWriteIfRead()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        TTimeSetupForm* row = form->addRow();
        auto* writeIfRead = find<QCheckBox>(row, QStringLiteral("WriteIfReadCB"));
        // Checked while the action is still the default, because the box can be changed only when
        // loading is followed by unloading.
        click(writeIfRead);
        click(find<QRadioButton>(row, QStringLiteral("DSendCB")));
        QVERIFY(!writeIfRead->isEnabled());
        // The box is disabled but keeps its mark, so passing through another action does not lose
        // the user's choice.
        QVERIFY(writeIfRead->isChecked());
        click(find<QRadioButton>(row, QStringLiteral("DRecCB")));
        QVERIFY(!writeIfRead->isEnabled());
        QCOMPARE(row->values().type, 0);
        QVERIFY(row->values().writeIfRead);
        click(find<QRadioButton>(row, QStringLiteral("DAutoCB")));
        QVERIFY(writeIfRead->isEnabled());
        click(find<QRadioButton>(row, QStringLiteral("DSendCB")));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        const QStringList stored = entries();
        QCOMPARE(stored.size(), 1);
        // Fields 3 and 4 are the type and WriteIfRead. The result "1|1" shows that the flag is
        // stored as it stands, even for an unload where its box is disabled.
        QCOMPARE(stored.first().section(QLatin1Char('|'), 3, 4), QStringLiteral("1|1"));
    }

    void rowsRoundTripInOrder()
    {
        ExchangeFixture fx;
        const qint32 id = fx.insertBase(
            { { QStringLiteral("Name"), QStringLiteral("b") }, { QStringLiteral("AutoExchange"), 1 } });
        // Type 5 is outside 0 to 2 and has to be read as 2. The date part of the time is ignored,
        // leaving 07:08:09. The window is on because of the lower-case "y". The used tries, 3
        // here, are expected as NULL after the save.
        fx.insertEntry(id,
            { { QStringLiteral("Day"), 3 },
                { QStringLiteral("Time"), QStringLiteral("2020-01-02 07:08:09.000") },
                { QStringLiteral("Type"), 5 }, { QStringLiteral("WriteIfRead"), 1 },
                { QStringLiteral("Interval"), 25 }, { QStringLiteral("try_count"), 4 },
                { QStringLiteral("try_used"), 3 }, { QStringLiteral("TimeBorder"), QStringLiteral("y") },
                { QStringLiteral("TimeBorderFrom"), timeOfDay(8, 0, 0) },
                { QStringLiteral("TimeBorderTo"), timeOfDay(18, 30, 0) } });
        // Values the controls cannot hold: the day "x" becomes 0, an interval of 0 is raised to 1,
        // and a capital "Y" does not switch the time window on, so "n" is written back.
        fx.insertEntry(id,
            { { QStringLiteral("Day"), QStringLiteral("x") }, { QStringLiteral("Time"), timeOfDay(1, 2, 3) },
                { QStringLiteral("Type"), 0 }, { QStringLiteral("WriteIfRead"), 0 },
                { QStringLiteral("Interval"), 0 }, { QStringLiteral("try_count"), 0 },
                { QStringLiteral("TimeBorder"), QStringLiteral("Y") },
                { QStringLiteral("TimeBorderFrom"), timeOfDay(0, 0, 0) },
                { QStringLiteral("TimeBorderTo"), timeOfDay(23, 59, 59) } });
        // Day 12 is past the end of the list and becomes 0 as well. The interval of 10000 and the
        // 1999999 tries must come through uncut, and WriteIfRead, which is not given, is expected
        // as 0.
        fx.insertEntry(id,
            { { QStringLiteral("Day"), 12 }, { QStringLiteral("Time"), timeOfDay(23, 0, 0) },
                { QStringLiteral("Type"), 1 }, { QStringLiteral("Interval"), 10000 },
                { QStringLiteral("try_count"), 1999999 },
                { QStringLiteral("TimeBorder"), QStringLiteral("n") },
                { QStringLiteral("TimeBorderFrom"), timeOfDay(0, 0, 0) },
                { QStringLiteral("TimeBorderTo"), timeOfDay(23, 59, 59) } });
        // Read before the dialog saves, as the old ids cannot be recovered afterwards.
        const QList<int> oldIds = entryIds();
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QCOMPARE(form->rows().size(), 3);
        TTimeSetupForm* first = form->rows().at(0);
        QCOMPARE(find<QComboBox>(first, QStringLiteral("DayCB"))->currentText(), QStringLiteral("Чт"));
        QVERIFY(find<QRadioButton>(first, QStringLiteral("DAutoCB"))->isChecked());
        QCOMPARE(find<QTimeEdit>(first, QStringLiteral("TimeDTP"))->time(), QTime(7, 8, 9));
        QVERIFY(first->TimeBorder());
        QCOMPARE(find<QComboBox>(form->rows().at(1), QStringLiteral("DayCB"))->currentText(),
            QStringLiteral("Пн"));
        QVERIFY(!form->rows().at(1)->TimeBorder());
        QCOMPARE(find<QSpinBox>(form->rows().at(1), QStringLiteral("IntervalSB"))->value(), 1);
        QCOMPARE(find<QComboBox>(form->rows().at(2), QStringLiteral("DayCB"))->currentText(),
            QStringLiteral("Пн"));
        QVERIFY(find<QPushButton>(first, QStringLiteral("ExecBtn"))->isEnabled());

        showActive(form.get());
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        const QStringList afterFirst = entries();
        // The order of the entries has to survive as well: the rows are written from top to
        // bottom, and entries() sorts by id.
        QCOMPARE(afterFirst,
            QStringList({ QStringLiteral("%1|3|%2|2|1|25|4|y|%3|%4|NULL")
                              .arg(id)
                              .arg(timeOfDay(7, 8, 9), timeOfDay(8, 0, 0), timeOfDay(18, 30, 0)),
                QStringLiteral("%1|0|%2|0|0|1|0|n|%3|%4|NULL")
                    .arg(id)
                    .arg(timeOfDay(1, 2, 3), timeOfDay(0, 0, 0), timeOfDay(23, 59, 59)),
                QStringLiteral("%1|0|%2|1|0|10000|1999999|n|%3|%4|NULL")
                    .arg(id)
                    .arg(timeOfDay(23, 0, 0), timeOfDay(0, 0, 0), timeOfDay(23, 59, 59)) }));
        const QList<int> firstIds = entryIds();
        // Saving writes the rows as new entries and the old ones disappear, so an id remembered
        // from before a save no longer finds its entry.
        for (int old : oldIds)
            QVERIFY(!firstIds.contains(old));

        // A second save without changes: the same entries under new ids.
        auto again = fx.makeForm();
        QVERIFY(again->loadBase(id));
        showActive(again.get());
        okAsTheyStand(fx);
        click(find<QPushButton>(again.get(), QStringLiteral("OkBtn")));
        // The first save already brought the odd values into range, so a further one must leave
        // the content as it is. Any drift between loading and storing would show here.
        QCOMPARE(entries(), afterFirst);
        for (int old : firstIds)
            QVERIFY(!entryIds().contains(old));
    }

    void deleteAsksAndRemovesOnlyOnOk()
    {
        ExchangeFixture fx;
        // The base is in the schedule so that the buttons of its rows are enabled. The entries
        // differ in day, which tells later which of them is gone.
        const qint32 id = fx.insertBase({ { QStringLiteral("AutoExchange"), 1 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 1 }, { QStringLiteral("Type"), 0 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 2 }, { QStringLiteral("Type"), 1 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 3 }, { QStringLiteral("Type"), 2 } });
        const QStringList before = entries();
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        TTimeSetupForm* second = form->rows().at(1);

        fx.answers.setNextAnswer(false);
        click(find<QPushButton>(second, QStringLiteral("DelTimeBtn")));
        QCOMPARE(fx.answers.texts().last(),
            QStringLiteral("При нажатии кнопки \"Да\" будет удалена данная настройка."));
        QCOMPARE(fx.answers.shown().last().kind, MessageFunnel::Kind::Question);
        // Lets queued events run before counting, so that a removal put off until after the click
        // would be noticed.
        QApplication::processEvents();
        QCOMPARE(form->rows().size(), 3);

        fx.answers.setNextAnswer(true);
        // The clicked button belongs to the row being deleted, so the row has to outlive the
        // click. The pointer turns null when the row is really destroyed, and the next line waits
        // for that.
        QPointer<TTimeSetupForm> guard(second);
        click(find<QPushButton>(second, QStringLiteral("DelTimeBtn")));
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(form->rows().size(), 2);
        // The former third row has moved up to position 1, still with its own day 3.
        QCOMPARE(find<QComboBox>(form->rows().at(1), QStringLiteral("DayCB"))->currentIndex(), 3);
        // The deletion is confirmed but so far exists only in the dialog; the table keeps all
        // three entries until "Ok".
        QCOMPARE(entries(), before);

        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        const QStringList after = entries();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after.at(0).section(QLatin1Char('|'), 1, 1), QStringLiteral("1"));
        QCOMPARE(after.at(1).section(QLatin1Char('|'), 1, 1), QStringLiteral("3"));
    }

    // `action` is the object name of the radio button, and %1 in `call` is filled with the base
    // id. The flag appears only in the call that loads and then unloads: the plain unload passes 0
    // although the box is checked.
    void executeStartsTheRowsJob_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("writeIfRead");
        QTest::addColumn<QString>("call");
        QTest::newRow("load") << "DRecCB" << true << "load %1 -1";
        QTest::newRow("unload") << "DSendCB" << true << "unload %1 0 -1";
        QTest::newRow("load then unload, only if loaded") << "DAutoCB" << true << "loadunload %1 1 -1";
        QTest::newRow("load then unload") << "DAutoCB" << false << "loadunload %1 0 -1";
    }

    void executeStartsTheRowsJob()
    {
        QFETCH(QString, action);
        QFETCH(bool, writeIfRead);
        QFETCH(QString, call);
        ExchangeFixture fx;
        const qint32 id = fx.insertBase({ { QStringLiteral("AutoExchange"), 1 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        const QStringList before = entries();
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        TTimeSetupForm* row = form->rows().first();
        // The box has to be clicked before the action, since choosing a plain load or unload
        // disables it.
        if (writeIfRead)
            click(find<QCheckBox>(row, QStringLiteral("WriteIfReadCB")));
        click(find<QRadioButton>(row, action));
        click(find<QPushButton>(row, QStringLiteral("ExecBtn")));
        // The stored entry has type 2 throughout, so the load and unload cases show that the job
        // follows the controls as they stand and not the saved entry.
        QCOMPARE(fx.host.calls, QStringList { call.arg(id) });
        // An added row runs the same way; nothing is saved by running.
        TTimeSetupForm* added = form->addRow();
        QVERIFY(find<QPushButton>(added, QStringLiteral("ExecBtn"))->isEnabled());
        QCOMPARE(entries(), before);
    }

    void executeIsInertForANewBase()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        for (int i = 0; i < 3; ++i)
            click(find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn")));
        for (TTimeSetupForm* row : form->rows()) {
            auto* exec = find<QPushButton>(row, QStringLiteral("ExecBtn"));
            QVERIFY(!exec->isEnabled());
            // Enabled by force so that the click reaches the handler. The handler must refuse to
            // start a job for an unsaved base by itself and not rely on the disabled button.
            exec->setEnabled(true);
            click(exec);
        }
        QVERIFY(fx.host.calls.isEmpty());
    }

    void scheduleListFollowsAuto()
    {
        ExchangeFixture fx;
        const qint32 id = fx.insertBase({ { QStringLiteral("AutoExchange"), 0 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        auto* add = find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn"));
        QVERIFY(!add->isEnabled());
        QVERIFY(!find<QWidget>(form->rows().first(), QStringLiteral("DayCB"))->isEnabled());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        QVERIFY(add->isEnabled());
        QVERIFY(find<QWidget>(form->rows().first(), QStringLiteral("DayCB"))->isEnabled());
        // Switches the schedule off again before saving, so the base is stored in its original
        // state.
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        // Rows of a base outside the schedule are kept with it.
        QCOMPARE(entries().size(), 1);
    }

    void timeWindowDialog()
    {
        ExchangeFixture fx;
        const qint32 id = fx.insertBase({ { QStringLiteral("AutoExchange"), 1 } });
        // Two equal entries, so a difference between the rows later can come only from the window
        // set on the first one.
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        TTimeSetupForm* row = form->rows().at(0);
        QCOMPARE(find<QPushButton>(row, QStringLiteral("TimeBorderBtn"))->toolTip(),
            QStringLiteral("Обозначить границы начала и окночания"));
        QWidget* seen = nullptr;
        // The lambda runs while the click that opens the dialog is still in progress. A check that
        // fails inside it returns from the lambda and not from the test.
        ModalWindows::onNext(
            [&](QWidget* modal) {
                seen = modal;
                QCOMPARE(modal->windowTitle(), QStringLiteral("Границы времени"));
                auto* box = find<QCheckBox>(modal, QStringLiteral("TimeBorderCB"));
                auto* from = find<QTimeEdit>(modal, QStringLiteral("FromDTP"));
                QVERIFY(!box->isChecked());
                QVERIFY(!from->isEnabled());
                click(box);
                QVERIFY(from->isEnabled() && find<QTimeEdit>(modal, QStringLiteral("ToDTP"))->isEnabled());
                from->setTime(QTime(9, 0, 0));
                find<QTimeEdit>(modal, QStringLiteral("ToDTP"))->setTime(QTime(17, 45, 0));
                // Ctrl+Enter is sent to the time field to show that it confirms the dialog while
                // an edit has the focus.
                QTest::keyClick(from, Qt::Key_Return, Qt::ControlModifier);
            },
            form.get());
        click(find<QPushButton>(row, QStringLiteral("TimeBorderBtn")));
        QVERIFY(row->TimeBorder());
        QCOMPARE(row->TimeBorderFrom(), QTime(9, 0, 0));
        QCOMPARE(row->TimeBorderTo(), QTime(17, 45, 0));

        // Cancelling by any way keeps the window; the same dialog serves every row.
        for (const char* how : { "button", "esc", "close" }) {
            QWidget* again = nullptr;
            ModalWindows::onNext(
                [&](QWidget* modal) {
                    again = modal;
                    QVERIFY(find<QCheckBox>(modal, QStringLiteral("TimeBorderCB"))->isChecked());
                    // Both the box and the start time are altered before cancelling, so either
                    // would give away a cancel that still writes to the row.
                    click(find<QCheckBox>(modal, QStringLiteral("TimeBorderCB")));
                    find<QTimeEdit>(modal, QStringLiteral("FromDTP"))->setTime(QTime(1, 1, 1));
                    if (qstrcmp(how, "button") == 0)
                        click(find<QPushButton>(modal, QStringLiteral("CancelBtn")));
                    else if (qstrcmp(how, "esc") == 0)
                        QTest::keyClick(
                            find<QCheckBox>(modal, QStringLiteral("TimeBorderCB")), Qt::Key_Escape);
                    else
                        modal->close();
                },
                form.get());
            click(find<QPushButton>(row, QStringLiteral("TimeBorderBtn")));
            // The same window object comes back, so its controls must be filled from the row at
            // every opening. That is why the lambda finds the box checked again after the previous
            // pass cleared it.
            QCOMPARE(again, seen);
            QVERIFY(row->TimeBorder());
            QCOMPARE(row->TimeBorderFrom(), QTime(9, 0, 0));
        }
        QWidget* forSecond = nullptr;
        ModalWindows::onNext(
            [&](QWidget* modal) {
                forSecond = modal;
                // The second row must show its own values, an unchecked box and an end at
                // 23:59:59, and not the 9:00 to 17:45 that the shared dialog held for the first
                // row.
                QVERIFY(!find<QCheckBox>(modal, QStringLiteral("TimeBorderCB"))->isChecked());
                QCOMPARE(find<QTimeEdit>(modal, QStringLiteral("ToDTP"))->time(), QTime(23, 59, 59));
                click(find<QPushButton>(modal, QStringLiteral("OkBtn")));
            },
            form.get());
        click(find<QPushButton>(form->rows().at(1), QStringLiteral("TimeBorderBtn")));
        QCOMPARE(forSecond, seen);
        QCOMPARE(seen, static_cast<QWidget*>(fx.windows->timeBorder()));

        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        // Fields 7 to 9 are the switch and the two bounds, so the window confirmed before the
        // cancelled attempts is the one that gets stored.
        QCOMPARE(entries().first().section(QLatin1Char('|'), 7, 9),
            QStringLiteral("y|%1|%2").arg(timeOfDay(9, 0, 0), timeOfDay(17, 45, 0)));
    }

    void newBaseRowsGetTheNewId()
    {
        ExchangeFixture fx;
        // Takes id 1, so the base created next gets 2. Entries saved under a wrong or unset base
        // id cannot then match by chance.
        fx.insertBase({ { QStringLiteral("Name"), QStringLiteral("first") } });
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QCheckBox>(form.get(), QStringLiteral("AutoCB")));
        click(find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn")));
        click(find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn")));
        // Gives the second row its own action. Its type 0 at the end shows that both rows were
        // stored in order and with their own values under the new id.
        click(find<QRadioButton>(form->rows().at(1), QStringLiteral("DRecCB")));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        QCOMPARE(form->EditedBaseId(), 2);
        const QStringList stored = entries();
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored.at(0).startsWith(QStringLiteral("2|8|")));
        QCOMPARE(stored.at(1).section(QLatin1Char('|'), 0, 0), QStringLiteral("2"));
        QCOMPARE(stored.at(1).section(QLatin1Char('|'), 3, 3), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestExchangeSchedule)
#include "TestExchangeSchedule.moc"
