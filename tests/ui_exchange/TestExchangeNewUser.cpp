// The exchange dialog as a new user meets it: values that cannot work, changes that would be lost, the
// notes of the mail pages and where its windows open.
#include "store/Database.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// closingAfterAChangeAsks compares the whole list of questions with this text, so a reworded
// prompt or a second question fails there.
const QString kSaveQuestion = u"Сохранить изменения?"_s;

// Compound controls such as an editable combo box give the keyboard to an inner child. When the
// focus is on the field or inside it, the field itself is returned, so QCOMPARE(focusOwner(w), w)
// passes for both kinds. Otherwise the result is the widget that does have the focus, or null. The
// equality test is needed because isAncestorOf() is false for the widget itself.
QWidget* focusOwner(QWidget* field)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == field || field->isAncestorOf(focus)) ? field : focus;
}

// The dialog pages a user has on the screen, outer to inner.
QStringList shownPages(QWidget* form)
{
    QStringList pages;
    auto* outer = find<QTabWidget>(form, u"PageControl1"_s);
    // The ampersand that marks a keyboard mnemonic is stripped from the outer captions, so the
    // expected lists can hold the plain page names.
    pages.append(outer->tabText(outer->currentIndex()).remove(u'&'));
    // The outer-to-inner order of the result rests on findChildren() listing a tab widget before
    // the ones nested in it.
    const QList<QTabWidget*> tabs = outer->currentWidget()->findChildren<QTabWidget*>();
    for (QTabWidget* inner : tabs) {
        // Tab widgets on pages that are not current are found too and have to be skipped. With
        // «Почта» open under «Загрузка», the tab widget holding «Основное» is hidden, so the
        // result has two names and not three.
        if (inner->isVisible())
            pages.append(inner->tabText(inner->currentIndex()));
    }
    return pages;
}

} // namespace

