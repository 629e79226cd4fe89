/*
 * Works the mailbox editor, the help window and the configuration snippet form as a user would,
 * and checks how connection names are read from nmcli output. Window tests build an
 * ExchangeFixture of their own and take the forms from it, so text typed in one does not reach the
 * next. A modal form blocks its caller, so the handler that fills and closes it is registered with
 * ModalWindows::onNext before the call that opens it. A `_data` slot supplies the rows that the
 * slot of the same name fetches. One test reads help pages straight from the folder under
 * MERIDEX_BIN_DIR, so the run needs that variable.
 */
#include "platform/DialUpEntries.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

namespace {

// The help folder beside the program, not the copy a fixture makes. The page checks below read it
// directly, so they need no window.
QString helpSource()
{
    return QDir(qEnvironmentVariable("MERIDEX_BIN_DIR")).absoluteFilePath(QStringLiteral("Help"));
}

// Builds the list columns of the data tables. The literals go through fromUtf8 because some of
// them hold Cyrillic names, which a Latin-1 conversion would garble.
QStringList words(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

// The test slots share no members. What a slot needs is a local, so the slots can run singly or in
// another order.
class TestExchangeWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The codes decide how many rows the editor shows, and the addresses are matched to them by
    // position. Spare addresses are dropped and absent ones show as empty cells: three codes with
    // "a@x, b@x" give a third, empty row and the result "a@x, b@x, ".
    void mailboxes_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("mailboxes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("shownAddresses");
        // The list needs an entry for each expected row. "-" leaves the cell untouched, which
        // differs from an empty entry: that one would select the text and type nothing.
        QTest::addColumn<QStringList>("typed"); ///< per row: text to type, or "-" to leave it
        QTest::addColumn<QString>("result");
        const QStringList none;
        QTest::newRow("two codes, no addresses")
            << "A, B"
            << "" << words({ "A", "B" }) << words({ "", "" }) << words({ "-", "-" }) << ", ";
        QTest::newRow("address for the middle code")
            << "A,B,C"
            << "" << words({ "A", "B", "C" }) << words({ "", "", "" }) << words({ "-", "b@x", "-" })
            << ", b@x, ";
        QTest::newRow("two addresses for three codes")
            << "A,B,C"
            << "a@x, b@x" << words({ "A", "B", "C" }) << words({ "a@x", "b@x", "" })
            << words({ "-", "-", "-" }) << "a@x, b@x, ";
        QTest::newRow("three addresses for two codes")
            << "A,B"
            << "a@x,b@x,c@x" << words({ "A", "B" }) << words({ "a@x", "b@x" }) << words({ "-", "-" })
            << "a@x, b@x";
        // An empty code is dropped at the end of the list but kept in the middle. "A,B," gives two
        // rows, while "A,,B" in the next case gives three, so "x" stays with the empty code and
        // "b" with B.
        QTest::newRow("code list ending with a comma")
            << "A,B,"
            << "" << words({ "A", "B" }) << words({ "", "" }) << words({ "-", "-" }) << ", ";
        QTest::newRow("two commas in a row") << "A,,B"
                                             << "a,x,b" << words({ "A", "", "B" }) << words({ "a", "x", "b" })
                                             << words({ "-", "-", "-" }) << "a, x, b";
        // On saving, a repeated code is looked up by its name and the first match wins. The third
        // cell shows a2 and is overtyped with a3, yet the result repeats a1 from the first A.
        QTest::newRow("a code twice takes its first row")
            << "A,B,A"
            << "a1,b,a2" << words({ "A", "B", "A" }) << words({ "a1", "b", "a2" })
            << words({ "-", "-", "a3" }) << "a1, b, a1";
        // Blanks around codes and addresses are trimmed when the text is split, and the result is
        // joined with a comma and one blank. Text typed into a cell is not trimmed, as the last
        // case shows.
        QTest::newRow("canonical form") << " A ,B"
                                        << "  a@x ,   b@x  " << words({ "A", "B" }) << words({ "a@x", "b@x" })
                                        << words({ "-", "-" }) << "a@x, b@x";
        // With no codes there are no rows to hold the address, so confirming the empty table turns
        // "a@x" into an empty text.
        QTest::newRow("no codes") << ""
                                  << "a@x" << none << none << none << "";
        QTest::newRow("typed blanks are kept")
            << "A"
            << "" << words({ "A" }) << words({ "" }) << words({ " a@x " }) << " a@x ";
    }

    // Records what the editor shows before typing into a row, then confirms with OkBtn. The
    // recorded keys and addresses are compared after EditMailboxes returns, so they reflect the
    // text as loaded and not as typed.
    void mailboxes()
    {
        QFETCH(QString, codes);
        QFETCH(QString, mailboxes);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, shownAddresses);
        QFETCH(QStringList, typed);
        QFETCH(QString, result);
        ExchangeFixture fx;
        TItemEditForm* form = fx.windows->itemEdit();
        QStringList seenKeys;
        QStringList seenAddresses;
        // QCOMPARE and QVERIFY in this handler return from the handler alone, not from the test
        // slot. The captures by reference are valid because the handler runs while EditMailboxes
        // is still on the stack.
        ModalWindows::onNext([&](QWidget* modal) {
            QCOMPARE(modal, static_cast<QWidget*>(form));
            QTableWidget* table = form->table();
            for (int row = 0; row < table->rowCount(); ++row) {
                seenKeys.append(table->item(row, 0)->text());
                // The code column is a key, not input: an edited code would no longer match the
                // list that was passed in.
                QVERIFY(!(table->item(row, 0)->flags() & Qt::ItemIsEditable));
                auto* edit = qobject_cast<QLineEdit*>(table->cellWidget(row, 1));
                QVERIFY(edit && edit->isVisible());
                seenAddresses.append(edit->text());
                if (typed.value(row) != QLatin1String("-")) {
                    // Selecting the whole text first makes the typed text replace the old address
                    // instead of being added to it.
                    edit->setFocus();
                    edit->selectAll();
                    typeText(edit, typed.value(row));
                }
            }
            click(find<QPushButton>(form, QStringLiteral("OkBtn")));
        });
        // EditMailboxes takes the text by reference and writes the result back, so a copy is
        // passed and the fetched value stays as it was.
        QString text = mailboxes;
        QVERIFY(form->EditMailboxes(codes, text));
        QCOMPARE(seenKeys, keys);
        QCOMPARE(seenAddresses, shownAddresses);
        QCOMPARE(text, result);
    }

