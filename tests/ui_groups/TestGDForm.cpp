/*
 * Drives a group action editor through its real widgets and checks the outcome in the tables `gd`
 * and `gd_items`, in the recorded messages and in the jobs asked of the host. A test either fills
 * a form directly and inspects its controls, or opens it as a modal dialog through `runNew` or
 * `runEdit`, where a callback plays the user. Stored groups come from `addGroup`, and `value`,
 * `items` and `itemIds` read back what a save left. Fixture, clock and two bases are set up anew
 * for each test, so row counts and ids start from a known state.
 */
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/support/TestClock.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/groups/GDForm.h"
#include "ui/groups/ItemDoForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// The 125 milliseconds are there on purpose: a new group keeps them in `Start` and `LastDo`, while
// its `Time` is expected as 14:25:30 sharp.
const QDateTime kNow(QDate(2024, 3, 6), QTime(14, 25, 30, 125));

// One row for `addGroup` to put into `gd_items`. With `action` false it shows up as a condition,
// with true as an action. `type` follows the radio buttons: 0 is "Загр.", 1 is "Выгр.", 2 is
// "Загр.->Выгр.".
struct StoredItem
{
    qint32 baseId = 0;
    bool action = false;
    int type = 2;
    bool writeIfRead = false;
    QVariant lastDo; ///< stored as given
};

// Gives the first column of the first row. Without a row the result is an invalid QVariant, which
// `toInt()` turns into 0 and `toString()` into an empty text, so a missing row looks the same as
// those values.
QVariant value(const QString& sql)
{
    QSqlQuery query = Database::run(sql);
    return query.next() ? query.value(0) : QVariant();
}

// Rows of `gd_items` of a group action as "base type item-type write-if-read last-do", in id order.
QStringList items(qint32 id)
{
    // The id is left out of the texts, so two lists can be equal even though the rows were stored
    // again under new ids. The order by id makes the order of storing part of what is compared.
    QSqlQuery query = Database::run(u"SELECT `base_id`, `Type`, `ItemType`, `WriteIfRead`, `LastDo` FROM "
                                    "`gd_items` WHERE `gd_id`=%1 ORDER BY `id`"_s.arg(id));
    QStringList rows;
    // NULL is written out as a word because `toString()` would turn it into an empty text, and a
    // lost mark could then not be told from an empty one.
    while (query.next())
        rows.append(u"%1 %2 %3 %4 %5"_s.arg(query.value(0).toString(), query.value(1).toString(),
            query.value(2).toString(), query.value(3).toString(),
            query.isNull(4) ? u"NULL"_s : query.value(4).toString()));
    return rows;
}

// Complements `items`, which hides the ids: the two together show whether rows were kept or
// replaced by equal ones.
QList<int> itemIds(qint32 id)
{
    QSqlQuery query = Database::run(u"SELECT `id` FROM `gd_items` WHERE `gd_id`=%1 ORDER BY `id`"_s.arg(id));
    QList<int> ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// Writes the group by SQL and not through the form, so tests of loading do not depend on saving.
// Returns the id of the new group. `Type` is the index in the day list, so the default 2 is "Ср",
// and `Interval` 45 is stored although that day shows the time instead.
qint32 addGroup(const QVariantMap& columns, const QList<StoredItem>& stored)
{
    QVariantMap all { { u"name"_s, u"Ночь"_s }, { u"Auto"_s, 1 }, { u"Type"_s, 2 },
        { u"Time"_s, DbValue::timeOfDay(QTime(22, 30, 15)) }, { u"Interval"_s, 45 }, { u"Period1"_s, 120 },
        { u"Period2"_s, 30 }, { u"Start"_s, u"2024-03-01 22:30:15.000"_s },
        { u"LastDo"_s, u"2024-03-01 23:10:00.000"_s } };
    // `insert` replaces the value of a key that is already there, so `columns` overrides a default
    // or adds a further column; an empty map leaves the defaults as they are.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        all.insert(it.key(), it.value());
    QStringList names;
    QStringList parameters;
    // Names and placeholders are built in the same pass, so they stay paired: the key "Auto" gives
    // "`Auto`" in one list and ":Auto" in the other. The values themselves are bound from the same
    // map.
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        names.append(u'`' + it.key() + u'`');
        parameters.append(u':' + it.key());
    }
    Database::run(
        u"INSERT INTO `gd` (%1) VALUES (%2)"_s.arg(names.join(u", "_s), parameters.join(u", "_s)), all);
    // The highest id is that of the group just inserted, as long as ids grow and nothing else adds
    // a group between the two statements.
    const qint32 id = value(u"SELECT MAX(`id`) FROM `gd`"_s).toInt();
    // Items are inserted in the order of the list, and the expected texts of the tests count on
    // ascending ids following it.
    for (const StoredItem& item : stored) {
        Database::run(u"INSERT INTO `gd_items` (`gd_id`, `base_id`, `ItemType`, `Type`, `WriteIfRead`, "
                      "`LastDo`) VALUES (:g, :b, :it, :t, :w, :ld)"_s,
            { { u"g"_s, id }, { u"b"_s, item.baseId }, { u"it"_s, DbValue::yes(item.action) },
                { u"t"_s, item.type }, { u"w"_s, DbValue::yes(item.writeIfRead) },
                { u"ld"_s, item.lastDo } });
    }
    return id;
}

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