// Every test body builds its own ExchangeFixture, which brings the database content, the host
// settings and the recorded questions. An answer has to be queued with setNextAnswer() before the
// click or key that raises the question, and texts() then holds the questions in the order they
// were asked.
class TestExchangeNewUser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, so a handler queued by a test
    // that stopped early does not wait for a window of the next one.
    void cleanup() { ModalWindows::cancelPending(); }

    // Empty cells carry meaning: an empty `oneS` leaves the fixture's path to 1C, an empty `says`
    // means that no question may appear, and an empty `field` skips the focus check. `says` is
    // only a part of the question, so a row may quote just the beginning of a line.
    void valuesThatCannotWorkAreAskedAbout_data()
    {
        QTest::addColumn<QVariantMap>("columns");
        QTest::addColumn<QString>("oneS");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("pages");
        const QString fine;
        // This row proves that the fixture's base raises no question by itself. In the other rows
        // the question is therefore due to the values they override.
        QTest::newRow("all can work") << QVariantMap {} << fine << QString() << QString() << QStringList {};
        // The channel number decides which page is checked: 1 leads to «Почта» and 2 to «FTP»,
        // while rows that leave it alone end up on «Локально». A row about a mail or FTP value has
        // to set the channel as well.
        QTest::newRow("POP3 port 999999")
            << QVariantMap { { u"RecMailFTP"_s, 1 }, { u"RecPOP"_s, u"pop.example.ru"_s },
                   { u"RecPort"_s, u"999999"_s } }
            << fine << u"«Загрузка», «Почта», «Порт»: «999999» - порт должен быть числом от 1 до 65535."_s
            << u"RecPortEdit"_s << QStringList { u"Загрузка"_s, u"Почта"_s };
        QTest::newRow("empty base folder") << QVariantMap { { u"OneSPath"_s, QString() } } << fine
                                           << u"«1С», «Путь к конфигурации»: поле не заполнено."_s
                                           << u"OneSPathCB"_s << QStringList { u"1С"_s };
        QTest::newRow("missing base folder")
            << QVariantMap { { u"OneSPath"_s, u"/nonexistent/Trade"_s } } << fine
            << u"папка «/nonexistent/Trade» не найдена."_s << u"OneSPathCB"_s << QStringList { u"1С"_s };
        QTest::newRow("a mask as the embedding folder")
            << QVariantMap { { u"InjSend"_s, u"y"_s }, { u"InjSendPath"_s, u"*.txt"_s } } << fine
            << u"«Внедрение», «Внедрение», «Расположенные в»: «*.txt» - такой папки нет."_s
            << u"InjSendPathEdit"_s << QStringList { u"Внедрение"_s, u"Внедрение"_s };
        // The body replaces the value 1cv7.exe with the fixture's own path to 1C, a file that
        // exists but whose full name is known only once the fixture is built. For the same reason
        // the expected text stops right after the opening quote.
        QTest::newRow("a file as the extraction folder")
            << QVariantMap { { u"InjRec"_s, u"y"_s }, { u"InjRecPath"_s, u"1cv7.exe"_s } } << fine
            << u"«Внедрение», «Извлечение», «Извлекать в»: «"_s << u"InjRecPathEdit"_s
            << QStringList { u"Внедрение"_s, u"Извлечение"_s };
        // The host is a single space rather than an empty string: blank text has to count as not
        // filled in.
        QTest::newRow("no FTP host to load from")
            << QVariantMap { { u"RecMailFTP"_s, 2 }, { u"RecFTPHost"_s, u" "_s } } << fine
            << u"«Загрузка», «FTP», «Основное», «Хост»: поле не заполнено."_s << u"RecFTPHostEdit"_s
            << QStringList { u"Загрузка"_s, u"FTP"_s, u"Основное"_s };
        // Zero lies just below the accepted range of 1 to 65535, and it too must be reported
        // although it is a valid number.
        QTest::newRow("FTP port 0 to unload to")
            << QVariantMap { { u"SendMailFTP"_s, 2 }, { u"SendFTPHost"_s, u"ftp.example.ru"_s },
                   { u"SendFTPPort"_s, u"0"_s } }
            << fine << u"«Выгрузка», «FTP», «Основное», «Порт»: «0»"_s << u"SendFTPPortSE"_s
            << QStringList { u"Выгрузка"_s, u"FTP"_s, u"Основное"_s };
        // Both hosts are filled so that the proxy port is the first failing value. With the FTP
        // host left blank, the dialog would go back to «Основное» instead of «Прокси».
        QTest::newRow("proxy port 70000")
            << QVariantMap { { u"RecMailFTP"_s, 2 }, { u"RecFTPHost"_s, u"ftp.example.ru"_s },
                   { u"RecFTPProxyType"_s, 3 }, { u"RecFTPProxyHost"_s, u"proxy"_s },
                   { u"RecFTPProxyPort"_s, u"70000"_s } }
            << fine << u"«Загрузка», «FTP», «Прокси», «Порт»: «70000»"_s << u"RecFTPProxyPortEdit"_s
            << QStringList { u"Загрузка"_s, u"FTP"_s, u"Прокси"_s };
        QTest::newRow("no file to load from a folder")
            << QVariantMap { { u"RecLocalFilename"_s, QString() } } << fine
            << u"«Загрузка», «Локально», «Брать файл из»: поле не заполнено."_s << u"RecLocalFileEdit"_s
            << QStringList { u"Загрузка"_s, u"Локально"_s };
        // Two values fail here: the server is blank and 65536 is one past the highest port. The
        // server has to win the focus. The recipient is filled because it is listed before the
        // server and would otherwise be the field to return to.
        QTest::newRow("no SMTP server, port 65536")
            << QVariantMap { { u"SendMailFTP"_s, 1 }, { u"SendEmail"_s, u"filial@example.ru"_s },
                   { u"SendPort"_s, u"65536"_s } }
            << fine << u"«Выгрузка», «Почта», «Адрес сервера SMTP»: поле не заполнено."_s << u"SendSMTPEdit"_s
            << QStringList { u"Выгрузка"_s, u"Почта"_s };
        QTest::newRow("no recipient")
            << QVariantMap { { u"SendMailFTP"_s, 1 }, { u"SendSMTP"_s, u"smtp.example.ru"_s } } << fine
            << u"«Выгрузка», «Почта», «Адрес получателя»: поле не заполнено."_s << u"SendEmailEdit"_s
            << QStringList { u"Выгрузка"_s, u"Почта"_s };
        // The path to 1C belongs to the main window's settings, so this dialog has no field to go
        // back to. The page opened at the start, «Расписание», has to stay in front after "Нет".
        QTest::newRow("1C missing") << QVariantMap {} << u"/nonexistent/1cv7.exe"_s
                                    << u"программа 1С «/nonexistent/1cv7.exe» не найдена"_s << QString()
                                    << QStringList { u"Расписание"_s };
    }

    // "Ok" lists what cannot work in one question; "Нет" goes back to the first such field on its
    // page and stores nothing, "Да" stores every value as it stands.
    void valuesThatCannotWorkAreAskedAbout()
    {
        QFETCH(QVariantMap, columns);
        QFETCH(QString, oneS);
        QFETCH(QString, says);
        QFETCH(QString, field);
        QFETCH(QStringList, pages);
        ExchangeFixture fx;
        if (!oneS.isEmpty())
            fx.host.mainOptions.pathTo1C = oneS;
        QVariantMap record = fx.workingBase();
        // insert() overwrites the fixture's value for the same column, so `record` ends up as the
        // full set of expected values that the last loop compares with the database.
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            record.insert(
                it.key(), it.value() == u"1cv7.exe"_s ? QVariant(fx.host.mainOptions.pathTo1C) : it.value());
        const qint32 id = fx.insertBase(record);
        const QString before = fx.dump(u"bases"_s);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        // Starts on «Расписание», which holds none of the fields under test. Reaching the expected
        // page therefore shows that the dialog moved there itself.
        find<QTabWidget>(form.get(), u"PageControl1"_s)->setCurrentIndex(4);

        // False stands for "Нет". In the row where everything can work no question comes, and this
        // answer is left unused.
        fx.answers.setNextAnswer(false);
        click(find<QPushButton>(form.get(), u"OkBtn"_s));
        if (says.isEmpty()) {
            QVERIFY2(fx.answers.texts().isEmpty(), qPrintable(fx.answers.texts().join(u'\n')));
            QVERIFY(!form->isVisible());
            QCOMPARE(form->result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(fx.answers.texts().size(), 1);
        const QString question = fx.answers.texts().constFirst();
        QVERIFY2(question.contains(says), qPrintable(question));
        QVERIFY2(question.endsWith(u"Сохранить настройки как есть?"_s), qPrintable(question));
        QVERIFY(form->isVisible());
        QCOMPARE(fx.dump(u"bases"_s), before);
        QCOMPARE(shownPages(form.get()), pages);
        if (!field.isEmpty()) {
            QWidget* wanted = find<QWidget>(form.get(), field);
            QVERIFY(wanted->isVisible());
            QCOMPARE(focusOwner(wanted), wanted);
        }

        fx.answers.setNextAnswer(true);
        click(find<QPushButton>(form.get(), u"OkBtn"_s));
        QVERIFY(!form->isVisible());
        // The list grows over the life of the fixture, so two entries mean exactly one new
        // question. Its text must equal the first, which shows that going back altered no value.
        QCOMPARE(fx.answers.texts().size(), 2);
        QCOMPARE(fx.answers.texts().at(1), question);
        // Stored as they stand: nothing corrected behind the user's back.
        const QSqlRecord row = fx.baseRow(id);
        // Values are compared as text because the type read back from a column may differ from the
        // type inserted. The loop covers all columns of the record, not just the overridden ones,
        // so a side effect of saving on another field is caught too.
        for (auto it = record.cbegin(); it != record.cend(); ++it)
            QCOMPARE(row.value(it.key()).toString(), it.value().toString());
    }

    // Every problem is named in one question, in the order of the pages.
    void oneQuestionNamesThemAll()
    {
        ExchangeFixture fx;
        fx.host.mainOptions.pathTo1C.clear();
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        // No answer is queued here. The checks below expect the outcome of "Нет": the focus on the
        // first failing field and no base stored.
        click(find<QPushButton>(form.get(), u"OkBtn"_s));
        QCOMPARE(fx.answers.texts().size(), 1);
        const QStringList lines = fx.answers.texts().constFirst().split(u'\n');
        QCOMPARE(lines.value(0), u"Эти настройки не смогут работать:"_s);
        // The heading, the line after it and the last two lines are cut off. With five problems
        // the text has 9 lines, and mid(2, 5) leaves exactly the five bullets.
        QCOMPARE(lines.mid(2, lines.size() - 4),
            (QStringList { u"• «1С», «Путь к конфигурации»: поле не заполнено."_s,
                u"• «Загрузка», «Почта», «Адрес сервера POP»: поле не заполнено."_s,
                u"• «Выгрузка», «Почта», «Адрес получателя»: поле не заполнено."_s,
                u"• «Выгрузка», «Почта», «Адрес сервера SMTP»: поле не заполнено."_s,
                u"• не указан путь к 1С (главное окно, «Настройки»)."_s }));
        QCOMPARE(focusOwner(find<QWidget>(form.get(), u"OneSPathCB"_s)),
            find<QWidget>(form.get(), u"OneSPathCB"_s));
        QCOMPARE(fx.count(u"bases"_s), 0);
    }

    void closingAfterAChangeAsks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("saved");
        const int yes = int(MessageFunnel::Answer::Yes);
        const int no = int(MessageFunnel::Answer::No);
        const int cancel = int(MessageFunnel::Answer::Cancel);
        // Three ways to close times five cases give 15 rows, so the three must behave alike. The
        // four rows after the loop cover other kinds of change, each with one way of closing.
        for (const char* how : { "button", "Esc", "close box" }) {
            const QString h = QString::fromLatin1(how);
            QTest::addRow("%s, nothing changed", how) << h << u"none"_s << no << false << false << false;
            QTest::addRow("%s, changed and back", how) << h << u"back"_s << no << false << false << false;
            QTest::addRow("%s, name, Да", how) << h << u"name"_s << yes << true << false << true;
            QTest::addRow("%s, name, Нет", how) << h << u"name"_s << no << true << false << false;
            QTest::addRow("%s, name, Отмена", how) << h << u"name"_s << cancel << true << true << false;
        }
        QTest::newRow("a row deleted, Да") << u"Esc"_s << u"row deleted"_s << yes << true << false << true;
        QTest::newRow("a row added, Нет") << u"Esc"_s << u"row added"_s << no << true << false << false;
        QTest::newRow("a row's time window, Отмена")
            << u"button"_s << u"row changed"_s << cancel << true << true << false;
        QTest::newRow("a check box, Да") << u"close box"_s << u"check"_s << yes << true << false << true;
    }

    // Esc, "Отменить" and the close box drop nothing typed without a question.
    void closingAfterAChangeAsks()
    {
        QFETCH(QString, how);
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, open);
        QFETCH(bool, saved);
        ExchangeFixture fx;
        const qint32 id = fx.insertBase(fx.workingBase());
        fx.insertEntry(id, { { u"Day"_s, 8 }, { u"Type"_s, 2 } });
        const QString bases = fx.dump(u"bases"_s);
        const QString entries = fx.dump(u"sync_times"_s);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        QWidget* f = form.get();
        // Filling the controls from the database must not count as a change by itself, or an
        // untouched dialog would ask on closing.
        QVERIFY(!form->changed());
        auto* name = find<QLineEdit>(f, u"NameEdit"_s);
        if (change == u"name"_s) {
            typeInto(name, u"Склад Тула"_s);
        } else if (change == u"back"_s) {
            // The second name has to equal the one that workingBase() stores. The case shows that
            // changed() weighs the present values against the loaded ones and does not merely
            // remember that something was edited; the check box clicked twice tests the same.
            typeInto(name, u"Склад Тула"_s);
            typeInto(name, u"Склад Калуга"_s);
            click(find<QCheckBox>(f, u"RecDelFileCB"_s));
            click(find<QCheckBox>(f, u"RecDelFileCB"_s));
        } else if (change == u"row deleted"_s) {
            // Deleting a row asks a question of its own, which takes this "Да". The first click on
            // AutoCB makes the list usable and the last one puts the box back, so the missing row
            // is the only difference left.
            fx.answers.setNextAnswer(true);
            click(find<QCheckBox>(f, u"AutoCB"_s));
            click(find<QPushButton>(form->rows().first(), u"DelTimeBtn"_s));
            // The row goes away after the click has returned, once the event loop runs, hence the
            // waiting check.
            QTRY_VERIFY(form->rows().isEmpty());
            click(find<QCheckBox>(f, u"AutoCB"_s));
        } else if (change == u"row added"_s) {
            click(find<QCheckBox>(f, u"AutoCB"_s));
            click(find<QPushButton>(f, u"AddTimeBtn"_s));
            click(find<QCheckBox>(f, u"AutoCB"_s));
        } else if (change == u"row changed"_s) {
            form->rows().first()->setTimeWindow(true, QTime(8, 0), QTime(18, 0));
        } else if (change == u"check"_s) {
            click(find<QCheckBox>(f, u"RecCheckOldFileCB"_s));
        }
        QCOMPARE(form->changed(), asked);
        // Counted from here because the deletion above may already have added its own question to
        // the list.
        const qsizetype questionsBefore = fx.answers.texts().size();
        fx.answers.setNextAnswer(MessageFunnel::Answer(answer));
        // Escape goes to the widget with the focus, as it would from a real keyboard, so a control
        // that swallowed the key would be noticed. The form is the fallback when nothing has the
        // focus. close() takes the same close event path as the title bar box.
        if (how == u"button"_s)
            click(find<QPushButton>(f, u"CancelBtn"_s));
        else if (how == u"Esc"_s)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Escape);
        else
            f->close();

        const QStringList questions = fx.answers.texts().mid(questionsBefore);
        QCOMPARE(questions, asked ? QStringList { kSaveQuestion } : QStringList {});
        QCOMPARE(form->isVisible(), open);
        // The result is meaningful only once the dialog has closed. A save must report Accepted;
        // closing unchanged or with "Нет" must report Rejected.
        if (!open)
            QCOMPARE(form->result(), int(saved ? QDialog::Accepted : QDialog::Rejected));
        if (saved) {
            // One differing table is enough, since a new name shows in `bases` and a deleted row
            // in `sync_times`.
            QVERIFY(fx.dump(u"bases"_s) != bases || fx.dump(u"sync_times"_s) != entries);
            if (change == u"name"_s)
                QCOMPARE(fx.baseRow(id).value(u"Name"_s).toString(), u"Склад Тула"_s);
            if (change == u"row deleted"_s)
                QCOMPARE(fx.count(u"sync_times"_s), 0);
        } else {
            QCOMPARE(fx.dump(u"bases"_s), bases);
            // For the row that was added and then refused, this would be 2 if the dialog had
            // stored it before asking.
            QCOMPARE(fx.count(u"sync_times"_s), 1);
        }
    }

    // "Да" saves as "Ok" does: a value that cannot work is asked about first, and "Нет" there keeps
    // the dialog open on that value.
    void savingOnCloseAsksAboutValuesThatCannotWork()
    {
        ExchangeFixture fx;
        const qint32 id = fx.insertBase(fx.workingBase());
        const QString before = fx.dump(u"bases"_s);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        typeInto(find<QLineEdit>(form.get(), u"RecLocalFileEdit"_s), QString());
        // Leaves the page with the emptied field, so that the focus check at the end proves the
        // dialog returned to it.
        find<QTabWidget>(form.get(), u"PageControl1"_s)->setCurrentIndex(0);
        // Two answers are queued and used up in this order: "Да" for saving the changes, then
        // "Нет" for keeping the value that cannot work.
        fx.answers.setNextAnswer(MessageFunnel::Answer::Yes);
        fx.answers.setNextAnswer(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(fx.answers.texts().size(), 2);
        QCOMPARE(fx.answers.texts().at(0), kSaveQuestion);
        QVERIFY(fx.answers.texts().at(1).contains(u"«Загрузка», «Локально», «Брать файл из»"_s));
        QVERIFY(form->isVisible());
        QCOMPARE(fx.dump(u"bases"_s), before);
        QCOMPARE(QApplication::focusWidget(), find<QWidget>(form.get(), u"RecLocalFileEdit"_s));
    }

    void portNotesFollowTheEncryption_data()
    {
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QString>("receive");
        QTest::addColumn<QString>("send");
        QTest::newRow("Нет") << 0 << u"110 по умолчанию"_s << u"25 по умолчанию"_s;
        QTest::newRow("SSL/TLS") << 1 << u"995 по умолчанию"_s << u"465 по умолчанию"_s;
        // STARTTLS begins as a plain connection and upgrades it, so POP3 stays on 110, while mail
        // submission uses 587. Only SSL/TLS from the first byte moves receiving to 995 and sending
        // to 465.
        QTest::newRow("STARTTLS") << 2 << u"110 по умолчанию"_s << u"587 по умолчанию"_s;
    }

    // As stored, and as chosen in the lists.
    void portNotesFollowTheEncryption()
    {
        QFETCH(int, encryption);
        QFETCH(QString, receive);
        QFETCH(QString, send);
        ExchangeFixture fx;
        QVariantMap record = fx.workingBase();
        // Receiving keeps the list index in one column, sending splits it into two flags. Index 1
        // gives SendTLS 1 and SendStartTLS 0, index 2 gives 0 and 1, and index 0 leaves both at 0.
        record.insert(u"RecTLS"_s, encryption);
        record.insert(u"SendTLS"_s, encryption == 1 ? 1 : 0);
        record.insert(u"SendStartTLS"_s, encryption == 2 ? 1 : 0);
        const qint32 id = fx.insertBase(record);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QCOMPARE(find<QLabel>(form.get(), u"RecPortNote"_s)->text(), receive);
        QCOMPARE(find<QLabel>(form.get(), u"SendPortNote"_s)->text(), send);

        auto fresh = fx.makeForm();
        fresh->loadNewBase();
        showActive(fresh.get());
        // The two lists are on different pages, so each is revealed before it can take the focus.
        // A new base starts at index 0, and `encryption` presses of Down therefore end on that
        // same index.
        for (const QString& list : { u"RecTLSCB"_s, u"SendTLSCB"_s }) {
            auto* combo = find<QComboBox>(fresh.get(), list);
            reveal(combo);
            combo->setFocus();
            for (int step = 0; step < encryption; ++step)
                QTest::keyClick(combo, Qt::Key_Down);
            QCOMPARE(combo->currentIndex(), encryption);
        }
        QCOMPARE(find<QLabel>(fresh.get(), u"RecPortNote"_s)->text(), receive);
        QCOMPARE(find<QLabel>(fresh.get(), u"SendPortNote"_s)->text(), send);
        // The note and the default-port button agree.
        click(find<QToolButton>(fresh.get(), u"SpeedButton6"_s));
        // The button writes the bare number into the field. For STARTTLS that is 587, and adding
        // the caption's ending must give the note word for word.
        QCOMPARE(find<QLineEdit>(fresh.get(), u"SendPortEdit"_s)->text() + u" по умолчанию"_s, send);
        click(find<QToolButton>(fresh.get(), u"SpeedButton10"_s));
        QCOMPARE(find<QLineEdit>(fresh.get(), u"RecPortEdit"_s)->text() + u" по умолчанию"_s, receive);
    }

    // The mailbox dialog and the help window open over the dialog, wherever the settings file last
    // had them.
    void windowsOpenOverTheDialog()
    {
        ExchangeFixture fx;
        fx.folder.copyHelpPages();
        // Both windows are given a place at the top left, while the dialog is moved to the bottom
        // right below. A window that simply kept its stored place would fail the checks on its
        // centre.
        fx.windows->itemEdit()->applyPlacement({ 0, 0, 370, 260, false, false });
        fx.windows->help()->applyPlacement({ 0, 0, 500, 400, false, false });
        QVariantMap record = fx.workingBase();
        record.insert(u"SendMailFTP"_s, 1);
        record.insert(u"BaseCode"_s, u"MEG01, MEG02"_s);
        const qint32 id = fx.insertBase(record);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        const QRect screen = form->screen()->availableGeometry();
        form->move(screen.right() - form->frameGeometry().width() - 20,
            screen.bottom() - form->frameGeometry().height() - 20);
        // Moving a window may take effect only after events from the window system are handled,
        // and the frame is read right afterwards.
        QTest::qWait(20);
        const QRect dialog = form->frameGeometry();

        QRect mailbox;
        // The click below does not return while the modal window is open, so the handler must be
        // set beforehand and must close the window itself.
        ModalWindows::onNext([&](QWidget* modal) {
            mailbox = modal->frameGeometry();
            qobject_cast<QDialog*>(modal)->reject();
        });
        click(find<QToolButton>(form.get(), u"SpeedButton9"_s));
        // Only the centre has to lie over the dialog, as the window may reach past its edges. The
        // message prints the numbers needed to understand a failure.
        QVERIFY2(dialog.contains(mailbox.center()),
            qPrintable(u"%1,%2 in %3,%4 %5x%6"_s.arg(mailbox.center().x())
                           .arg(mailbox.center().y())
                           .arg(dialog.x())
                           .arg(dialog.y())
                           .arg(dialog.width())
                           .arg(dialog.height())));

        QTest::mouseClick(find<QWidget>(form.get(), u"HelpLabel"_s), Qt::LeftButton);
        // Help is not modal, so the click returns at once and the test waits for the window. As
        // the dialog sits near the screen corner, the whole help frame is also checked against the
        // available screen area.
        QTRY_VERIFY(fx.windows->help()->isVisible());
        QVERIFY(dialog.contains(fx.windows->help()->frameGeometry().center()));
        QVERIFY(screen.contains(fx.windows->help()->frameGeometry()));
        // Where the user left it, once it is open.
        fx.windows->help()->move(screen.topLeft() + QPoint(10, 10));
        QTest::mouseClick(find<QWidget>(form.get(), u"HelpLabel"_s), Qt::LeftButton);
        QCOMPARE(fx.windows->help()->pos(), screen.topLeft() + QPoint(10, 10));
        fx.windows->help()->hide();
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestExchangeNewUser)
#include "TestExchangeNewUser.moc"