    // Three ways to leave the editor without saving, then saving with Ctrl+Enter. One form serves
    // all four runs, so the last run also shows that the rows are filled anew on each call:
    // "changed@x" from the cancelled runs does not come back.
    void mailboxCancelAndKeys()
    {
        ExchangeFixture fx;
        TItemEditForm* form = fx.windows->itemEdit();
        QCOMPARE(form->windowTitle(), QStringLiteral("Настройка соответствий"));
        QCOMPARE(form->table()->horizontalHeaderItem(0)->text(), QStringLiteral("Код ИБ"));
        QCOMPARE(form->table()->horizontalHeaderItem(1)->text(), QStringLiteral("Адрес эл. почты"));
        QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        for (const char* how : { "button", "esc", "close" }) {
            ModalWindows::onNext([how, form](QWidget*) {
                QWidget* cell = form->table()->cellWidget(0, 1);
                typeInto(cell, QStringLiteral("changed@x"));
                if (qstrcmp(how, "button") == 0)
                    click(find<QPushButton>(form, QStringLiteral("CancelBtn")));
                else if (qstrcmp(how, "esc") == 0)
                    QTest::keyClick(cell, Qt::Key_Escape);
                else
                    form->close();
            });
            // The blank before the comma is deliberate input. A cancelled edit has to leave the
            // text exactly as it was, and even a harmless rewrite to "a@x, b@x" would fail the
            // comparison.
            QString text = QStringLiteral("a@x , b@x");
            QVERIFY(!form->EditMailboxes(QStringLiteral("A,B"), text));
            QCOMPARE(text, QStringLiteral("a@x , b@x"));
        }
        // The shortcut is sent to the cell editor, so it has to work while the user is still
        // typing and must include the text just entered. Only the second address changes, and the
        // result takes the canonical spacing.
        ModalWindows::onNext([form](QWidget*) {
            QWidget* cell = form->table()->cellWidget(1, 1);
            typeInto(cell, QStringLiteral("new@x"));
            QTest::keyClick(cell, Qt::Key_Return, Qt::ControlModifier);
        });
        QString text = QStringLiteral("a@x , b@x");
        QVERIFY(form->EditMailboxes(QStringLiteral("A,B"), text));
        QCOMPARE(text, QStringLiteral("a@x, new@x"));
    }

