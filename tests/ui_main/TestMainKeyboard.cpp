/*
 * Drives the main window and the exchange dialog by keyboard and compares what happens with fixed
 * lists. The free functions turn the visible texts of a window into a map from Alt letter to
 * owners, report letters with more than one owner, and send Alt with a Cyrillic letter. The tests
 * take the main form from a fixture, add a base where one is needed, refill the list and show the
 * form before the first key. Results are read from the calls the host recorded, the focused
 * widget, the current tab or the questions asked.
 */
#include "tests/support/LayoutFaults.h"
#include "tests/support/ModalWindows.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/TMainForm.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// The letter after a single "&", upper case; none for a text without one.
QChar mnemonic(const QString& text)
{
    // Stopping one short of the end keeps at(i + 1) in range, so a trailing "&" gives no letter. A
    // doubled "&&" is a literal ampersand and is skipped as a pair: "A&&B &c" passes over both
    // ampersands and returns 'C'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'&') {
            if (text.at(i + 1) != u'&')
                return text.at(i + 1).toUpper();
            ++i;
        }
    }
    // The null QChar means no letter; callers test it with isNull().
    return {};
}

// Every Alt letter a user can press in the window as it is shown, with what owns it.
QMultiMap<QChar, QString> mnemonics(QWidget* window)
{
    // A multimap keeps each owner of a repeated letter, which is what makes a clash countable.
    QMultiMap<QChar, QString> found;
    const auto add = [&](const QString& text, const QString& owner) {
        if (const QChar letter = mnemonic(text); !letter.isNull())
            found.insert(letter, owner + u" \""_s + text + u'"');
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Widgets on tab pages that are not current are not visible, so one call covers just the
        // page on display. For a window that has not been shown the result is empty.
        if (!w->isVisible())
            continue;
        // A label takes part only when it has a buddy, since without one its "&" moves the focus
        // nowhere.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text(), w->objectName());
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            add(label->text(), w->objectName());
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            add(box->title(), w->objectName());
        else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            // Tabs are not widgets of their own, so their texts are read from the bar, and the
            // tabs of pages not on display count too.
            for (int i = 0; i < bar->count(); ++i)
                add(bar->tabText(i), u"tab"_s);
        }
    }
    return found;
}

QStringList clashes(QWidget* window, const QString& where)
{
    const QMultiMap<QChar, QString> found = mnemonics(window);
    QStringList result;
    // uniqueKeys() gives each letter once, so a letter with three owners makes one line naming all
    // three.
    for (const QChar letter : found.uniqueKeys()) {
        if (found.count(letter) > 1)
            result.append(
                where + u": "_s + letter + u" - "_s + QStringList(found.values(letter)).join(u", "_s));
    }
    return result;
}

// Alt and a Cyrillic letter, as a Russian keyboard sends it.
void alt(QWidget* window, QChar letter)
{
    // The key code is the code point of the capital: 'з' (U+0437) is sent as key 0x417 with the
    // text "з". The text goes as a QString because a char cannot hold a Cyrillic letter.
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key(letter.toUpper().unicode()), QString(letter.toLower()),
        Qt::AltModifier);
}

} // namespace

class TestMainKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a letter with the call expected at the host. "<id>" stands for the base's id,
    // which is known only once the test has added the base.
    void actionButtonsHaveTheirLetters_data()
    {
        QTest::addColumn<QChar>("letter");
        QTest::addColumn<QString>("call");
        QTest::newRow("Загрузка") << QChar(u'з') << u"load <id> -1"_s;
        QTest::newRow("Выгрузка") << QChar(u'в') << u"unload <id> 0 -1"_s;
        QTest::newRow("Загрузка->Выгрузка") << QChar(u'г') << u"loadunload <id> 0 -1"_s;
        QTest::newRow("all: Загрузка") << QChar(u'а') << u"all 0"_s;
        QTest::newRow("all: Выгрузка") << QChar(u'ы') << u"all 1"_s;
        QTest::newRow("all: Загрузка->Выгрузка") << QChar(u'р') << u"all 2"_s;
    }

    void actionButtonsHaveTheirLetters()
    {
        QFETCH(QChar, letter);
        QFETCH(QString, call);
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 id = f.addBase(u"Склад"_s);
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Mnemonics fire only in the active window, hence the wait for activation above. The whole
        // list of calls is compared, so a second call or one for another base fails too.
        alt(&form, letter);
        // A mnemonic clicks the button as the mouse does, with its short press shown.
        QTRY_COMPARE(f.host->calls, QStringList { QString(call).replace(u"<id>"_s, QString::number(id)) });
    }

    // Two controls with one Alt letter would make the letter do neither.
    void lettersAreUniqueOnEveryPage()
    {
        FormFixture f;
        TMainForm& form = f.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList faults;
        // Each page has to be made current and settled before its letters are collected, because
        // hidden controls are left out.
        for (int page = 0; page < form.PageControl->count(); ++page) {
            form.PageControl->setCurrentIndex(page);
            LayoutFaults::settle(&form);
            faults += clashes(&form, form.PageControl->tabText(page));
        }
        // Guards against an empty pass: if no letters were collected at all, there would be no
        // clashes either.
        QVERIFY(mnemonics(&form).contains(u'К'));

        form.hide();
        // The dialog has the form as its parent but is owned by the unique_ptr, which destroys it
        // before the fixture, also when a check returns early.
        auto dialog = std::make_unique<TExchangeForm>(&form.host(), form.windows(), &form);
        dialog->loadNewBase();
        dialog->show();
        auto* pages = dialog->findChild<QTabWidget*>(u"PageControl1"_s);
        QVERIFY(pages);
        QStringList letters;
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            LayoutFaults::settle(dialog.get());
            faults += clashes(dialog.get(), u"dialog "_s + pages->tabText(page));
            letters.append(mnemonic(pages->tabText(page)));
        }
        // Checked after both windows, so one run lists the clashes of all pages.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // One letter per tab, in tab order. A tab without a mnemonic would add a null character
        // and fail here.
        QCOMPARE(letters.join(QString()), u"1ПЗВРЕ"_s);
        // Alt+Р opens the schedule page.
        pages->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        alt(dialog.get(), u'р');
        // In "1ПЗВРЕ" the letter Р is at index 4, counting from 0.
        QCOMPARE(pages->currentIndex(), 4);
    }

    void tabGoesThroughTheWindowInOrder()
    {
        FormFixture f;
        TMainForm& form = f.open();
        f.addBase(u"Склад"_s);
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Actions->RBDLV->setFocus(Qt::TabFocusReason);
        QStringList order { form.Actions->RBDLV->objectName() };
        // The expected path has 19 moves plus the extra Tabs inside help links, so 40 is ample.
        // The limit ends the loop if the focus gets stuck or circles without reaching the close
        // button, and the comparison then shows the path taken.
        for (int i = 0; i < 40 && order.last() != form.CloseBtn->objectName(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // A help link takes a second Tab to leave: the first moves onto the link inside it.
            if (QApplication::focusWidget()->objectName() != order.last())
                order.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(order,
            (QStringList { u"RBDLV"_s, u"SpeedButton1"_s, u"SpeedButton2"_s, u"SpeedButton3"_s,
                u"CopyDBBtn"_s, u"RecCurBtn"_s, u"SendCurBtn"_s, u"RecSendBtn"_s, u"RecAllBtn"_s,
                u"SendAllBtn"_s, u"RecSendAllBtn"_s, u"ActionsHelp"_s, u"SearchEdit"_s, u"ErrorsOnlyCB"_s,
                u"LogRE"_s, u"SaveLogBtn"_s, u"ClearLogBtn"_s, u"OpenLogsBtn"_s, u"MainHelp"_s,
                u"CloseBtn"_s }));
    }

    // Insert adds a base, Enter edits the selected one, Delete asks before deleting it.
    void listKeys()
    {
        FormFixture f;
        TMainForm& form = f.open();
        f.addBase(u"Склад"_s);
        form.FillBaseList();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTreeWidget* list = form.Actions->RBDLV;
        list->setFocus();
        QString title;
        // The handler must be set before the key is sent, because the click returns only after the
        // dialog has closed. Rejecting the dialog leaves the list as it was.
        ModalWindows::onNext(
            [&title](QWidget* modal) {
                title = modal->findChild<QLineEdit*>(u"NameEdit"_s)->text();
                static_cast<QDialog*>(modal)->reject();
            },
            &form);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(title, u"Склад"_s);
        // Clears the earlier result, so that if Insert opens no dialog the failure reads "not
        // shown" and not the old name.
        title = u"not shown"_s;
        // The desktop gives the focus back to the list when the dialog closes; offscreen it is done here.
        const auto back = [&] {
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            list->setFocus();
        };
        back();
        ModalWindows::onNext(
            [&title](QWidget* modal) {
                title = modal->findChild<QLineEdit*>(u"NameEdit"_s)->text();
                static_cast<QDialog*>(modal)->reject();
            },
            &form);
        QTest::keyClick(list, Qt::Key_Insert);
        QCOMPARE(title, u"Новый обмен"_s);
        back();
        QTest::keyClick(list, Qt::Key_Delete);
        // The list of questions must hold just this one, so Enter and Insert may not have asked
        // anything. The count of 1 below shows that the base stayed and that the rejected new one
        // was not added.
        QCOMPARE(f.answers.texts(),
            QStringList { u"Сейчас будет удалена БД \"Склад\" из списка синхронизации. Продолжить?"_s });
        QCOMPARE(list->topLevelItemCount(), 1);
    }
};

// Creates the QApplication and runs the private slots as tests. The .moc include is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMainKeyboard)
#include "TestMainKeyboard.moc"