QPushButton* button(QWidget* root, const char* name)
{
    return find<QPushButton>(root, QString::fromLatin1(name));
}

// The editor as the list opens it: on the next modal window, `act` works the dialog and closes it.
bool runNew(ExchangeFixture& fx, const std::function<void(TGDForm*)>& act)
{
    // The callback has to be registered first, because `NewGroupAction` does not return before the
    // dialog is closed. `act` must therefore end by closing it, with a button, a key or `close()`.
    // The result is true when the group was stored and false when the user gave up.
    TGDForm form(&fx.host, *fx.windows);
    ModalWindows::onNext([&act](QWidget* modal) { act(qobject_cast<TGDForm*>(modal)); });
    return form.NewGroupAction();
}

bool runEdit(ExchangeFixture& fx, qint32 id, const std::function<void(TGDForm*)>& act)
{
    // Same order as in `runNew`. The callback is only for an id that exists: a missing group opens
    // no window that could use it up.
    TGDForm form(&fx.host, *fx.windows);
    ModalWindows::onNext([&act](QWidget* modal) { act(qobject_cast<TGDForm*>(modal)); });
    return form.EditGroupAction(id);
}

} // namespace

// Qt Test calls `init` and `cleanup` around each test function and around each data row of it, so
// a row of a `_data` table does not see what an earlier one stored.
class TestGDForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_fx = std::make_unique<ExchangeFixture>();
        m_clock = std::make_unique<TestClock>(kNow);
        // With the clock standing still, the times written during a test can be compared to the
        // millisecond, however long the clicks take.
        m_clock->setFrozen(true);
        // "Бета" is inserted before "Альфа" so that the order by name differs from the order of
        // insertion; a list of bases that was merely sorted by id would be noticed.
        m_beta = m_fx->insertBase({ { u"Name"_s, u"Бета"_s } });
        m_alpha = m_fx->insertBase({ { u"Name"_s, u"Альфа"_s } });
    }

    void cleanup()
    {
        m_clock.reset();
        m_fx.reset();
    }

    void controlsOfANewGroupAction()
    {
        TGDForm form(&m_fx->host, *m_fx->windows);
        // Fills the form without opening it, so its controls can be inspected here with no modal
        // loop running.
        form.loadNewGroupAction();
        QCOMPARE(form.windowTitle(), u"Настройка группового действия"_s);
        // Equal limits mean that the dialog has a fixed size.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const QStringList captions { u"Наимменование:"_s, u"Режим:"_s, u"Время:"_s, u"Через (мин.):"_s,
            u"Период опроса (сек.):"_s, u"Таймаут ожидания условий (мин.):"_s, u"Помощь"_s };
        QStringList shown;
        for (const QLabel* label : form.findChildren<QLabel*>())
            shown.append(label->text());
        // Only the presence of each caption is required; further labels and their order do not
        // matter.
        for (const QString& caption : captions)
            QVERIFY2(shown.contains(caption), qPrintable(caption));
        QCOMPARE(find<QCheckBox>(&form, u"AutoStartCB"_s)->text(), u"Запускать по расписанию"_s);
        QVERIFY(!find<QCheckBox>(&form, u"AutoStartCB"_s)->isChecked());
        auto* day = find<QComboBox>(&form, u"DayCB"_s);
        QCOMPARE(comboTexts(day),
            (QStringList { u"Пн"_s, u"Вт"_s, u"Ср"_s, u"Чт"_s, u"Пт"_s, u"Сб"_s, u"Вс"_s, u"Каждый день"_s,
                u"Через период"_s }));
        // Index 8 is "Через период", the last entry. It is chosen even though the list is disabled
        // while the schedule is off.
        QCOMPARE(day->currentIndex(), 8);
        QVERIFY(!day->isEnabled());
        // Packs minimum, maximum and value into one list, so one comparison covers both limits and
        // the default, as in 3, 10000, 10 for the interval.
        const auto range = [&form](const char* name) {
            const auto* spin = find<QSpinBox>(&form, QString::fromLatin1(name));
            return QList<int> { spin->minimum(), spin->maximum(), spin->value() };
        };
        QCOMPARE(range("IntervalSE"), (QList<int> { 3, 10000, 10 }));
        QCOMPARE(range("Period1SE"), (QList<int> { 10, 99999999, 60 }));
        QCOMPARE(range("Period2SE"), (QList<int> { 2, 99999999, 10 }));
        QCOMPARE(button(&form, "OkBtn")->text(), u"Ok"_s);
        QCOMPARE(button(&form, "OkBtn")->toolTip(), u"Ctrl+Enter"_s);
        QCOMPARE(button(&form, "CancelBtn")->text(), u"Отменить"_s);
        QCOMPARE(button(&form, "CancelBtn")->toolTip(), u"Esc"_s);
        QCOMPARE(button(&form, "AddTimeBtn")->text(), u"Добавить"_s);
        QCOMPARE(button(&form, "BitBtn1")->text(), u"Добавить"_s);
        QVERIFY(find<QScrollArea>(&form, u"ScrollBox1"_s)->isAncestorOf(find<QSpinBox>(&form, u"Period1SE"_s))
            == false);

        // A row: the bases by name with their ids, "Загр.->Выгр." and "Простой".
        TItemDoForm* row = form.AddTimeBtnClick();
        QCOMPARE(form.conditionRows(), QList<TItemDoForm*> { row });
        QVERIFY(find<QScrollArea>(&form, u"ScrollBox1"_s)->isAncestorOf(row));
        auto* bases = find<QComboBox>(row, u"IBCB"_s);
        QCOMPARE(comboTexts(bases), (QStringList { u"Альфа"_s, u"Бета"_s }));
        // The entry carries the id of its base as item data, so the position in the list, here 1,
        // is independent of the id.
        QCOMPARE(bases->itemData(1).toInt(), m_beta);
        QCOMPARE(bases->currentIndex(), 0);
        QCOMPARE(find<QLabel>(row, u"StatusLabel"_s)->text(), u"Простой"_s);
        QCOMPARE(find<QLabel>(row, u"Label1"_s)->text(), u"Статус:"_s);
        QVERIFY(find<QRadioButton>(row, u"DAutoCB"_s)->isChecked());
        QCOMPARE(find<QRadioButton>(row, u"DRecCB"_s)->text(), u"Загр."_s);
        QCOMPARE(find<QRadioButton>(row, u"DSendCB"_s)->text(), u"Выгр."_s);
        QCOMPARE(find<QRadioButton>(row, u"DAutoCB"_s)->text(), u"Загр.->Выгр."_s);
        QCOMPARE(find<QCheckBox>(row, u"WriteIfReadCB"_s)->text(), u"Выгржать если была загрузка"_s);
        QVERIFY(find<QCheckBox>(row, u"WriteIfReadCB"_s)->isEnabled());
        QCOMPARE(button(row, "ExecBtn")->text(), u"Выполнить"_s);
        QCOMPARE(button(row, "DelTimeBtn")->text(), u"Удалить"_s);
        QVERIFY(button(row, "ExecBtn")->isEnabled());
        // Rows added by `BitBtn1Click` are the actions and go to the second scroll box, those from
        // `AddTimeBtnClick` are the conditions in the first.
        QVERIFY(find<QScrollArea>(&form, u"ScrollBox2"_s)->isAncestorOf(form.BitBtn1Click()));
    }

    void scheduleControlsFollowTheirRules()
    {
        TGDForm form(&m_fx->host, *m_fx->windows);
        form.loadNewGroupAction();
        // The form must be on screen for this test: `isVisible()` is false for a child of a hidden
        // window, whatever the child's own state.
        showActive(&form);
        auto* autoStart = find<QCheckBox>(&form, u"AutoStartCB"_s);
        auto* day = find<QComboBox>(&form, u"DayCB"_s);
        auto* time = find<QTimeEdit>(&form, u"TimeDTP"_s);
        auto* interval = find<QSpinBox>(&form, u"IntervalSE"_s);
        QVERIFY(interval->isVisible() && !time->isVisible());
        QVERIFY(!day->isEnabled() && !interval->isEnabled() && !time->isEnabled());
        click(autoStart);
        QVERIFY(day->isEnabled() && interval->isEnabled() && time->isEnabled());
        // Indexes 0 to 7, the weekdays and "Каждый день", need a time of day; 8 needs an interval.
        // Exactly one of the two fields shows for each index.
        for (int index = 0; index <= 8; ++index) {
            day->setCurrentIndex(index);
            QCOMPARE(time->isVisible(), index != 8);
            QCOMPARE(interval->isVisible(), index == 8);
        }
        click(autoStart);
        QVERIFY(!day->isEnabled() && !time->isEnabled());

        TItemDoForm* row = form.AddTimeBtnClick();
        auto* writeIfRead = find<QCheckBox>(row, u"WriteIfReadCB"_s);
        // Checked before the kinds are tried, so that the loop also shows that disabling the box
        // does not clear it. Only "Загр.->Выгр." leaves it enabled.
        writeIfRead->setChecked(true);
        for (const char* name : { "DRecCB", "DSendCB", "DAutoCB" }) {
            click(find<QRadioButton>(row, QString::fromLatin1(name)));
            QCOMPARE(writeIfRead->isEnabled(), qstrcmp(name, "DAutoCB") == 0);
            QVERIFY(writeIfRead->isChecked());
        }
    }

    // Ctrl+Enter from the name field; `Start` and `LastDo` are the moment of creation, the rows are
    // stored conditions first, each box in the order of its rows, with the zero date-time as mark.
    void newGroupActionIsStored()
    {
        const bool stored = runNew(*m_fx, [this](TGDForm* form) {
            TItemDoForm* first = form->AddTimeBtnClick();
            TItemDoForm* second = form->AddTimeBtnClick();
            TItemDoForm* action = form->BitBtn1Click();
            find<QComboBox>(second, u"IBCB"_s)->setCurrentIndex(1);
            click(find<QRadioButton>(second, u"DRecCB"_s));
            // Checked, then disabled by "Выгр.": still stored as it shows.
            find<QCheckBox>(action, u"WriteIfReadCB"_s)->setChecked(true);
            click(find<QRadioButton>(action, u"DSendCB"_s));
            QVERIFY(!find<QCheckBox>(action, u"WriteIfReadCB"_s)->isEnabled());
            find<QCheckBox>(first, u"WriteIfReadCB"_s)->setChecked(true);
            auto* name = find<QLineEdit>(form, u"NameEdit"_s);
            typeInto(name, u"Обмен с филиалами"_s);
            // The key goes to the name field, not to the form, so the shortcut has to work while a
            // text is being edited.
            QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
        });
        QVERIFY(stored);
        QCOMPARE(m_fx->count(u"gd"_s), 1);
        const qint32 id = value(u"SELECT `id` FROM `gd`"_s).toInt();
        // The values apart from name and times are the defaults of an untouched new form: schedule
        // off, day index 8, interval 10, periods 60 and 10.
        QCOMPARE(m_fx->dump(u"gd"_s),
            u"id=%1|name=Обмен с филиалами|Auto=0|Type=8|Time=%2|Interval=10|Period1=60|Period2=10|"
            "Start=2024-03-06 14:25:30.125|LastDo=2024-03-06 14:25:30.125"_s.arg(id)
                .arg(DbValue::timeOfDay(QTime(14, 25, 30))));
        const QString zero = DbValue::dateTime(DbValue::zeroDateTime());
        // Traced from the clicks: the first condition keeps "Альфа" and kind 2 with the box
        // checked, giving "2 0 1"; the second is "Бета" with kind 0, giving "0 0 0"; the action is
        // "Альфа" with kind 1, giving "1 1 1".
        QCOMPARE(items(id),
            (QStringList { u"%1 2 0 1 %2"_s.arg(m_alpha).arg(zero), u"%1 0 0 0 %2"_s.arg(m_beta).arg(zero),
                u"%1 1 1 1 %2"_s.arg(m_alpha).arg(zero) }));
        QVERIFY(m_fx->answers.texts().isEmpty());
    }

    void storedValuesAreShown()
    {
        const qint32 gamma = m_fx->insertBase({ { u"Name"_s, u"Гамма"_s } });
        const qint32 id = addGroup({},
            { { m_beta, false, 0, true, u"2024-03-02 10:00:00.000"_s },
                { m_alpha, true, 2, true, QVariant() },
                { gamma, true, 1, false, u"2024-03-03 10:00:00.000"_s } });
        // A base that is gone takes its items with it.
        Database::run(u"DELETE FROM `bases` WHERE `ID`=%1"_s.arg(gamma));

        TGDForm form(&m_fx->host, *m_fx->windows);
        QVERIFY(form.loadGroupAction(id));
        QCOMPARE(find<QLineEdit>(&form, u"NameEdit"_s)->text(), u"Ночь"_s);
        QVERIFY(find<QCheckBox>(&form, u"AutoStartCB"_s)->isChecked());
        QVERIFY(find<QComboBox>(&form, u"DayCB"_s)->isEnabled());
        QCOMPARE(find<QComboBox>(&form, u"DayCB"_s)->currentIndex(), 2);
        QCOMPARE(find<QTimeEdit>(&form, u"TimeDTP"_s)->time(), QTime(22, 30, 15));
        // `isHidden()` is asked because this form is not shown: it tells the field's own setting,
        // whereas `isVisible()` would be false for both fields.
        QVERIFY(!find<QTimeEdit>(&form, u"TimeDTP"_s)->isHidden());
        QVERIFY(find<QSpinBox>(&form, u"IntervalSE"_s)->isHidden());
        QCOMPARE(find<QSpinBox>(&form, u"IntervalSE"_s)->value(), 45);
        QCOMPARE(find<QSpinBox>(&form, u"Period1SE"_s)->value(), 120);
        QCOMPARE(find<QSpinBox>(&form, u"Period2SE"_s)->value(), 30);
        QCOMPARE(form.conditionRows().size(), 1);
        QCOMPARE(form.actionRows().size(), 1);
        TItemDoForm* condition = form.conditionRows().first();
        QCOMPARE(find<QComboBox>(condition, u"IBCB"_s)->currentText(), u"Бета"_s);
        QVERIFY(find<QRadioButton>(condition, u"DRecCB"_s)->isChecked());
        // Kind 0 disables the box, but the stored `WriteIfRead` still shows in it, so a later save
        // does not lose the value.
        QVERIFY(!find<QCheckBox>(condition, u"WriteIfReadCB"_s)->isEnabled());
        QVERIFY(find<QCheckBox>(condition, u"WriteIfReadCB"_s)->isChecked());
        TItemDoForm* action = form.actionRows().first();
        QCOMPARE(find<QComboBox>(action, u"IBCB"_s)->currentText(), u"Альфа"_s);
        QVERIFY(find<QRadioButton>(action, u"DAutoCB"_s)->isChecked());
        QVERIFY(find<QCheckBox>(action, u"WriteIfReadCB"_s)->isEnabled());

        // The group loaded above has the highest id, so the next number belongs to no group and
        // loading has to report failure.
        QVERIFY(!form.loadGroupAction(id + 1));
    }

    // Confirming without a change: the group keeps its `Start` and `LastDo`, every item a new id and
    // its old mark (a NULL stays NULL).
    void editWithoutChangesKeepsTheMarks()
    {
        const qint32 id = addGroup({},
            { { m_beta, false, 0, false, u"2024-03-02 10:00:00.000"_s },
                { m_alpha, false, 1, true, QVariant() },
                { m_alpha, true, 2, true, u"2024-03-03 11:00:00.000"_s } });
        // Taken before the dialog opens. The clock stands at another moment than the stored times,
        // so a save that stamped the group again would change this dump.
        const QString group = m_fx->dump(u"gd"_s);
        const QStringList before = items(id);
        const QList<int> oldIds = itemIds(id);
        QVERIFY(runEdit(*m_fx, id, [](TGDForm* form) { click(button(form, "OkBtn")); }));
        QCOMPARE(m_fx->dump(u"gd"_s), group);
        QCOMPARE(items(id), before);
        const QList<int> newIds = itemIds(id);
        // The count is checked first: with an empty list of new ids the loop below would pass
        // without proving anything.
        QCOMPARE(newIds.size(), 3);
        for (const int old : oldIds)
            QVERIFY(!newIds.contains(old));

        // A row added while editing counts as not yet done.
        QVERIFY(runEdit(*m_fx, id, [](TGDForm* form) {
            // The upper limit of the field, to see that it survives the way through form and
            // database unchanged.
            find<QSpinBox>(form, u"Period1SE"_s)->setValue(99999999);
            form->AddTimeBtnClick();
            click(button(form, "OkBtn"));
        }));
        QCOMPARE(items(id).size(), 4);
        // Conditions are stored ahead of actions, so the new row lands at index 2, after the two
        // old conditions and before the action. Its values are the defaults of a fresh row: first
        // base, kind 2, box unchecked.
        QCOMPARE(
            items(id).at(2), u"%1 2 0 0 %2"_s.arg(m_alpha).arg(DbValue::dateTime(DbValue::zeroDateTime())));
        QCOMPARE(value(u"SELECT `Period1` FROM `gd`"_s).toInt(), 99999999);
    }

    void cancelStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отменить") << u"button"_s;
        QTest::newRow("Esc") << u"esc"_s;
        QTest::newRow("close box") << u"close"_s;
    }

    void cancelStoresNothing()
    {
        QFETCH(QString, how);
        // Esc is sent to the widget that has the focus, as a keyboard would do, with the form as
        // fallback when none has it.
        const auto cancel = [how](TGDForm* form) {
            if (how == u"button"_s)
                click(button(form, "CancelBtn"));
            else if (how == u"esc"_s)
                QTest::keyClick(
                    QApplication::focusWidget() ? QApplication::focusWidget() : form, Qt::Key_Escape);
            else
                form->close();
        };
        const qint32 id = addGroup({}, { { m_beta, false, 0, false, u"2024-03-02 10:00:00.000"_s } });
        const QString groups = m_fx->dump(u"gd"_s);
        const QString stored = m_fx->dump(u"gd_items"_s);
        QVERIFY(!runEdit(*m_fx, id, [&](TGDForm* form) {
            typeInto(find<QLineEdit>(form, u"NameEdit"_s), u"Другое"_s);
            // The answer must be set before the click, because the question is asked during it. It
            // is meant for the deletion; the question that giving up raises afterwards gets the
            // default answer, which drops the changes.
            m_fx->answers.setNextAnswer(true);
            click(button(form->conditionRows().first(), "DelTimeBtn"));
            // The row disappears only after the click has been handled, so the check has to wait
            // for it.
            QTRY_VERIFY(form->conditionRows().isEmpty());
            form->BitBtn1Click();
            cancel(form);
        }));
        // A group that was never stored must leave no trace either, neither in `gd` nor in
        // `gd_items`.
        QVERIFY(!runNew(*m_fx, [&](TGDForm* form) {
            typeInto(find<QLineEdit>(form, u"NameEdit"_s), u"Новое"_s);
            form->AddTimeBtnClick();
            cancel(form);
        }));
        QCOMPARE(m_fx->dump(u"gd"_s), groups);
        QCOMPARE(m_fx->dump(u"gd_items"_s), stored);
    }

    void closingAfterAChangeAsks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("stored");
        // The answers travel through the table as int and are cast back in the test. `asked` is
        // also the expected result of `changed()`, `open` tells whether the form survives Esc, and
        // `stored` whether the database differs afterwards.
        const int yes = int(MessageFunnel::Answer::Yes);
        const int no = int(MessageFunnel::Answer::No);
        const int cancel = int(MessageFunnel::Answer::Cancel);
        QTest::newRow("nothing changed") << u"none"_s << no << false << false << false;
        // Compares states, not edits: once the added row is gone the form equals what was loaded,
        // so no question is due.
        QTest::newRow("a row added and deleted") << u"back"_s << no << false << false << false;
        QTest::newRow("name, Да") << u"name"_s << yes << true << false << true;
        QTest::newRow("name, Нет") << u"name"_s << no << true << false << false;
        QTest::newRow("name, Отмена") << u"name"_s << cancel << true << true << false;
        QTest::newRow("an action's kind, Да") << u"kind"_s << yes << true << false << true;
        QTest::newRow("a condition deleted, Отмена") << u"row"_s << cancel << true << true << false;
        QTest::newRow("the poll period, Нет") << u"period"_s << no << true << false << false;
    }

    // Esc after a change asks "Сохранить изменения?": Да stores as "Ok", Нет drops, Отмена stays.
    void closingAfterAChangeAsks()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, open);
        QFETCH(bool, stored);
        const qint32 id = addGroup({},
            { { m_beta, false, 0, false, u"2024-03-02 10:00:00.000"_s },
                { m_alpha, true, 2, true, u"2024-03-02 10:05:00.000"_s } });
        const QString groups = m_fx->dump(u"gd"_s);
        const QString items = m_fx->dump(u"gd_items"_s);
        // Shown directly and not through `runEdit`, so the form can still be inspected and used
        // after Esc.
        TGDForm form(&m_fx->host, *m_fx->windows);
        QVERIFY(form.loadGroupAction(id));
        showActive(&form);
        // Filling the controls while loading must not count as a change by the user.
        QVERIFY(!form.changed());
        if (change == u"name"_s) {
            typeInto(find<QLineEdit>(&form, u"NameEdit"_s), u"Утро"_s);
        } else if (change == u"back"_s) {
            m_fx->answers.setNextAnswer(true);
            click(button(form.AddTimeBtnClick(), "DelTimeBtn"));
            QTRY_COMPARE(form.conditionRows().size(), 1);
        } else if (change == u"kind"_s) {
            click(find<QRadioButton>(form.actionRows().first(), u"DSendCB"_s));
        } else if (change == u"row"_s) {
            m_fx->answers.setNextAnswer(true);
            click(button(form.conditionRows().first(), "DelTimeBtn"));
            QTRY_VERIFY(form.conditionRows().isEmpty());
        } else if (change == u"period"_s) {
            find<QSpinBox>(&form, u"Period1SE"_s)->setValue(90);
        }
        QCOMPARE(form.changed(), asked);
        // Deleting a row has already recorded a question of its own. Cutting the list at this
        // length leaves only what Esc brings up.
        const qsizetype before = m_fx->answers.texts().size();
        m_fx->answers.setNextAnswer(MessageFunnel::Answer(answer));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
        QCOMPARE(m_fx->answers.texts().mid(before),
            asked ? QStringList { u"Сохранить изменения?"_s } : QStringList {});
        QCOMPARE(form.isVisible(), open);
        // Both tables are compared, since a changed name or period shows in `gd` and a changed row
        // in `gd_items`.
        const bool changedInDatabase = m_fx->dump(u"gd"_s) != groups || m_fx->dump(u"gd_items"_s) != items;
        QCOMPARE(changedInDatabase, stored);
        if (stored && change == u"name"_s)
            QCOMPARE(value(u"SELECT `name` FROM `gd` WHERE `id`=%1"_s.arg(id)).toString(), u"Утро"_s);
        if (open) {
            // Still the user's values, ready for "Ok".
            click(button(&form, "OkBtn"));
            QVERIFY(!form.isVisible());
            QVERIFY(m_fx->dump(u"gd_items"_s) != items || m_fx->dump(u"gd"_s) != groups);
        }
    }

    void missingGroupActionShowsNothing()
    {
        TGDForm form(&m_fx->host, *m_fx->windows);
        // No callback is registered here, so the call has to come back by itself, without opening
        // a dialog.
        QVERIFY(!form.EditGroupAction(4711));
        QVERIFY(!form.isVisible());
        QVERIFY(m_fx->answers.texts().isEmpty());
    }

    // "Удалить" asks; "Нет" keeps the row, "Да" removes it once the click is over.
    void deletingARow()
    {
        TGDForm form(&m_fx->host, *m_fx->windows);
        form.loadNewGroupAction();
        TItemDoForm* first = form.AddTimeBtnClick();
        TItemDoForm* second = form.AddTimeBtnClick();
        // No answer was set, so this click gets the default one, which counts as "Нет".
        click(button(first, "DelTimeBtn"));
        QCOMPARE(m_fx->answers.texts(),
            QStringList { u"При нажатии кнопки \"Да\" будет удалена данная настройка."_s });
        // Gives a removal that might be queued the chance to run; otherwise the count of 2 could
        // merely have been taken too early.
        QCoreApplication::processEvents();
        QCOMPARE(form.conditionRows().size(), 2);
        m_fx->answers.setNextAnswer(true);
        click(button(first, "DelTimeBtn"));
        // The row is still there right after "Да": the button clicked is part of the row, which
        // must outlive the handling of its own click.
        QCOMPARE(form.conditionRows().size(), 2);
        // Comparing with `second` and not just counting shows that the right row went.
        QTRY_COMPARE(form.conditionRows(), QList<TItemDoForm*> { second });
    }

    // "Выполнить" starts the row's job at once, in a group action not stored yet too; nothing is stored.
    void executingARow()
    {
        TGDForm form(&m_fx->host, *m_fx->windows);
        form.loadNewGroupAction();
        TItemDoForm* row = form.BitBtn1Click();
        find<QComboBox>(row, u"IBCB"_s)->setCurrentIndex(1);
        click(find<QRadioButton>(row, u"DRecCB"_s));
        click(button(row, "ExecBtn"));
        click(find<QRadioButton>(row, u"DSendCB"_s));
        find<QCheckBox>(row, u"WriteIfReadCB"_s)->setChecked(true);
        click(button(row, "ExecBtn"));
        click(find<QRadioButton>(row, u"DAutoCB"_s));
        click(button(row, "ExecBtn"));
        find<QCheckBox>(row, u"WriteIfReadCB"_s)->setChecked(false);
        click(button(row, "ExecBtn"));
        const QString b = QString::number(m_beta);
        // One call for each click, all for "Бета". For "loadunload" the number after the base
        // follows the box, 1 when checked and 0 when not; "unload" keeps its 0 although the box
        // was checked at that moment.
        QCOMPARE(m_fx->host.calls,
            (QStringList { u"load "_s + b + u" -1"_s, u"unload "_s + b + u" 0 -1"_s,
                u"loadunload "_s + b + u" 1 -1"_s, u"loadunload "_s + b + u" 0 -1"_s }));
        QCOMPARE(m_fx->count(u"gd"_s), 0);

        // Without any base a row has nothing to run, and is not stored.
        Database::run(u"DELETE FROM `bases`"_s);
        m_fx->host.calls.clear();
        QVERIFY(runNew(*m_fx, [](TGDForm* form) {
            TItemDoForm* empty = form->AddTimeBtnClick();
            QCOMPARE(find<QComboBox>(empty, u"IBCB"_s)->count(), 0);
            click(button(empty, "ExecBtn"));
            click(button(form, "OkBtn"));
        }));
        QVERIFY(m_fx->host.calls.isEmpty());
        // The group itself is stored even though its only row was left out for want of a base.
        QCOMPARE(m_fx->count(u"gd"_s), 1);
        QCOMPARE(m_fx->count(u"gd_items"_s), 0);
    }

    // A base deleted while the dialog is open: the save fails as a whole with a text that says why,
    // and the dialog stays open with what the user entered.
    void failedSaveLeavesTheOldGroupActionWhole()
    {
        const qint32 id = addGroup({},
            { { m_beta, false, 0, false, u"2024-03-02 10:00:00.000"_s },
                { m_alpha, true, 1, false, u"2024-03-02 11:00:00.000"_s } });
        bool stayedOpen = false;
        const bool stored = runEdit(*m_fx, id, [&](TGDForm* form) {
            typeInto(find<QLineEdit>(form, u"NameEdit"_s), u"Переименовано"_s);
            Database::run(u"DELETE FROM `bases` WHERE `ID`=%1"_s.arg(m_beta));
            // The dumps are taken after the base was deleted, because that already removes its
            // item from `gd_items`. Compared with an earlier state, the failed save would be
            // blamed for it.
            const QString groups = m_fx->dump(u"gd"_s);
            const QString stored = m_fx->dump(u"gd_items"_s);
            click(button(form, "OkBtn"));
            // Remembered in an outer variable, since the form no longer exists once `runEdit` has
            // returned.
            stayedOpen = form->isVisible();
            QCOMPARE(m_fx->dump(u"gd"_s), groups);
            QCOMPARE(m_fx->dump(u"gd_items"_s), stored);
            QCOMPARE(find<QLineEdit>(form, u"NameEdit"_s)->text(), u"Переименовано"_s);
            // The failed save left the dialog open, so it must be closed here for `runEdit` to
            // return.
            click(button(form, "CancelBtn"));
        });
        QVERIFY(!stored);
        QVERIFY(stayedOpen);
        // "Отменить" after the change asked, and the default answer dropped it.
        QCOMPARE(m_fx->answers.texts().size(), 2);
        QVERIFY2(m_fx->answers.texts().first().startsWith(u"ИБ, выбранной в одной из строк, больше нет"_s),
            qPrintable(m_fx->answers.texts().first()));
        QCOMPARE(m_fx->answers.texts().at(1), u"Сохранить изменения?"_s);
        QCOMPARE(value(u"SELECT `name` FROM `gd`"_s).toString(), u"Ночь"_s);
        // The item of "Бета" went with its base. That of "Альфа" keeps kind and mark, so the save
        // did not remove the old items before it failed.
        QCOMPARE(items(id), QStringList { u"%1 1 1 0 2024-03-02 11:00:00.000"_s.arg(m_alpha) });
    }

    void helpOpensItsPage()
    {
        // The pages must be in place before the click, as the text of the loaded page is read
        // below.
        m_fx->folder.copyHelpPages();
        TGDForm form(&m_fx->host, *m_fx->windows);
        form.loadNewGroupAction();
        showActive(&form);
        click(find<QLabel>(&form, u"Label10"_s));
        THelpForm* help = m_fx->windows->help();
        QVERIFY(help->isVisible());
        QVERIFY(help->browser()->source().toString().endsWith(u"Help/gd.html"_s));
        const QString text = help->browser()->toPlainText();
        for (const QString& word :
            { u"Условия"_s, u"Действия"_s, u"Период опроса"_s, u"Таймаут"_s, u"Пример"_s })
            QVERIFY2(text.contains(word), qPrintable(word));
        // Hidden first, so that being visible again can only come from the click on the picture.
        help->hide();
        click(find<QLabel>(&form, u"Image1"_s));
        QVERIFY(help->isVisible());
    }

private:
    // Held by pointer so that `init` can build a new one for each test and `cleanup` can take it
    // down at a fixed point, after the clock.
    std::unique_ptr<ExchangeFixture> m_fx;
    std::unique_ptr<TestClock> m_clock;
    // Ids of the two bases, set by `init`; the expected texts are built from them instead of from
    // fixed numbers.
    qint32 m_alpha = 0;
    qint32 m_beta = 0;
};

// The class with Q_OBJECT lives in this source file and not in a header, so the moc output has to
// be included here, after the class.
QTEST_MAIN(TestGDForm)
#include "TestGDForm.moc"