    // Applies a placement before the window is shown and reads it back afterwards, as restoring a
    // saved position would. Left 40, top 30, width 500 and height 360 have to come back unchanged,
    // without drift from the window frame.
    void placementsRoundTrip()
    {
        ExchangeFixture fx;
        for (QWidget* window :
            { static_cast<QWidget*>(fx.windows->itemEdit()), static_cast<QWidget*>(fx.windows->help()) }) {
            WindowPlacement wanted;
            wanted.left = 40;
            wanted.top = 30;
            wanted.width = 500;
            wanted.height = 360;
            WindowPlacement got;
            bool normal = false;
            // The placement methods are called on the concrete form types, so the window is cast
            // back before use. The two branches make the same checks.
            if (auto* item = qobject_cast<TItemEditForm*>(window)) {
                item->applyPlacement(wanted);
                showActive(item);
                got = item->placement();
                normal = item->isNormalPlacement();
            } else {
                auto* help = qobject_cast<THelpForm*>(window);
                help->applyPlacement(wanted);
                showActive(help);
                got = help->placement();
                normal = help->isNormalPlacement();
            }
            QCOMPARE(got.width, 500);
            QCOMPARE(got.height, 360);
            QCOMPARE(got.left, 40);
            QCOMPARE(got.top, 30);
            QVERIFY(!got.maximized);
            QVERIFY(normal);
            // The second pass keeps the same rectangle and changes nothing but the flag. It is
            // applied while the window is visible, and isNormalPlacement has to turn false with
            // it.
            wanted.maximized = true;
            if (auto* item = qobject_cast<TItemEditForm*>(window)) {
                item->applyPlacement(wanted);
                QVERIFY(item->placement().maximized);
                QVERIFY(!item->isNormalPlacement());
            } else {
                auto* help = qobject_cast<THelpForm*>(window);
                help->applyPlacement(wanted);
                QVERIFY(help->placement().maximized);
                QVERIFY(!help->isNormalPlacement());
            }
            // Hidden before the next turn so that the two windows do not compete for activation.
            window->hide();
        }
    }

    // Follows the history step by step: interface2, home to index, back to interface2, forward to
    // index. The buttons are checked after each step because their state is what tells the user
    // where in the history the window stands.
    void helpWindowNavigates()
    {
        ExchangeFixture fx;
        // The pages have to be in the fixture's folder before ShowHelpPage, since the window
        // resolves "Help/interface2.html" against that folder.
        fx.folder.copyHelpPages();
        THelpForm* help = fx.windows->help();
        QCOMPARE(help->windowTitle(), QStringLiteral("Помощь"));
        auto* home = find<QPushButton>(help, QStringLiteral("HomeBtn"));
        auto* back = find<QPushButton>(help, QStringLiteral("BackBtn"));
        auto* forward = find<QPushButton>(help, QStringLiteral("ForwardBtn"));
        QCOMPARE(home->text(), QStringLiteral("В начало"));
        QCOMPARE(back->text(), QStringLiteral("Назад"));
        QCOMPARE(forward->text(), QStringLiteral("Вперед"));
        QVERIFY(!back->isEnabled() && !forward->isEnabled());

        help->ShowHelpPage(QStringLiteral("Help/interface2.html"));
        QVERIFY(help->isVisible());
        QVERIFY(!help->isModal());
        QCOMPARE(
            help->browser()->source().toLocalFile(), fx.folder.file(QStringLiteral("Help/interface2.html")));
        QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("Загрузка")));
        // The page that opens the window starts the history, so there is nothing to go back to,
        // not even a blank page.
        QVERIFY(!back->isEnabled());

        click(home);
        QCOMPARE(help->browser()->source().toLocalFile(), fx.folder.file(QStringLiteral("Help/index.html")));
        QVERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());
        click(back);
        QCOMPARE(
            help->browser()->source().toLocalFile(), fx.folder.file(QStringLiteral("Help/interface2.html")));
        QVERIFY(forward->isEnabled());
        QVERIFY(!back->isEnabled());
        click(forward);
        QCOMPARE(help->browser()->source().toLocalFile(), fx.folder.file(QStringLiteral("Help/index.html")));
        QVERIFY(!forward->isEnabled());

        // The window keeps its page and history between uses.
        help->hide();
        showActive(help);
        QCOMPARE(help->browser()->source().toLocalFile(), fx.folder.file(QStringLiteral("Help/index.html")));
        QVERIFY(back->isEnabled());
    }

    // Checks the shipped pages as files: present, of some length, declared as UTF-8, and with no
    // dead link between them.
    void helpPagesAreRealAndLinked()
    {
        const QStringList required { QStringLiteral("index.html"), QStringLiteral("interface.html"),
            QStringLiteral("interface2.html"), QStringLiteral("gd.html"), QStringLiteral("arc.html") };
        // Matches links to local files alone. The first group must be non-empty and free of '#'
        // and ':', so "gd.html#top" yields "gd.html", while "#top" and targets with a scheme are
        // passed over.
        const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
        for (const QString& page : required) {
            QFile file(helpSource() + QLatin1Char('/') + page);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
            const QString html = QString::fromUtf8(file.readAll());
            // The size is counted after decoding, so a Cyrillic letter counts once although it
            // takes two bytes in the file.
            QVERIFY2(html.size() > 1500, qPrintable(page));
            QVERIFY2(html.contains(QStringLiteral("charset=utf-8"), Qt::CaseInsensitive), qPrintable(page));
            for (auto it = link.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(QFile::exists(helpSource() + QLatin1Char('/') + target),
                    qPrintable(page + QStringLiteral(" links to a missing ") + target));
            }
        }
        QFile dialog(helpSource() + QStringLiteral("/interface2.html"));
        QVERIFY(dialog.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(dialog.readAll());
        // Terms the page on the exchange dialog has to mention. The term doubles as the failure
        // message, so a failed run names the one that is absent.
        for (const char* topic :
            { "PC", "CP", "MeridexStop", "Подключение", "Выгрузка", "Расписание", "Внедрение", "STARTTLS" })
            QVERIFY2(text.contains(QString::fromUtf8(topic)), topic);
    }

    // The user copies this text into another program, so it is compared character by character,
    // including tabs, doubled blanks and blanks at the line ends. Line numbers count from 0, so
    // the 27 lines run from 0 to 26.
    void configurationSnippet()
    {
        ExchangeFixture fx;
        TDescConfForm* form = fx.windows->descConf();
        QCOMPARE(form->windowTitle(), QStringLiteral("Описание подстройки конфигурации"));
        auto* title = find<QLabel>(form, QStringLiteral("Label1"));
        QCOMPARE(title->text(),
            QStringLiteral("Текст расположенный ниже необходимо внести в глобальный модуль конфигурации"));
        QVERIFY(title->alignment() & Qt::AlignHCenter);
        auto* memo = find<QPlainTextEdit>(form, QStringLiteral("Memo1"));
        QVERIFY(memo->isReadOnly());
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines, TDescConfForm::snippetLines());
        QCOMPARE(lines.size(), 27);
        // One tab and 52 dots, the filler that stands in two blocks of three lines.
        const QString dots = QLatin1Char('\t') + QString(52, QLatin1Char('.'));
        for (int i : { 12, 13, 14, 23, 24, 25 })
            QCOMPARE(lines.at(i), dots);
        QCOMPARE(lines.at(0), QStringLiteral("Процедура  МеридексТестНаОбновление()"));
        QCOMPARE(lines.at(2),
            QStringLiteral(
                "\t\tПредупреждение(\"Через 45 секунд программа будет закрыта.\" +РазделительСтрок+ "
                "\"Сохраните изменения!!!\",30); "));
        QCOMPARE(
            lines.at(17), QStringLiteral("\t\tПредупреждение(\"Обновление еще не законченно    \" ,5);"));
        QCOMPARE(lines.at(22), QStringLiteral("\tОбработкаОжидания(\"МеридексТестНаОбновление\",60);"));
        QCOMPARE(lines.at(26), QStringLiteral("КонецПроцедуры"));
        for (int i : { 6, 10, 21 })
            QCOMPARE(lines.at(i), QString());

        // Esc is sent to the read-only memo, which must let the key through to the form.
        // showSnippet returns once the form has closed.
        ModalWindows::onNext([memo](QWidget*) { QTest::keyClick(memo, Qt::Key_Escape); });
        form->showSnippet();
        QVERIFY(!form->isVisible());
    }

    // Raw nmcli output and the names expected from it. A line is a name, a colon and a type, and a
    // colon or backslash inside the name is escaped with a backslash.
    void dialUpEntries_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << QByteArray("Модем:gsm\nOffice VPN:vpn\n")
                               << words({ "Модем", "Office VPN" });
        // The doubled backslashes belong to the C++ literal. The parser gets `a\:b:vpn`, where the
        // first colon is part of the name and the second ends it, and `c\\d:pppoe`, which stands
        // for `c\d`.
        QTest::newRow("escaped colon and backslash")
            << QByteArray("a\\:b:vpn\nc\\\\d:pppoe\n") << words({ "a:b", "c\\d" });
        // The last line has no line feed and still has to be read.
        QTest::newRow("loopback left out") << QByteArray("lo:loopback\nDSL:pppoe") << words({ "DSL" });
        QTest::newRow("CR LF and empty lines") << QByteArray("x:gsm\r\n\r\ny:vpn\r\n") << words({ "x", "y" });
        QTest::newRow("nothing") << QByteArray() << QStringList();
    }

    void dialUpEntries()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, names);
        QCOMPARE(DialUpEntries::parse(output), names);
    }

    // Covers the process call around the parser. A program that cannot be started gives an empty
    // list, just as having no connections does.
    void dialUpEntriesRunNmcli()
    {
        TempProgramFolder folder;
        QCOMPARE(DialUpEntries::list(folder.file(QStringLiteral("no-such-nmcli"))), QStringList());
        // Created after the first check, and kept in a local because its recorded arguments are
        // read at the end.
        FakeNmcli nmcli(
            folder.file(QStringLiteral("bin")), QByteArray("Модем МТС:gsm\nlo:loopback\nVPN\\: офис:vpn\n"));
        QCOMPARE(
            DialUpEntries::list(), QStringList({ QStringLiteral("Модем МТС"), QStringLiteral("VPN: офис") }));
        // The arguments are recorded one to a line. `-t` asks for the terse form with escaped
        // colons and `-f NAME,TYPE` fixes the field order, and the parser depends on both.
        QCOMPARE(nmcli.lastArguments(), QStringLiteral("-t\n-f\nNAME,TYPE\nconnection\nshow\n"));
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class is defined in this .cpp and
// not in a header.
QTEST_MAIN(TestExchangeWindows)
#include "TestExchangeWindows.moc"
