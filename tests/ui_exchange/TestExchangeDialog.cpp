/*
 * Drives the exchange settings dialog through its real widgets and compares what it shows with
 * what lands in the `bases` and `sync_times` tables. A test builds its own ExchangeFixture, fills
 * or loads a form, works it by keys and clicks, and then reads the row back through the fixture.
 * The helpers at the top tie this together: controls() pairs columns with widgets, shown() and
 * stored() bring both sides to the same text, and typedColumns() also compares SQLite types.
 * Answers to messages and handlers for modal windows have to be queued before the click that opens
 * them, because that click returns only once the window is closed.
 */
#include "platform/PasswordProtector.h"
#include "platform/RegistryStore.h"
#include "store/BaseRecord.h"
#include "store/Database.h"
#include "store/DbValue.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>

namespace {

// The two leads a path hint can have: the first while the base code holds no comma, the second as
// soon as it does. The tests append the example path to the lead, so with several codes the
// example is a folder such as "/raspred/" and otherwise a file such as "/raspred/MEG1.zip".
const QString kSingleHint = QStringLiteral("Необходимо указывать путь с именем файла. Например, ");
const QString kSeveralHint = QStringLiteral("Необходимо указывать только путь. Например, ");

// The test's values are made up and partly cannot work (folders that do not exist): "Ok" asks
// "Сохранить настройки как есть?", and the test answers "Да".
void okAsTheyStand(ExchangeFixture& fx)
{
    // Call this before the click or key that confirms, since the question is asked and answered
    // while that event is being handled. It covers one question only, so a test that confirms
    // twice queues the answer twice.
    fx.answers.setNextAnswer(true);
}

// What the dialog said besides that question.
QStringList otherMessages(const ExchangeFixture& fx)
{
    // Works on the list of texts shown so far, not only on those of the last OK. The question is
    // matched by its ending, so whatever text precedes it in the same message is dropped together
    // with it. An empty result therefore means the dialog said nothing but that question.
    QStringList texts = fx.answers.texts();
    texts.removeIf(
        [](const QString& text) { return text.endsWith(QStringLiteral("Сохранить настройки как есть?")); });
    return texts;
}

// Every edited column and the control that shows it.
const QList<QPair<QString, QString>>& controls()
{
    // Built once and then shared by the tests. A second part with three comma-separated names is a
    // radio group, and the order of the names matters: shown() turns the position of the checked
    // button into the stored code. SendTLS and SendStartTLS both point at SendTLSCB, so 71 columns
    // are listed but fewer widgets.
    static const QList<QPair<QString, QString>> list {
        { QStringLiteral("Name"), QStringLiteral("NameEdit") },
        { QStringLiteral("AutoConn"), QStringLiteral("AutoConnCB") },
        { QStringLiteral("AutoConnName"), QStringLiteral("AutoConnsCB") },
        { QStringLiteral("ConnLogin"), QStringLiteral("ConnLoginEdit") },
        { QStringLiteral("ConnPsw"), QStringLiteral("ConnPswEdit") },
        { QStringLiteral("AutoDisConn"), QStringLiteral("AutoDisConnCB") },
        { QStringLiteral("AutoDisConnName"), QStringLiteral("AutoDisConnsCB") },
        { QStringLiteral("OneSPath"), QStringLiteral("OneSPathCB") },
        { QStringLiteral("OneSLogin"), QStringLiteral("OneSLoginEdit") },
        { QStringLiteral("OneSPsw"), QStringLiteral("OneSPswEdit") },
        { QStringLiteral("SendMailFTP"), QStringLiteral("SendMailRB,SendFTPRB,SendLocalRB") },
        { QStringLiteral("SendHeader"), QStringLiteral("SendHeaderEdit") },
        { QStringLiteral("SendEmail"), QStringLiteral("SendEmailEdit") },
        { QStringLiteral("SendSMTP"), QStringLiteral("SendSMTPEdit") },
        { QStringLiteral("SendPort"), QStringLiteral("SendPortEdit") },
        { QStringLiteral("SendAuth"), QStringLiteral("SendAuthCB") },
        { QStringLiteral("SendLogin"), QStringLiteral("SendLoginEdit") },
        { QStringLiteral("SendPsw"), QStringLiteral("SendPswEdit") },
        { QStringLiteral("SendFile"), QStringLiteral("SendFileEdit") },
        { QStringLiteral("SendFTPHost"), QStringLiteral("SendFTPHostEdit") },
        { QStringLiteral("SendFTPLogin"), QStringLiteral("SendFTPLoginEdit") },
        { QStringLiteral("SendFTPPsw"), QStringLiteral("SendFTPPswEdit") },
        { QStringLiteral("SendFTPFile"), QStringLiteral("SendFTPFileEdit") },
        { QStringLiteral("RecMailFTP"), QStringLiteral("RecMailRB,RecFTPRB,RecLocalRB") },
        { QStringLiteral("RecPOP"), QStringLiteral("RecPopEdit") },
        { QStringLiteral("RecPort"), QStringLiteral("RecPortEdit") },
        { QStringLiteral("RecLogin"), QStringLiteral("RecLoginEdit") },
        { QStringLiteral("RecPsw"), QStringLiteral("RecPswEdit") },
        { QStringLiteral("RecHeader"), QStringLiteral("RecHeaderEdit") },
        { QStringLiteral("RecDir"), QStringLiteral("RecDirEdit") },
        { QStringLiteral("RecDelFile"), QStringLiteral("RecDelFileCB") },
        { QStringLiteral("RecOld"), QStringLiteral("RecOldSE") },
        { QStringLiteral("RecFTPHost"), QStringLiteral("RecFTPHostEdit") },
        { QStringLiteral("RecFtpLogin"), QStringLiteral("RecFtpLoginEdit") },
        { QStringLiteral("RecFTPPsw"), QStringLiteral("RecFTPPswEdit") },
        { QStringLiteral("RecFTPFile"), QStringLiteral("RecFTPFileEdit") },
        { QStringLiteral("AutoExchange"), QStringLiteral("AutoCB") },
        { QStringLiteral("RecFTPProxyType"), QStringLiteral("RecFTPProxyTypeCB") },
        { QStringLiteral("RecFTPProxyHost"), QStringLiteral("RecFTPProxyHostEdit") },
        { QStringLiteral("RecFTPProxyPort"), QStringLiteral("RecFTPProxyPortEdit") },
        { QStringLiteral("RecFTPProxyUser"), QStringLiteral("RecFTPProxyUserEdit") },
        { QStringLiteral("RecFTPProxyPsw"), QStringLiteral("RecFTPProxyPswEdit") },
        { QStringLiteral("RecMono"), QStringLiteral("RecMonoCB") },
        { QStringLiteral("SendFTPProxyType"), QStringLiteral("SendFTPProxyTypeCB") },
        { QStringLiteral("SendFTPProxyHost"), QStringLiteral("SendFTPProxyHostEdit") },
        { QStringLiteral("SendFTPProxyPort"), QStringLiteral("SendFTPProxyPortEdit") },
        { QStringLiteral("SendFTPProxyUser"), QStringLiteral("SendFTPProxyUserEdit") },
        { QStringLiteral("SendFTPProxyPsw"), QStringLiteral("SendFTPProxyPswEdit") },
        { QStringLiteral("BaseCode"), QStringLiteral("BaseCodeEdit") },
        { QStringLiteral("SendTLS"), QStringLiteral("SendTLSCB") },
        { QStringLiteral("RecLocalFilename"), QStringLiteral("RecLocalFileEdit") },
        { QStringLiteral("SendLocalFilename"), QStringLiteral("SendLocalFileEdit") },
        { QStringLiteral("RecFTPPort"), QStringLiteral("RecFTPPortSE") },
        { QStringLiteral("SendFTPPort"), QStringLiteral("SendFTPPortSE") },
        { QStringLiteral("OneSTimeout"), QStringLiteral("OneSTimeoutSE") },
        { QStringLiteral("InjSend"), QStringLiteral("InjOnSendCB") },
        { QStringLiteral("InjSendPath"), QStringLiteral("InjSendPathEdit") },
        { QStringLiteral("InjSendMask"), QStringLiteral("InjSendMaskEdit") },
        { QStringLiteral("InjSendType"), QStringLiteral("InjSendAllCB,InjSendOnlyNewCB,InjSendNewChangeCB") },
        { QStringLiteral("InjSendExc"), QStringLiteral("InjSendExcMemo") },
        { QStringLiteral("InjRec"), QStringLiteral("InjOnRecCB") },
        { QStringLiteral("InjRecPath"), QStringLiteral("InjRecPathEdit") },
        { QStringLiteral("InjRecExc"), QStringLiteral("InjRecExcMemo") },
        { QStringLiteral("RecHardFreeUsers"), QStringLiteral("RecHardFreeUsersCB") },
        { QStringLiteral("RecCheckOldFile"), QStringLiteral("RecCheckOldFileCB") },
        { QStringLiteral("RecTLS"), QStringLiteral("RecTLSCB") },
        { QStringLiteral("SendStartTLS"), QStringLiteral("SendTLSCB") },
        { QStringLiteral("RecFTPPassive"), QStringLiteral("RecFTPPassiveCB") },
        { QStringLiteral("SendFTPPassive"), QStringLiteral("SendFTPPassiveCB") },
        { QStringLiteral("RecFTPTLS"), QStringLiteral("RecFTPTLSCB") },
        { QStringLiteral("SendFTPTLS"), QStringLiteral("SendFTPTLSCB") },
    };
    return list;
}

// Decides by the name alone: a column is a password when it ends in "Psw", in exactly this letter
// case. A password column named otherwise would be compared in its protected form by stored() and
// would miss the protection check.
bool isPassword(const QString& column)
{
    return column.endsWith(QLatin1String("Psw"));
}

// What a control shows, in the column's stored form (passwords in clear, radio groups as the code).
QString shown(QWidget* form, const QString& column, const QString& widgets)
{
    // Three names mean a radio group and one name means a single widget; the count is what
    // separates the two cases, so a pair of names would be read as its first widget only.
    const QStringList names = widgets.split(QLatin1Char(','));
    if (names.size() == 3) {
        // Transport codes start at 1 and InjSendType starts at 0. With SendLocalRB checked the
        // position is 2 and the result is "3"; with InjSendOnlyNewCB checked the position is 1 and
        // the result is "1". With no button checked the text is "none", which cannot equal a
        // stored number, so the comparison fails visibly.
        const int base = column == QLatin1String("InjSendType") ? 0 : 1;
        for (int i = 0; i < 3; ++i) {
            if (find<QRadioButton>(form, names.at(i))->isChecked())
                return QString::number(base + i);
        }
        return QStringLiteral("none");
    }
    // Looked up as a plain QWidget first, because the column does not tell which class the control
    // has; the casts below find that out. A name that does not exist ends the program inside
    // find().
    QWidget* widget = find<QWidget>(form, names.first());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (column == QLatin1String("AutoExchange"))
            return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        // Check boxes are stored in two ways: these columns hold the letters "y" and "n", the
        // others hold 1 and 0. A new letter column has to be added to this list, or its checked
        // box would read "1" against a stored "y".
        const bool yn = QStringList { QStringLiteral("RecMono"), QStringLiteral("InjSend"),
            QStringLiteral("InjRec"), QStringLiteral("RecHardFreeUsers"), QStringLiteral("RecCheckOldFile"),
            QStringLiteral("RecFTPPassive"), QStringLiteral("SendFTPPassive") }
                            .contains(column);
        if (yn)
            return check->isChecked() ? QStringLiteral("y") : QStringLiteral("n");
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    // The memo separates its lines with a bare LF while the column holds CR LF, so the breaks are
    // converted before the comparison. Two lines "*.tmp" and "old.ert" become "*.tmp\r\nold.ert".
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // These lists are stored as the position of the chosen item, so the translated item text
        // does not matter. With no item chosen the position is -1 and the result is "-1".
        if (column.endsWith(QLatin1String("ProxyType"))
            || QStringList { QStringLiteral("RecTLS"), QStringLiteral("RecFTPTLS"),
                QStringLiteral("SendFTPTLS") }
                   .contains(column))
            return QString::number(combo->currentIndex());
        // One list for the two columns of the unload: 1 SSL/TLS, 2 STARTTLS.
        if (column == QLatin1String("SendTLS"))
            return combo->currentIndex() == 1 ? QStringLiteral("1") : QStringLiteral("0");
        // Together with the branch above this splits one position into two columns: position 0
        // gives "0" and "0", position 1 gives "1" and "0", position 2 gives "0" and "1". The two
        // columns can thus not both read "1" from one list.
        if (column == QLatin1String("SendStartTLS"))
            return combo->currentIndex() == 2 ? QStringLiteral("1") : QStringLiteral("0");
        return combo->currentText();
    }
    // Reached when the widget is none of the classes handled above. It ends the program rather
    // than returning an empty text, which could match an empty column by chance.
    qFatal("unknown control %s", qPrintable(names.first()));
}

// The stored value of a column as text, passwords opened.
QString stored(const QSqlRecord& row, const QString& column)
{
    // A NULL column turns into an empty text here, so this helper does not tell NULL from ''.
    // Tests that care about the difference use typedColumns() instead.
    const QString value = row.value(column).toString();
    return isPassword(column) ? PasswordProtector::unprotect(value) : value;
}

// "Column=typeof:value" of every edited column, so that NULL, '' and 21 against '21' differ.
QStringList typedColumns(qint32 id)
{
    // Builds one SELECT with an expression per edited column and runs it for a single row. The
    // coalesce is needed because joining NULL with || yields NULL and would lose the type too;
    // with it a NULL column reads "null:" and an empty text reads "text:". Passwords stay in their
    // protected form.
    QStringList parts;
    for (const QString& column : BaseRecord::editedColumns())
        parts << QStringLiteral("typeof(`%1`) || ':' || coalesce(`%1`, '')").arg(column);
    QSqlQuery query = Database::run(
        QStringLiteral("SELECT %1 FROM `bases` WHERE `ID`=%2").arg(parts.join(QStringLiteral(", "))).arg(id));
    QStringList values;
    // The expressions were added in the order of editedColumns(), so result column i belongs to
    // name i. A stored 365 in RecOld becomes "RecOld=integer:365". An unknown id leaves the list
    // empty.
    if (query.next()) {
        for (int i = 0; i < BaseRecord::editedColumns().size(); ++i)
            values << BaseRecord::editedColumns().at(i) + QLatin1Char('=') + query.value(i).toString();
    }
    return values;
}

// Picks an item by keyboard: Home goes to the first item, then one Down per step, so index 2 takes
// Home, Down, Down. The list passes through the items on the way, and the form reacts to each of
// them. The combo box has to be enabled, because a disabled one does not take the keys.
void choose(QComboBox* combo, int index)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

// A record with a value different from the new-base one in every edited column.
QVariantMap fullRecord()
{
    // Passwords are protected here because the record goes straight into the table, past the
    // dialog that would otherwise protect them. The literals hold Cyrillic, hence the conversion
    // from UTF-8.
    const auto p = [](const char* clear) { return PasswordProtector::protect(QString::fromUtf8(clear)); };
    // The value types matter as much as the values: ports are texts, counters and codes are
    // integers, and flags are either 1 or "y"/"n", so that typedColumns() can notice a save that
    // changes the type. Tests also rely on the switches being on: sending is by FTP, AutoExchange
    // is 1, and InjSend and InjRec are "y", which keeps the dependent controls enabled.
    return {
        { QStringLiteral("Name"), QStringLiteral("Торговля: центр") },
        { QStringLiteral("AutoConn"), 1 },
        { QStringLiteral("AutoConnName"), QStringLiteral("Модем МТС") },
        { QStringLiteral("ConnLogin"), QStringLiteral("mts") },
        { QStringLiteral("ConnPsw"), p("mts-пароль") },
        { QStringLiteral("AutoDisConn"), 1 },
        { QStringLiteral("AutoDisConnName"), QStringLiteral("VPN: офис") },
        { QStringLiteral("OneSPath"), QStringLiteral("/srv/1c/Торговля") },
        { QStringLiteral("OneSLogin"), QStringLiteral("Админ") },
        { QStringLiteral("OneSPsw"), p("1c-secret") },
        { QStringLiteral("SendMailFTP"), 2 },
        { QStringLiteral("SendHeader"), QStringLiteral("MEG0.zip") },
        { QStringLiteral("SendEmail"), QStringLiteral("a@x.ru, , c@x.ru") },
        { QStringLiteral("SendSMTP"), QStringLiteral("smtp.x.ru") },
        { QStringLiteral("SendPort"), QStringLiteral("465") },
        { QStringLiteral("SendAuth"), 1 },
        { QStringLiteral("SendLogin"), QStringLiteral("sender@x.ru") },
        { QStringLiteral("SendPsw"), p("smtp-pw") },
        { QStringLiteral("SendFile"), QStringLiteral("/srv/1c/Торговля/CP/MEG0.zip") },
        { QStringLiteral("SendFTPHost"), QStringLiteral("ftp.out.ru") },
        { QStringLiteral("SendFTPLogin"), QStringLiteral("outuser") },
        { QStringLiteral("SendFTPPsw"), p("ftp-out") },
        { QStringLiteral("SendFTPFile"), QStringLiteral("/raspred/MEG0.zip") },
        { QStringLiteral("RecMailFTP"), 3 },
        { QStringLiteral("RecPOP"), QStringLiteral("pop.x.ru") },
        { QStringLiteral("RecPort"), QStringLiteral("995") },
        { QStringLiteral("RecLogin"), QStringLiteral("reader") },
        { QStringLiteral("RecPsw"), p("pop-pw") },
        { QStringLiteral("RecHeader"), QStringLiteral("MEG1") },
        { QStringLiteral("RecDir"), QStringLiteral("/srv/1c/Торговля/PC") },
        { QStringLiteral("RecDelFile"), 1 },
        { QStringLiteral("RecOld"), 365 },
        { QStringLiteral("RecFTPHost"), QStringLiteral("ftp.in.ru") },
        { QStringLiteral("RecFtpLogin"), QStringLiteral("inuser") },
        { QStringLiteral("RecFTPPsw"), p("ftp-in") },
        { QStringLiteral("RecFTPFile"), QStringLiteral("/raspred/MEG1.zip") },
        { QStringLiteral("AutoExchange"), 1 },
        { QStringLiteral("RecFTPProxyType"), 5 },
        { QStringLiteral("RecFTPProxyHost"), QStringLiteral("proxy.in") },
        { QStringLiteral("RecFTPProxyPort"), QStringLiteral("3128") },
        { QStringLiteral("RecFTPProxyUser"), QStringLiteral("pin") },
        { QStringLiteral("RecFTPProxyPsw"), p("proxy-in") },
        { QStringLiteral("RecMono"), QStringLiteral("n") },
        { QStringLiteral("SendFTPProxyType"), 4 },
        { QStringLiteral("SendFTPProxyHost"), QStringLiteral("proxy.out") },
        { QStringLiteral("SendFTPProxyPort"), QStringLiteral("1080") },
        { QStringLiteral("SendFTPProxyUser"), QStringLiteral("pout") },
        { QStringLiteral("SendFTPProxyPsw"), p("proxy-out") },
        { QStringLiteral("BaseCode"), QStringLiteral("MEG") },
        { QStringLiteral("SendTLS"), 1 },
        { QStringLiteral("RecLocalFilename"), QStringLiteral("/mnt/obmen/MEG1.zip") },
        { QStringLiteral("SendLocalFilename"), QStringLiteral("/mnt/obmen/MEG0.zip") },
        { QStringLiteral("RecFTPPort"), QStringLiteral("2121") },
        { QStringLiteral("SendFTPPort"), QStringLiteral("990") },
        { QStringLiteral("OneSTimeout"), 999999 },
        { QStringLiteral("InjSend"), QStringLiteral("y") },
        { QStringLiteral("InjSendPath"), QStringLiteral("/srv/inj/") },
        { QStringLiteral("InjSendMask"), QStringLiteral("*.ert") },
        { QStringLiteral("InjSendType"), 0 },
        { QStringLiteral("InjSendExc"), QStringLiteral("*.tmp\r\nold.ert\r\n") },
        { QStringLiteral("InjRec"), QStringLiteral("y") },
        { QStringLiteral("InjRecPath"), QStringLiteral("/srv/out/") },
        { QStringLiteral("InjRecExc"), QStringLiteral("*.bak") },
        { QStringLiteral("RecHardFreeUsers"), QStringLiteral("n") },
        { QStringLiteral("RecCheckOldFile"), QStringLiteral("n") },
        { QStringLiteral("RecTLS"), 2 },
        // SendTLS wins over it, so it can differ from a new base's value only while SendTLS is off.
        { QStringLiteral("SendStartTLS"), 0 },
        { QStringLiteral("RecFTPPassive"), QStringLiteral("n") },
        { QStringLiteral("SendFTPPassive"), QStringLiteral("n") },
        { QStringLiteral("RecFTPTLS"), 2 },
        { QStringLiteral("SendFTPTLS"), 1 },
    };
}

QByteArray nmcliOutput()
{
    // Terse output of nmcli has one "name:type" pair per line and escapes a colon inside a name as
    // "\:", so the second name has to come out as "VPN: офис". The order counts:
    // typedValuesReachEveryColumn() picks the modem at position 0 and the VPN at position 1. Of
    // the four connections, loadingEdgeValues() expects three in the list.
    return QByteArray("Модем МТС:gsm\nVPN\\: офис:vpn\nlo:loopback\nWired connection 1:802-3-ethernet\n");
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot named like another plus "_data"
// supplies the rows for it. Test functions share no data through members: each creates its own
// fixture with a fresh folder and database, so they can be run singly or in another order. The
// form is declared after the fixture and is therefore destroyed before it.
class TestExchangeDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Opens the dialog the way the main window would, through the blocking NewBase(), and confirms
    // it untouched. The stored row then shows which defaults a new base gets.
    void newBaseStoresTheNewBaseValues()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        bool shownRight = false;
        // Registered before NewBase(), which does not return until the dialog is closed. The
        // findings go into a flag that is checked afterwards, because QVERIFY inside a lambda
        // would only leave the lambda, and the dialog would stay open without its OK click.
        ModalWindows::onNext([&](QWidget* modal) {
            shownRight = modal == form.get() && form->windowTitle() == QStringLiteral("Найстройка обмена")
                && find<QTabWidget>(form.get(), QStringLiteral("PageControl1"))->currentIndex() == 0
                && find<QLabel>(form.get(), QStringLiteral("LastReadLabel"))->text()
                    == QStringLiteral("Последняя загрузка: отсутствует информация")
                && find<QLabel>(form.get(), QStringLiteral("LastWriteLabel"))->text()
                    == QStringLiteral("Последняя выгрузка: отсутствует информация")
                && find<QLabel>(form.get(), QStringLiteral("LastDoLabel"))->text()
                    == QStringLiteral("Последняя загрузка->выгрузка: отсутствует информация")
                && find<QTabWidget>(form.get(), QStringLiteral("RecFTPPageControl"))->currentIndex() == 0;
            okAsTheyStand(fx);
            click(find<QPushButton>(modal, QStringLiteral("OkBtn")));
        });
        QVERIFY(form->NewBase());
        QVERIFY(shownRight);
        QCOMPARE(fx.count(QStringLiteral("bases")), 1);
        // An untouched new base has an empty schedule, so no schedule row may be written along
        // with it. The id below is 1 because the database is fresh and this is its first base.
        QCOMPARE(fx.count(QStringLiteral("sync_times")), 0);
        QCOMPARE(form->EditedBaseId(), 1);
        const QSqlRecord row = fx.baseRow(1);
        // The injection folders start at the user's home folder with a closing slash, the same
        // form folderPickers() expects in these two fields.
        const QString home = QDir::homePath() + QLatin1Char('/');
        // Values are compared as text whatever their SQLite type, so integers and texts look alike
        // here; typedColumns() is the stricter check. The last entries expect empty texts, which a
        // NULL would satisfy as well.
        const QList<QPair<const char*, QString>> expected {
            { "Name", QStringLiteral("Новый обмен") },
            { "SendMailFTP", QStringLiteral("1") },
            { "RecMailFTP", QStringLiteral("1") },
            { "SendPort", QStringLiteral("25") },
            { "RecPort", QStringLiteral("110") },
            { "RecFTPPort", QStringLiteral("21") },
            { "SendFTPPort", QStringLiteral("21") },
            { "RecFTPProxyPort", QStringLiteral("8080") },
            { "SendFTPProxyPort", QStringLiteral("8080") },
            { "OneSTimeout", QStringLiteral("20") },
            { "RecOld", QStringLiteral("3") },
            { "RecMono", QStringLiteral("y") },
            { "RecHardFreeUsers", QStringLiteral("y") },
            { "RecCheckOldFile", QStringLiteral("y") },
            { "InjSend", QStringLiteral("n") },
            { "InjRec", QStringLiteral("n") },
            { "InjSendPath", home },
            { "InjRecPath", home },
            { "InjSendMask", QStringLiteral("*.*") },
            { "InjSendType", QStringLiteral("2") },
            { "AutoExchange", QStringLiteral("0") },
            { "AutoConn", QStringLiteral("0") },
            { "AutoDisConn", QStringLiteral("0") },
            { "SendAuth", QStringLiteral("0") },
            { "SendTLS", QStringLiteral("0") },
            { "SendStartTLS", QStringLiteral("0") },
            { "RecTLS", QStringLiteral("0") },
            { "RecFTPPassive", QStringLiteral("y") },
            { "SendFTPPassive", QStringLiteral("y") },
            { "RecFTPTLS", QStringLiteral("0") },
            { "SendFTPTLS", QStringLiteral("0") },
            { "RecDelFile", QStringLiteral("0") },
            { "RecFTPProxyType", QStringLiteral("0") },
            { "SendFTPProxyType", QStringLiteral("0") },
            { "BaseCode", QString() },
            { "OneSPath", QString() },
            { "AutoConnName", QString() },
            { "InjSendExc", QString() },
        };
        for (const auto& [column, value] : expected)
            QCOMPARE(row.value(QString::fromLatin1(column)).toString(), value);
        for (const QString& column : BaseRecord::passwordColumns()) {
            // An empty password stays empty; there is nothing to protect.
            QCOMPARE(row.value(column).toString(), QString());
        }
        // A NULL time stands for "has not run yet" and is what the labels checked above render as
        // "отсутствует информация".
        QVERIFY(row.isNull(QStringLiteral("LastDoRead")));
    }

    // Enters a value in the fields of the dialog, saves, and follows the values into the row and
    // back into a second dialog. The order of the steps matters, because a field can be typed into
    // only while its transport, check box or proxy kind keeps it enabled.
    void typedValuesReachEveryColumn()
    {
        ExchangeFixture fx;
        // Put on PATH before the form is made, so the connection lists come from nmcliOutput() and
        // not from the machine running the test. The positions chosen below depend on it.
        FakeNmcli nmcli(fx.folder.file(QStringLiteral("bin")), nmcliOutput());
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // Checks that the field is enabled before typing, so a wrong order of steps is reported
        // with the name of the field. A failed QVERIFY2 here leaves only the lambda; the test goes
        // on but is counted as failed.
        const auto edit = [&](const char* name, const QString& text) {
            QWidget* w = find<QWidget>(f, QString::fromLatin1(name));
            QVERIFY2(w->isEnabled(), name);
            typeInto(w, text);
        };
        const auto press = [&](const char* name) {
            QWidget* w = find<QWidget>(f, QString::fromLatin1(name));
            QVERIFY2(w->isEnabled(), name);
            click(w);
        };

        edit("NameEdit", QStringLiteral("Склад №2; \"север\""));
        // The path box is an editable combo box, so the text is typed into the line edit inside it
        // instead of into a named field.
        typeInto(
            find<QComboBox>(f, QStringLiteral("OneSPathCB"))->lineEdit(), QStringLiteral("/srv/1c/Склад"));
        edit("OneSLoginEdit", QStringLiteral("Кладовщик"));
        edit("OneSPswEdit", QStringLiteral("пароль 1С"));
        // Typed with blanks on both sides on purpose: the row is expected to hold "SK1". The code
        // has no comma, which keeps the folder, file and subject fields below enabled.
        edit("BaseCodeEdit", QStringLiteral("  SK1  "));
        edit("OneSTimeoutSE", QStringLiteral("45"));

        // The box comes first because it enables the connection list and the login fields.
        // Position 1 is the VPN, whose name must arrive in the row without the backslash nmcli put
        // before the colon.
        press("AutoConnCB");
        choose(find<QComboBox>(f, QStringLiteral("AutoConnsCB")), 1);
        edit("ConnLoginEdit", QStringLiteral("vpnuser"));
        edit("ConnPswEdit", QStringLiteral("vpn-pw"));
        press("AutoDisConnCB");
        choose(find<QComboBox>(f, QStringLiteral("AutoDisConnsCB")), 0);

        edit("RecDirEdit", QStringLiteral("/srv/1c/Склад/PC"));
        press("RecDelFileCB");
        press("RecCheckOldFileCB");
        // The POP fields are enabled only while mail is the receive transport, which is how a new
        // base starts, so they are filled before the switch to FTP. The port 1110 is typed before
        // the encryption is chosen and must survive that choice, since it is not one of the usual
        // ports.
        edit("RecPopEdit", QStringLiteral("pop.sklad.ru"));
        edit("RecPortEdit", QStringLiteral("1110"));
        choose(find<QComboBox>(f, QStringLiteral("RecTLSCB")), 1);
        edit("RecLoginEdit", QStringLiteral("popuser"));
        edit("RecPswEdit", QStringLiteral("pop-pw"));
        edit("RecHeaderEdit", QStringLiteral("SK11.zip"));
        edit("RecOldSE", QStringLiteral("7"));
        press("RecFTPRB");
        edit("RecFTPHostEdit", QStringLiteral("ftp.in"));
        edit("RecFTPPortSE", QStringLiteral("2121"));
        edit("RecFtpLoginEdit", QStringLiteral("ftpin"));
        edit("RecFTPPswEdit", QStringLiteral("ftpin-pw"));
        edit("RecFTPFileEdit", QStringLiteral("/in/SK11.zip"));
        choose(find<QComboBox>(f, QStringLiteral("RecFTPTLSCB")), 2);
        press("RecFTPPassiveCB");
        // The proxy kind has to be chosen before the proxy fields, because they stay disabled
        // while the kind is 0.
        choose(find<QComboBox>(f, QStringLiteral("RecFTPProxyTypeCB")), 3);
        edit("RecFTPProxyHostEdit", QStringLiteral("proxy.in"));
        edit("RecFTPProxyPortEdit", QStringLiteral("3128"));
        edit("RecFTPProxyUserEdit", QStringLiteral("pin"));
        edit("RecFTPProxyPswEdit", QStringLiteral("pin-pw"));
        // The folder field is filled during a short visit to the folder transport, then FTP is
        // chosen again. The row must hold code 2 for FTP and still keep the mail and folder
        // values, which shows that fields of the transports not in use are saved too.
        press("RecLocalRB");
        edit("RecLocalFileEdit", QStringLiteral("/mnt/in/SK11.zip"));
        press("RecFTPRB");
        // Switching RecMonoCB off disables RecHardFreeUsersCB but does not clear it, so the row is
        // expected to have "n" in RecMono and still "y" in RecHardFreeUsers.
        press("RecMonoCB");

        edit("SendFileEdit", QStringLiteral("/srv/1c/Склад/CP/SK10.zip"));
        edit("SendHeaderEdit", QStringLiteral("SK10.zip"));
        edit("SendEmailEdit", QStringLiteral("center@sklad.ru"));
        edit("SendSMTPEdit", QStringLiteral("smtp.sklad.ru"));
        // Choosing SSL/TLS moves the untouched port from 25 to 465, and the button then sets the
        // usual port of that form, which is 465 again. The expected SendPort below comes from
        // here, as no port is typed for sending.
        choose(find<QComboBox>(f, QStringLiteral("SendTLSCB")), 1);
        press("SpeedButton6");
        // The login fields for SMTP open only with this box checked and mail as the send
        // transport, so both come before the switch to FTP.
        press("SendAuthCB");
        edit("SendLoginEdit", QStringLiteral("sender"));
        edit("SendPswEdit", QStringLiteral("smtp-pw"));
        press("SendFTPRB");
        edit("SendFTPHostEdit", QStringLiteral("ftp.out"));
        edit("SendFTPPortSE", QStringLiteral("2100"));
        edit("SendFTPLoginEdit", QStringLiteral("ftpout"));
        edit("SendFTPPswEdit", QStringLiteral("ftpout-pw"));
        edit("SendFTPFileEdit", QStringLiteral("/out/SK10.zip"));
        choose(find<QComboBox>(f, QStringLiteral("SendFTPTLSCB")), 1);
        choose(find<QComboBox>(f, QStringLiteral("SendFTPProxyTypeCB")), 5);
        edit("SendFTPProxyHostEdit", QStringLiteral("proxy.out"));
        edit("SendFTPProxyPortEdit", QStringLiteral("8081"));
        edit("SendFTPProxyUserEdit", QStringLiteral("pout"));
        edit("SendFTPProxyPswEdit", QStringLiteral("pout-pw"));
        // Chosen last among the send transports, so SendMailFTP ends as 3 while the mail and FTP
        // fields keep what was typed before.
        press("SendLocalRB");
        edit("SendLocalFileEdit", QStringLiteral("/mnt/out/SK10.zip"));

        press("AutoCB");
        press("InjOnSendCB");
        edit("InjSendPathEdit", QStringLiteral("/srv/inj/"));
        edit("InjSendMaskEdit", QStringLiteral("*.ert"));
        press("InjSendOnlyNewCB");
        // The lines are typed with a real Enter between them. Enter must add a line here and not
        // confirm the dialog, and the two lines must be stored with CR LF between them.
        auto* sendMemo = find<QPlainTextEdit>(f, QStringLiteral("InjSendExcMemo"));
        sendMemo->setFocus();
        typeText(sendMemo, QStringLiteral("*.tmp"));
        QTest::keyClick(sendMemo, Qt::Key_Return);
        typeText(sendMemo, QStringLiteral("черновик.ert"));
        press("InjOnRecCB");
        edit("InjRecPathEdit", QStringLiteral("/srv/extract/"));
        auto* recMemo = find<QPlainTextEdit>(f, QStringLiteral("InjRecExcMemo"));
        recMemo->setFocus();
        typeText(recMemo, QStringLiteral("*.bak"));

        okAsTheyStand(fx);
        click(find<QPushButton>(f, QStringLiteral("OkBtn")));
        // The form was shown without a blocking call, so its outcome is read afterwards from
        // result() and from being hidden.
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Accepted));

        const QSqlRecord row = fx.baseRow(form->EditedBaseId());
        // Passwords stand here in clear, because both stored() and shown() give them so. Columns
        // the test did not touch, such as SendFTPPassive, are expected with the value of a new
        // base.
        const QMap<QString, QString> expected {
            { QStringLiteral("Name"), QStringLiteral("Склад №2; \"север\"") },
            { QStringLiteral("AutoConn"), QStringLiteral("1") },
            { QStringLiteral("AutoConnName"), QStringLiteral("VPN: офис") },
            { QStringLiteral("ConnLogin"), QStringLiteral("vpnuser") },
            { QStringLiteral("ConnPsw"), QStringLiteral("vpn-pw") },
            { QStringLiteral("AutoDisConn"), QStringLiteral("1") },
            { QStringLiteral("AutoDisConnName"), QStringLiteral("Модем МТС") },
            { QStringLiteral("OneSPath"), QStringLiteral("/srv/1c/Склад") },
            { QStringLiteral("OneSLogin"), QStringLiteral("Кладовщик") },
            { QStringLiteral("OneSPsw"), QStringLiteral("пароль 1С") },
            { QStringLiteral("SendMailFTP"), QStringLiteral("3") },
            { QStringLiteral("SendHeader"), QStringLiteral("SK10.zip") },
            { QStringLiteral("SendEmail"), QStringLiteral("center@sklad.ru") },
            { QStringLiteral("SendSMTP"), QStringLiteral("smtp.sklad.ru") },
            { QStringLiteral("SendPort"), QStringLiteral("465") },
            { QStringLiteral("SendAuth"), QStringLiteral("1") },
            { QStringLiteral("SendLogin"), QStringLiteral("sender") },
            { QStringLiteral("SendPsw"), QStringLiteral("smtp-pw") },
            { QStringLiteral("SendFile"), QStringLiteral("/srv/1c/Склад/CP/SK10.zip") },
            { QStringLiteral("SendFTPHost"), QStringLiteral("ftp.out") },
            { QStringLiteral("SendFTPLogin"), QStringLiteral("ftpout") },
            { QStringLiteral("SendFTPPsw"), QStringLiteral("ftpout-pw") },
            { QStringLiteral("SendFTPFile"), QStringLiteral("/out/SK10.zip") },
            { QStringLiteral("RecMailFTP"), QStringLiteral("2") },
            { QStringLiteral("RecPOP"), QStringLiteral("pop.sklad.ru") },
            { QStringLiteral("RecPort"), QStringLiteral("1110") },
            { QStringLiteral("RecLogin"), QStringLiteral("popuser") },
            { QStringLiteral("RecPsw"), QStringLiteral("pop-pw") },
            { QStringLiteral("RecHeader"), QStringLiteral("SK11.zip") },
            { QStringLiteral("RecDir"), QStringLiteral("/srv/1c/Склад/PC") },
            { QStringLiteral("RecDelFile"), QStringLiteral("1") },
            { QStringLiteral("RecOld"), QStringLiteral("7") },
            { QStringLiteral("RecFTPHost"), QStringLiteral("ftp.in") },
            { QStringLiteral("RecFtpLogin"), QStringLiteral("ftpin") },
            { QStringLiteral("RecFTPPsw"), QStringLiteral("ftpin-pw") },
            { QStringLiteral("RecFTPFile"), QStringLiteral("/in/SK11.zip") },
            { QStringLiteral("AutoExchange"), QStringLiteral("1") },
            { QStringLiteral("RecFTPProxyType"), QStringLiteral("3") },
            { QStringLiteral("RecFTPProxyHost"), QStringLiteral("proxy.in") },
            { QStringLiteral("RecFTPProxyPort"), QStringLiteral("3128") },
            { QStringLiteral("RecFTPProxyUser"), QStringLiteral("pin") },
            { QStringLiteral("RecFTPProxyPsw"), QStringLiteral("pin-pw") },
            { QStringLiteral("RecMono"), QStringLiteral("n") },
            { QStringLiteral("SendFTPProxyType"), QStringLiteral("5") },
            { QStringLiteral("SendFTPProxyHost"), QStringLiteral("proxy.out") },
            { QStringLiteral("SendFTPProxyPort"), QStringLiteral("8081") },
            { QStringLiteral("SendFTPProxyUser"), QStringLiteral("pout") },
            { QStringLiteral("SendFTPProxyPsw"), QStringLiteral("pout-pw") },
            { QStringLiteral("BaseCode"), QStringLiteral("SK1") },
            { QStringLiteral("SendTLS"), QStringLiteral("1") },
            { QStringLiteral("RecLocalFilename"), QStringLiteral("/mnt/in/SK11.zip") },
            { QStringLiteral("SendLocalFilename"), QStringLiteral("/mnt/out/SK10.zip") },
            { QStringLiteral("RecFTPPort"), QStringLiteral("2121") },
            { QStringLiteral("SendFTPPort"), QStringLiteral("2100") },
            { QStringLiteral("OneSTimeout"), QStringLiteral("45") },
            { QStringLiteral("InjSend"), QStringLiteral("y") },
            { QStringLiteral("InjSendPath"), QStringLiteral("/srv/inj/") },
            { QStringLiteral("InjSendMask"), QStringLiteral("*.ert") },
            { QStringLiteral("InjSendType"), QStringLiteral("1") },
            { QStringLiteral("InjSendExc"), QStringLiteral("*.tmp\r\nчерновик.ert") },
            { QStringLiteral("InjRec"), QStringLiteral("y") },
            { QStringLiteral("InjRecPath"), QStringLiteral("/srv/extract/") },
            { QStringLiteral("InjRecExc"), QStringLiteral("*.bak") },
            { QStringLiteral("RecHardFreeUsers"), QStringLiteral("y") },
            { QStringLiteral("RecCheckOldFile"), QStringLiteral("n") },
            { QStringLiteral("RecTLS"), QStringLiteral("1") },
            { QStringLiteral("SendStartTLS"), QStringLiteral("0") },
            { QStringLiteral("RecFTPPassive"), QStringLiteral("n") },
            { QStringLiteral("SendFTPPassive"), QStringLiteral("y") },
            { QStringLiteral("RecFTPTLS"), QStringLiteral("2") },
            { QStringLiteral("SendFTPTLS"), QStringLiteral("1") },
        };
        // Guards the table itself: a name entered twice would collapse in the map and lower the
        // count. The loop below checks the other direction, that every edited column has an
        // expected value.
        QCOMPARE(expected.size(), 71);
        for (const QString& column : BaseRecord::editedColumns()) {
            QVERIFY2(expected.contains(column), qPrintable(column));
            QCOMPARE(stored(row, column), expected.value(column));
            // Equal clear text would also pass if a password had been stored in clear, so the raw
            // column is checked for the protected form as well.
            if (isPassword(column))
                QVERIFY(PasswordProtector::isProtected(row.value(column).toString()));
        }

        // The same values come back into the controls.
        auto again = fx.makeForm();
        // A second form reads the row, so the comparison cannot be satisfied by texts still
        // standing in the first one.
        QVERIFY(again->loadBase(form->EditedBaseId()));
        for (const auto& [column, widgets] : controls())
            QCOMPARE(shown(again.get(), column, widgets), expected.value(column));
        QCOMPARE(otherMessages(fx), QStringList());
    }

    // Loads a full record and confirms it without touching a field; nothing in the row may change.
    // The controls are also compared with the row before saving, so a value that is shown wrongly
    // but saved back untouched is still noticed.
    void storedRecordSurvivesEditAndOk()
    {
        ExchangeFixture fx;
        FakeNmcli nmcli(fx.folder.file(QStringLiteral("bin")), nmcliOutput());
        const QVariantMap record = fullRecord();
        const qint32 id = fx.insertBase(record);
        const QSqlRecord before = fx.baseRow(id);
        // Taken before the form sees the row. It holds the passwords in protected form, so
        // comparing it after OK demands the very same protected text and not just the same
        // password.
        const QStringList typed = typedColumns(id);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QCOMPARE(form->windowTitle(), QStringLiteral("Найстройка обмена [Код: %1]").arg(id));
        for (const auto& [column, widgets] : controls())
            QCOMPARE(shown(form.get(), column, widgets), stored(before, column));
        showActive(form.get());
        okAsTheyStand(fx);
        // Confirms from within a text field by Ctrl+Enter instead of the button, so this shortcut
        // is covered together with the save.
        QTest::keyClick(
            find<QLineEdit>(form.get(), QStringLiteral("NameEdit")), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        const QSqlRecord after = fx.baseRow(id);
        for (const QString& column : BaseRecord::editedColumns())
            QCOMPARE(stored(after, column), stored(before, column));
        // Stored as it was, type and protected form included.
        QCOMPARE(typedColumns(id), typed);
        QCOMPARE(otherMessages(fx), QStringList());
    }

    // Supplies whole records together with the short list of columns that may change on OK.
    // Anything missing from that list must come back with the same type and value, so an entry
    // here is a stated exception.
    void oddStoredValuesSurviveEditAndOk_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QStringList>("changed"); ///< "Column=typeof:value" after OK; the rest as stored
        // The nulls are given explicitly, since a column left out of the map would receive the
        // default of the database instead of NULL.
        QVariantMap nulls;
        for (const QString& column : BaseRecord::editedColumns())
            nulls.insert(column, QVariant());
        // Text columns are absent from the list because an empty field leaves their NULL in place.
        // The listed ones belong to controls that have no empty state: a box becomes 0 or "n", the
        // counters RecOld and OneSTimeout become 1 and 2, and a radio group without a checked
        // button is saved as code 3 for a transport and "2" for InjSendType.
        QTest::newRow("NULL everywhere")
            << nulls
            << QStringList { QStringLiteral("AutoConn=integer:0"), QStringLiteral("AutoDisConn=integer:0"),
                   QStringLiteral("SendMailFTP=integer:3"), QStringLiteral("SendAuth=integer:0"),
                   QStringLiteral("RecMailFTP=integer:3"), QStringLiteral("RecDelFile=integer:0"),
                   QStringLiteral("RecOld=integer:1"), QStringLiteral("AutoExchange=integer:0"),
                   QStringLiteral("RecFTPProxyType=integer:0"), QStringLiteral("RecMono=text:n"),
                   QStringLiteral("SendFTPProxyType=integer:0"), QStringLiteral("SendTLS=integer:0"),
                   QStringLiteral("OneSTimeout=integer:2"), QStringLiteral("InjSend=text:n"),
                   QStringLiteral("InjSendType=text:2"), QStringLiteral("InjRec=text:n"),
                   QStringLiteral("RecHardFreeUsers=text:n"), QStringLiteral("RecCheckOldFile=text:n"),
                   QStringLiteral("RecTLS=integer:0"), QStringLiteral("SendStartTLS=integer:0"),
                   QStringLiteral("RecFTPPassive=text:n"), QStringLiteral("SendFTPPassive=text:n"),
                   QStringLiteral("RecFTPTLS=integer:0"), QStringLiteral("SendFTPTLS=integer:0") };

        QVariantMap odd = fullRecord();
        // 40000 letters exceed 32767, the default length limit of a QLineEdit, and the CR LF is
        // something a one-line field cannot show as such. The name must still come back whole, so
        // the save may not simply take the text of the field.
        const QString longText = QString(40000, QChar(0x0416)) + QStringLiteral("\r\nконец");
        odd.insert(QStringLiteral("Name"), longText);
        odd.insert(QStringLiteral("SendEmail"), QString(50000, QLatin1Char('a')));
        odd.insert(
            QStringLiteral("OneSPath"), QString(QStringLiteral("/srv/") + QString(33000, QLatin1Char('p'))));
        odd.insert(QStringLiteral("OneSPsw"), PasswordProtector::protect(QString(40000, QLatin1Char('s'))));
        odd.insert(QStringLiteral("RecFTPProxyPort"), 3121); // an integer, as the upgrade filled it
        // A spin box shows "0021" as 21. The column is not in the list of changes, so the text
        // with its leading zeros has to be kept as long as the user does not alter the port.
        odd.insert(QStringLiteral("RecFTPPort"), QStringLiteral("0021"));
        odd.insert(QStringLiteral("SendFTPPort"), QString());
        // Mixes a no-break space with three kinds of line break: CR, LF and CR LF. A memo evens
        // these out when it is read, so the original survives only if an unedited memo is not
        // written back from its text.
        odd.insert(QStringLiteral("InjSendExc"), QStringLiteral("a\u00a0b\rc\nd\r\n\r\n"));
        // Beyond the range of the spin box: 400 is expected to end as 365, and the 5000000 below
        // as 999999.
        odd.insert(QStringLiteral("RecOld"), 400);
        odd.insert(QStringLiteral("OneSTimeout"), 5000000);
        // Only a lower-case "y" counts as set. "Y" here and "yes" below load as an unchecked box
        // and are saved as "n".
        odd.insert(QStringLiteral("RecMono"), QStringLiteral("Y"));
        odd.insert(QStringLiteral("RecCheckOldFile"), QStringLiteral("yes"));
        // A code without a button leaves the group unchecked, which is saved as 3; the "9" below
        // in InjSendType is saved as "2" for the same reason.
        odd.insert(QStringLiteral("SendMailFTP"), 7);
        odd.insert(QStringLiteral("InjSendType"), QStringLiteral("9"));
        odd.insert(QStringLiteral("BaseCode"), QStringLiteral(" MEG "));
        odd.insert(QStringLiteral("SendFTPTLS"), 7); // a form this program does not know stays as it is
        QTest::newRow("long, out of range, other letter case")
            << odd
            << QStringList { QStringLiteral("SendMailFTP=integer:3"), QStringLiteral("RecOld=integer:365"),
                   QStringLiteral("RecMono=text:n"), QStringLiteral("BaseCode=text:MEG"),
                   QStringLiteral("OneSTimeout=integer:999999"), QStringLiteral("InjSendType=text:2"),
                   QStringLiteral("RecCheckOldFile=text:n") };
    }

    // OK without a change stores every value as it was, except where a control shows no other.
    void oddStoredValuesSurviveEditAndOk()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QStringList, changed);
        ExchangeFixture fx;
        FakeNmcli nmcli(fx.folder.file(QStringLiteral("bin")), nmcliOutput());
        const qint32 id = fx.insertBase(record);
        // The expectation starts from the row as stored and is then patched with the listed
        // exceptions, so the rows of the table need to name only what changes.
        QStringList expected = typedColumns(id);
        for (const QString& change : changed) {
            // The equals sign is kept in the prefix so that only the exact column matches. Without
            // it "InjSend" would also replace "InjSendPath", "InjSendMask" and the others that
            // begin alike.
            const QString column = change.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            for (QString& value : expected) {
                if (value.startsWith(column))
                    value = change;
            }
        }
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        // Applies to the NULL row only, as the other record holds "9" there. The group must show
        // no choice at all, although OK then stores "2".
        if (record.value(QStringLiteral("InjSendType")).isNull()) {
            for (const char* name : { "InjSendAllCB", "InjSendOnlyNewCB", "InjSendNewChangeCB" })
                QVERIFY2(!find<QRadioButton>(form.get(), QString::fromLatin1(name))->isChecked(), name);
        }
        showActive(form.get());
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        QVERIFY(!form->isVisible());
        QCOMPARE(typedColumns(id), expected);
    }

    // An edited memo keeps its no-break spaces; its lines are CR LF apart.
    void editedMemoKeepsItsText()
    {
        ExchangeFixture fx;
        // The stored text has a bare LF between its lines, and InjRec is "y" so that the memo is
        // enabled and can be typed into. Once the memo is edited, the old break is expected as CR
        // LF as well, unlike in the tests where the memo stays untouched.
        const qint32 id = fx.insertBase({ { QStringLiteral("Name"), QStringLiteral("памятка") },
            { QStringLiteral("InjRec"), QStringLiteral("y") },
            { QStringLiteral("InjRecExc"), QStringLiteral("a\u00a0b\nc") } });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        auto* memo = find<QPlainTextEdit>(form.get(), QStringLiteral("InjRecExcMemo"));
        // Brings the page of the memo to the front first, since a widget on a hidden page cannot
        // take the focus.
        reveal(memo);
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        // A no-break space is typed too. QPlainTextEdit::toPlainText() turns this character into
        // an ordinary space, so neither the loaded one nor the typed one would survive a save that
        // relied on that call.
        typeText(memo, QStringLiteral("d\u00a0e"));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        QVERIFY(!form->isVisible());
        QCOMPARE(fx.baseRow(id).value(QStringLiteral("InjRecExc")).toString(),
            QStringLiteral("a\u00a0b\r\nc\r\nd\u00a0e"));
    }

    // Each row sets both transports, the codes, the proxy kind and the SMTP login box, and gives
    // the state of 14 groups of controls as 1 or 0. The digits are read by position, so their
    // order must match the list that rules() builds.
    void rules_data()
    {
        QTest::addColumn<QString>("rec");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<int>("proxy");
        QTest::addColumn<bool>("auth");
        // Expected, in this order: receive folder, POP fields, match text, receive FTP, receive proxy,
        // receive folder transport, file to send, subject, SMTP fields, SMTP login, mailbox button, send FTP,
        // send proxy, send folder transport.
        QTest::addColumn<QString>("expected");
        // The proxy kind is 3, yet both proxy digits are 0: proxy fields count only while FTP is
        // the transport of their side.
        QTest::newRow("mail both ways, one code") << "RecMailRB"
                                                  << "SendMailRB"
                                                  << "MEG" << 3 << false << "1 1 1 0 0 0 1 1 1 0 0 0 0 0";
        QTest::newRow("mail, auth") << "RecMailRB"
                                    << "SendMailRB"
                                    << "" << 0 << true << "1 1 1 0 0 0 1 1 1 1 0 0 0 0";
        // The comma switches off the receive folder, the match text, the file to send and the
        // subject, and switches on the mailbox button. The POP, SMTP and SMTP login groups do not
        // depend on the codes and stay at 1.
        QTest::newRow("mail, several codes") << "RecMailRB"
                                             << "SendMailRB"
                                             << "A,B" << 0 << true << "0 1 0 0 0 0 0 0 1 1 1 0 0 0";
        // The comma alone decides, not the number of codes that have a text: "A," already counts
        // as several.
        QTest::newRow("a trailing comma is several") << "RecMailRB"
                                                     << "SendMailRB"
                                                     << "A," << 0 << false << "0 1 0 0 0 0 0 0 1 0 1 0 0 0";
        QTest::newRow("blanks around a comma") << "RecMailRB"
                                               << "SendMailRB"
                                               << " A , B " << 0 << false << "0 1 0 0 0 0 0 0 1 0 1 0 0 0";
        // The login box is asked for, but the SMTP login digit is 0, because that group needs mail
        // as the send transport as well as the box.
        QTest::newRow("ftp without proxy") << "RecFTPRB"
                                           << "SendFTPRB"
                                           << "MEG" << 0 << true << "1 0 0 1 0 0 1 0 0 0 0 1 0 0";
        QTest::newRow("ftp with Open proxy") << "RecFTPRB"
                                             << "SendFTPRB"
                                             << "MEG" << 3 << false << "1 0 0 1 1 0 1 0 0 0 0 1 1 0";
        QTest::newRow("ftp, transparent proxy, several codes")
            << "RecFTPRB"
            << "SendFTPRB"
            << "A,B,C" << 5 << false << "0 0 0 1 1 0 0 0 0 0 0 1 1 0";
        QTest::newRow("folders") << "RecLocalRB"
                                 << "SendLocalRB"
                                 << "" << 3 << true << "1 0 0 0 0 1 1 0 0 0 0 0 0 1";
        // Receiving and sending are judged apart: the folder field is on for receiving while the
        // SMTP groups are on for sending. The several codes switch off the folder and file fields
        // on both sides.
        QTest::newRow("folder in, mail out, several") << "RecLocalRB"
                                                      << "SendMailRB"
                                                      << "A,B" << 3 << true << "0 0 0 0 0 1 0 0 1 1 1 0 0 0";
        QTest::newRow("mail in, ftp out with proxy") << "RecMailRB"
                                                     << "SendFTPRB"
                                                     << "" << 1 << true << "1 1 1 0 0 0 1 0 0 0 0 1 1 0";
    }

    void rules()
    {
        QFETCH(QString, rec);
        QFETCH(QString, send);
        QFETCH(QString, codes);
        QFETCH(int, proxy);
        QFETCH(bool, auth);
        QFETCH(QString, expected);
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // Choose the proxy kinds while FTP is on, then the transports under test.
        click(find<QRadioButton>(f, QStringLiteral("RecFTPRB")));
        // The proxy lists belong to the FTP groups and would be disabled under mail, the transport
        // of a new base. Their choice stays when the transport is changed afterwards, which is
        // what lets a mail row carry a proxy kind.
        click(find<QRadioButton>(f, QStringLiteral("SendFTPRB")));
        choose(find<QComboBox>(f, QStringLiteral("RecFTPProxyTypeCB")), proxy);
        choose(find<QComboBox>(f, QStringLiteral("SendFTPProxyTypeCB")), proxy);
        click(find<QRadioButton>(f, rec));
        click(find<QRadioButton>(f, send));
        // Clicked after the transport under test is chosen. SendAuthCB belongs to the SMTP group,
        // so in the rows with FTP or a folder it is disabled at this point.
        if (auth)
            click(find<QCheckBox>(f, QStringLiteral("SendAuthCB")));
        typeInto(find<QLineEdit>(f, QStringLiteral("BaseCodeEdit")), codes);

        const auto on
            = [&](const char* name) { return find<QWidget>(f, QString::fromLatin1(name))->isEnabled(); };
        // Each group must be enabled or disabled as a whole, the captions with their fields.
        QStringList mismatches;
        // Gives the state of the first control as the digit of the group and compares the others,
        // and the captions that have them as buddy, with it. Differences are collected instead of
        // failing at once, so one run names every control that is out of step.
        const auto group = [&](std::initializer_list<const char*> names) {
            const bool first = on(*names.begin());
            for (const char* name : names) {
                QWidget* w = find<QWidget>(f, QString::fromLatin1(name));
                if (w->isEnabled() != first)
                    mismatches.append(QString::fromLatin1(name) + QStringLiteral(" differs from its group"));
                for (QLabel* label : f->findChildren<QLabel*>()) {
                    if (label->buddy() == w && label->isEnabled() != first)
                        mismatches.append(QStringLiteral("caption of ") + QString::fromLatin1(name)
                            + QStringLiteral(" differs"));
                }
            }
            return first ? QStringLiteral("1") : QStringLiteral("0");
        };
        // One call per digit of the expected text, in the same order as the comment in
        // rules_data(); moving a group here means moving its digit in each row.
        const QStringList actual {
            group({ "RecDirEdit", "SpeedButton4", "SpeedButton2" }),
            group({ "RecPopEdit", "RecPortEdit", "RecLoginEdit", "RecPswEdit", "RecOldSE", "RecTLSCB" }),
            group({ "RecHeaderEdit" }),
            group({ "RecFTPHostEdit", "RecFTPPortSE", "RecFtpLoginEdit", "RecFTPPswEdit", "RecFTPFileEdit",
                "RecFTPProxyTypeCB", "RecFTPTLSCB", "RecFTPPortBtn", "RecFTPPassiveCB" }),
            group({ "RecFTPProxyHostEdit", "RecFTPProxyPortEdit", "RecFTPProxyUserEdit",
                "RecFTPProxyPswEdit" }),
            group({ "RecLocalFileEdit" }),
            group({ "SendFileEdit", "SpeedButton5", "SpeedButton1" }),
            group({ "SendHeaderEdit" }),
            group({ "SendEmailEdit", "SendSMTPEdit", "SendPortEdit", "SendAuthCB" }),
            group({ "SendLoginEdit", "SendPswEdit" }),
            group({ "SpeedButton9" }),
            group(
                { "SendFTPHostEdit", "SendFTPPortSE", "SendFTPLoginEdit", "SendFTPPswEdit", "SendFTPFileEdit",
                    "SendFTPProxyTypeCB", "SendFTPTLSCB", "SendFTPPortBtn", "SendFTPPassiveCB" }),
            group({ "SendFTPProxyHostEdit", "SendFTPProxyPortEdit", "SendFTPProxyUserEdit",
                "SendFTPProxyPswEdit" }),
            group({ "SendLocalFileEdit" }),
        };
        QCOMPARE(actual.join(QLatin1Char(' ')), expected);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));

        // Always usable whatever the transports and codes.
        for (const char* name : { "RecMailRB", "RecFTPRB", "RecLocalRB", "SendMailRB", "SendFTPRB",
                 "SendLocalRB", "RecDelFileCB", "RecCheckOldFileCB", "RecMonoCB", "SpeedButton6",
                 "SpeedButton10", "SendTLSCB", "OneSPathCB", "BaseCodeEdit" })
            QVERIFY2(on(name), name);
        // The second tab must remain reachable whatever transport is chosen, so its fields can be
        // looked at while they are disabled.
        QVERIFY(find<QTabWidget>(f, QStringLiteral("RecFTPPageControl"))->tabBar()->isTabEnabled(1));
        QVERIFY(find<QTabWidget>(f, QStringLiteral("RecPageControl"))->tabBar()->isTabEnabled(1));

        // The same rule as for the groups: one comma is enough. The hint texts then change in two
        // places, the lead and the example, and the example uses MEG1 for receiving and MEG0 for
        // sending.
        const bool several = codes.contains(QLatin1Char(','));
        const QString lead = several ? kSeveralHint : kSingleHint;
        QCOMPARE(find<QLabel>(f, QStringLiteral("RecFTPHintEdit"))->text(),
            lead + (several ? QStringLiteral("\"/raspred/\".") : QStringLiteral("\"/raspred/MEG1.zip\".")));
        QCOMPARE(find<QLabel>(f, QStringLiteral("RecLocalHintEdit"))->text(),
            lead + (several ? QStringLiteral("\"c:\\temp\\\".") : QStringLiteral("\"c:\\temp\\MEG1.zip\".")));
        QCOMPARE(find<QLabel>(f, QStringLiteral("SendFTPHintEdit"))->text(),
            lead + (several ? QStringLiteral("\"/raspred/\".") : QStringLiteral("\"/raspred/MEG0.zip\".")));
        QCOMPARE(find<QLabel>(f, QStringLiteral("SendLocalHintEdit"))->text(),
            lead + (several ? QStringLiteral("\"c:\\temp\\\".") : QStringLiteral("\"c:\\temp\\MEG0.zip\".")));
    }

    void deletingTheCommaReversesTheRules()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        auto* codes = find<QLineEdit>(f, QStringLiteral("BaseCodeEdit"));
        typeInto(codes, QStringLiteral("A,B"));
        QVERIFY(!find<QWidget>(f, QStringLiteral("RecDirEdit"))->isEnabled());
        QVERIFY(find<QWidget>(f, QStringLiteral("SpeedButton9"))->isEnabled());
        // Position 2 in "A,B" lies just behind the comma, so Backspace removes the comma and
        // leaves "AB". The focus stays in the field, which shows that the rules follow each change
        // of the text and do not wait until the field is left.
        codes->setCursorPosition(2);
        QTest::keyClick(codes, Qt::Key_Backspace);
        QCOMPARE(codes->text(), QStringLiteral("AB"));
        QVERIFY(find<QWidget>(f, QStringLiteral("RecDirEdit"))->isEnabled());
        QVERIFY(find<QWidget>(f, QStringLiteral("SendFileEdit"))->isEnabled());
        QVERIFY(find<QWidget>(f, QStringLiteral("SendHeaderEdit"))->isEnabled());
        QVERIFY(find<QWidget>(f, QStringLiteral("RecHeaderEdit"))->isEnabled());
        QVERIFY(!find<QWidget>(f, QStringLiteral("SpeedButton9"))->isEnabled());
        QVERIFY(find<QLabel>(f, QStringLiteral("SendLocalHintEdit"))->text().startsWith(kSingleHint));
    }

    // Covers the check boxes that enable other controls, in both directions, and shows that
    // disabling a field does not empty it.
    void checkBoxRules()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        const auto on
            = [&](const char* name) { return find<QWidget>(f, QString::fromLatin1(name))->isEnabled(); };
        // One check box, its state in a new base, and the controls that must be enabled exactly
        // while it is checked.
        struct Rule
        {
            const char* box;
            bool initially;
            QList<const char*> fields;
        };
        const QList<Rule> rules {
            { "AutoConnCB", false, { "AutoConnsCB", "ConnLoginEdit", "ConnPswEdit" } },
            { "AutoDisConnCB", false, { "AutoDisConnsCB" } },
            { "AutoCB", false, { "AddTimeBtn", "ScrollBox1" } },
            { "InjOnSendCB", false,
                { "InjSendPathEdit", "SpeedButton7", "InjSendMaskEdit", "InjSendAllCB", "InjSendOnlyNewCB",
                    "InjSendNewChangeCB", "InjSendExcGroup", "InjSendExcMemo" } },
            { "InjOnRecCB", false, { "InjRecPathEdit", "SpeedButton8", "InjRecExcGroup", "InjRecExcMemo" } },
            { "RecMonoCB", true, { "RecHardFreeUsersCB" } },
        };
        for (const Rule& rule : rules) {
            // Each pass checks the state and then clicks, so the three passes see the initial
            // state, the opposite and the initial one again. The third click leaves the box
            // opposite to where it began: InjOnSendCB starts off and is on after the loop, which
            // is why the single click below switches it off.
            for (const bool state : { rule.initially, !rule.initially, rule.initially }) {
                QCOMPARE(find<QCheckBox>(f, QString::fromLatin1(rule.box))->isChecked(), state);
                for (const char* field : rule.fields)
                    QVERIFY2(on(field) == state, field);
                click(find<QCheckBox>(f, QString::fromLatin1(rule.box)));
            }
        }
        // A disabled field keeps its value and is saved all the same.
        click(find<QCheckBox>(f, QStringLiteral("InjOnSendCB")));
        QVERIFY(!on("InjSendMaskEdit"));
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("InjSendMaskEdit"))->text(), QStringLiteral("*.*"));
    }

    // Rows for the two "default path" buttons. There is no row with several codes, because both
    // buttons are disabled then, as rules() shows.
    void defaultPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("recDir");
        QTest::addColumn<QString>("sendFile");
        QTest::newRow("one code") << "/srv/Base"
                                  << "MEG"
                                  << "/srv/Base/PC"
                                  << "/srv/Base/CP/MEG0.zip";
        QTest::newRow("code with blanks") << "/srv/Base"
                                          << "  MEG "
                                          << "/srv/Base/PC"
                                          << "/srv/Base/CP/MEG0.zip";
        // Without a code the two folders change places: files are received from CP and sent to PC,
        // and the file path ends in a slash because there is no code to build a name from. A code
        // of blanks only is treated in the same way.
        QTest::newRow("no code") << "/srv/Base"
                                 << ""
                                 << "/srv/Base/CP"
                                 << "/srv/Base/PC/";
        QTest::newRow("only blanks") << "/srv/Base"
                                     << "   "
                                     << "/srv/Base/CP"
                                     << "/srv/Base/PC/";
        // An empty base path is not refused; the result is just the fixed tail, "/PC" and
        // "/CP/MEG0.zip".
        QTest::newRow("empty path") << ""
                                    << "MEG"
                                    << "/PC"
                                    << "/CP/MEG0.zip";
        // The digit is appended to the code as it stands, so code "Ц1" with the 0 for sending
        // gives "Ц10.zip".
        QTest::newRow("cyrillic path") << "/базы/Торговля"
                                       << "Ц1"
                                       << "/базы/Торговля/PC"
                                       << "/базы/Торговля/CP/Ц10.zip";
    }

    void defaultPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, codes);
        QFETCH(QString, recDir);
        QFETCH(QString, sendFile);
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        typeInto(find<QComboBox>(f, QStringLiteral("OneSPathCB"))->lineEdit(), path);
        typeInto(find<QLineEdit>(f, QStringLiteral("BaseCodeEdit")), codes);
        // The two buttons are independent: this one fills the receive folder and the next one the
        // file to send. Both build on the path and the code typed just before.
        click(find<QToolButton>(f, QStringLiteral("SpeedButton4")));
        click(find<QToolButton>(f, QStringLiteral("SpeedButton5")));
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("RecDirEdit"))->text(), recDir);
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendFileEdit"))->text(), sendFile);
    }

    // Each row names a list of encryption forms, its button and its port field, with the captions
    // of the forms and the usual port of each, position by position.
    void defaultPortsFollowTheEncryption_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<QStringList>("defaults"); // for each form
        const QStringList mail { QStringLiteral("Нет"), QStringLiteral("SSL/TLS"),
            QStringLiteral("STARTTLS") };
        const QStringList ftp { QStringLiteral("Нет"), QStringLiteral("SSL/TLS"),
            QStringLiteral("AUTH TLS") };
        // Only the form that encrypts from the first byte has a port of its own, 990; AUTH TLS
        // starts as plain FTP and stays on 21. For mail the sending side differs from this
        // pattern, as STARTTLS goes to 587 and not back to 25.
        const QStringList ftpPorts { QStringLiteral("21"), QStringLiteral("990"), QStringLiteral("21") };
        QTest::newRow("load") << QStringLiteral("RecTLSCB") << QStringLiteral("SpeedButton10")
                              << QStringLiteral("RecPortEdit") << mail
                              << QStringList { QStringLiteral("110"), QStringLiteral("995"),
                                     QStringLiteral("110") };
        QTest::newRow("unload") << QStringLiteral("SendTLSCB") << QStringLiteral("SpeedButton6")
                                << QStringLiteral("SendPortEdit") << mail
                                << QStringList { QStringLiteral("25"), QStringLiteral("465"),
                                       QStringLiteral("587") };
        QTest::newRow("load by FTP") << QStringLiteral("RecFTPTLSCB") << QStringLiteral("RecFTPPortBtn")
                                     << QStringLiteral("RecFTPPortSE") << ftp << ftpPorts;
        QTest::newRow("unload by FTP") << QStringLiteral("SendFTPTLSCB") << QStringLiteral("SendFTPPortBtn")
                                       << QStringLiteral("SendFTPPortSE") << ftp << ftpPorts;
    }

    // The button puts the usual port of the chosen form; choosing another form moves a port that
    // is still a usual one along, and leaves a port the user typed alone.
    void defaultPortsFollowTheEncryption()
    {
        QFETCH(QString, list);
        QFETCH(QString, button);
        QFETCH(QString, port);
        QFETCH(QStringList, forms);
        QFETCH(QStringList, defaults);
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // The FTP lists are disabled under mail, so rows whose list name contains "FTP" switch
        // both sides to FTP first.
        if (list.contains(QStringLiteral("FTP"))) {
            click(find<QRadioButton>(f, QStringLiteral("RecFTPRB")));
            click(find<QRadioButton>(f, QStringLiteral("SendFTPRB")));
        }
        auto* field = find<QWidget>(f, port);
        // The port is a spin box for FTP and a line edit for mail; the lambda gives both as text,
        // so the same comparisons serve all rows.
        const auto text = [field] {
            if (auto* spin = qobject_cast<QSpinBox*>(field))
                return QString::number(spin->value());
            return qobject_cast<QLineEdit*>(field)->text();
        };
        auto* choices = find<QComboBox>(f, list);
        QStringList items;
        for (int i = 0; i < choices->count(); ++i)
            items << choices->itemText(i);
        QCOMPARE(items, forms);
        QCOMPARE(choices->currentIndex(), 0);
        QCOMPARE(text(), defaults.at(0));
        // Goes up, up again, back to none and up once more. Since choose() begins with Home,
        // moving from 1 to 2 also passes through 0 and 1: the port for sending by mail runs 465,
        // 25, 465, 587, and it has to be recognised as a usual one at every stop.
        for (const int chosen : { 1, 2, 0, 1 }) {
            choose(choices, chosen);
            QCOMPARE(text(), defaults.at(chosen));
        }
        // 2525 is not among the usual ports, so it counts as typed by the user: the change of form
        // leaves it, and only the button replaces it.
        typeInto(field, QStringLiteral("2525"));
        choose(choices, 2);
        QCOMPARE(text(), QStringLiteral("2525"));
        click(find<QToolButton>(f, button));
        QCOMPARE(text(), defaults.at(2));
        QCOMPARE(find<QToolButton>(f, button)->toolTip(), QStringLiteral("Порт по умолчанию"));
    }

    // Loading never moves a stored port, whatever the form: STARTTLS on port 25 is kept.
    void storedPortsStayWithTheirForm()
    {
        ExchangeFixture fx;
        QVariantMap record = fullRecord();
        // fullRecord() has SendTLS at 1, which wins over SendStartTLS, so it is cleared for
        // STARTTLS to be shown at position 2.
        record.insert(QStringLiteral("SendTLS"), 0);
        record.insert(QStringLiteral("SendStartTLS"), 1);
        record.insert(QStringLiteral("SendPort"), QStringLiteral("25"));
        record.insert(QStringLiteral("RecTLS"), 1);
        // Each port here is the usual one of another form: 110 and 21 belong to no encryption. The
        // rule that moves usual ports along would turn them into 995 and 990 if it also ran while
        // the form sets its lists during loading.
        record.insert(QStringLiteral("RecPort"), QStringLiteral("110"));
        record.insert(QStringLiteral("SendFTPTLS"), 1);
        record.insert(QStringLiteral("SendFTPPort"), QStringLiteral("21"));
        const qint32 id = fx.insertBase(record);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QCOMPARE(find<QComboBox>(form.get(), QStringLiteral("SendTLSCB"))->currentIndex(), 2);
        QCOMPARE(find<QComboBox>(form.get(), QStringLiteral("RecTLSCB"))->currentIndex(), 1);
        QCOMPARE(find<QLineEdit>(form.get(), QStringLiteral("SendPortEdit"))->text(), QStringLiteral("25"));
        QCOMPARE(find<QLineEdit>(form.get(), QStringLiteral("RecPortEdit"))->text(), QStringLiteral("110"));
        QCOMPARE(find<QComboBox>(form.get(), QStringLiteral("SendFTPTLSCB"))->currentIndex(), 1);
        QCOMPARE(find<QSpinBox>(form.get(), QStringLiteral("SendFTPPortSE"))->value(), 21);
    }

    void portFieldsTakeDigitsOnly()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        click(find<QRadioButton>(f, QStringLiteral("RecFTPRB")));
        click(find<QRadioButton>(f, QStringLiteral("SendFTPRB")));
        // Any kind other than 0 opens the proxy port fields, which are two of the four fields
        // tested.
        choose(find<QComboBox>(f, QStringLiteral("RecFTPProxyTypeCB")), 1);
        choose(find<QComboBox>(f, QStringLiteral("SendFTPProxyTypeCB")), 1);
        for (const char* name :
            { "RecPortEdit", "SendPortEdit", "RecFTPProxyPortEdit", "SendFTPProxyPortEdit" }) {
            auto* edit = find<QLineEdit>(f, QString::fromLatin1(name));
            // With FTP chosen on both sides the two mail ports are disabled, so they are enabled
            // by hand; this test is about the characters a field accepts and not about when it is
            // enabled.
            edit->setEnabled(true);
            // Letters, a blank, a dash, a semicolon and a Cyrillic "х" are typed between the
            // digits. Each one is dropped on its own and the digits after it still arrive, giving
            // "12345". Backspace then works as usual, so the filter does not block editing keys.
            typeInto(edit, QStringLiteral("1a2 3-4;х5"));
            QCOMPARE(edit->text(), QStringLiteral("12345"));
            QTest::keyClick(edit, Qt::Key_Backspace);
            QCOMPARE(edit->text(), QStringLiteral("1234"));
        }
    }

    void folderPickers()
    {
        ExchangeFixture fx;
        const QString data = fx.folder.file(QStringLiteral("Data"));
        // The folder has to exist, because the file dialog accepts only an existing directory in
        // this mode.
        QDir().mkpath(data);
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // The buttons beside the two injection folders are enabled by these boxes, which are off
        // in a new base.
        click(find<QCheckBox>(f, QStringLiteral("InjOnSendCB")));
        click(find<QCheckBox>(f, QStringLiteral("InjOnRecCB")));
        // Queues the handling of the folder dialog and then clicks the button, which returns once
        // the dialog is closed. An empty folder stands for the user cancelling the dialog.
        const auto pick = [&](const char* button, const QString& folder) {
            ModalWindows::onNext(
                [folder](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog);
                    QCOMPARE(dialog->windowTitle(), QStringLiteral("Выбор каталога"));
                    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
                    if (folder.isEmpty()) {
                        dialog->reject();
                        return;
                    }
                    // Opening the folder and confirming chooses it, as the user would.
                    dialog->setDirectory(folder);
                    // "fileNameEdit" is the name Qt gives the line edit of its own file dialog.
                    // Cleared, it leaves the opened directory itself as the choice.
                    find<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->clear();
                    // accept() is protected in QFileDialog but public in QDialog, hence the cast.
                    // The call is virtual, so the version of the file dialog still runs and checks
                    // the choice.
                    static_cast<QDialog*>(dialog)->accept();
                },
                f);
            click(find<QToolButton>(f, QString::fromLatin1(button)));
        };
        pick("SpeedButton2", data);
        // The receive folder and the base path are stored without a closing slash, while the two
        // injection folders get one. The same chosen folder is therefore expected in two
        // spellings.
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("RecDirEdit"))->text(), data);
        pick("SpeedButton7", data);
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("InjSendPathEdit"))->text(), data + QLatin1Char('/'));
        pick("SpeedButton8", data);
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("InjRecPathEdit"))->text(), data + QLatin1Char('/'));
        pick("SpeedButton3", data);
        QCOMPARE(find<QComboBox>(f, QStringLiteral("OneSPathCB"))->currentText(), data);
        // Cancelling leaves the field as it was.
        pick("SpeedButton7", QString());
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("InjSendPathEdit"))->text(), data + QLatin1Char('/'));
        // Takes off one separator at most: "/a/b//" keeps one of its two, and a path without a
        // closing slash is returned unchanged.
        QCOMPARE(TExchangeForm::StripTrailingBackslash(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
        QCOMPARE(TExchangeForm::StripTrailingBackslash(QStringLiteral("/a/b//")), QStringLiteral("/a/b/"));
        QCOMPARE(TExchangeForm::StripTrailingBackslash(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
    }

    void filePicker()
    {
        ExchangeFixture fx;
        const QString file = fx.folder.file(QStringLiteral("CP/MEG0.zip"));
        QDir().mkpath(fx.folder.file(QStringLiteral("CP")));
        // Creates an empty file, which is closed again as the temporary object goes away. It has
        // to exist so that the dialog can select it.
        QFile(file).open(QIODevice::WriteOnly);
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        typeInto(find<QLineEdit>(f, QStringLiteral("SendFileEdit")), file);
        // Filled inside the handler and compared after the click, so these checks are made in the
        // test function itself and end it when they fail.
        QString startedAt;
        QStringList filters;
        ModalWindows::onNext(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Выбор файла для отправки"));
                startedAt = dialog->selectedFiles().value(0);
                filters = dialog->nameFilters();
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();
            },
            f);
        click(find<QToolButton>(f, QStringLiteral("SpeedButton1")));
        // The dialog is expected to open at the file already named in the field, not at some
        // default folder. The first of its two filters is "*.zip".
        QCOMPARE(startedAt, file);
        QCOMPARE(filters.value(0), QStringLiteral("*.zip"));
        QCOMPARE(filters.size(), 2);
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendFileEdit"))->text(), file);
    }

    // Covers where the list of base folders comes from, how it is sorted, and how the label beside
    // it tells the type of the base by the marker file in the folder.
    void baseListAndTypeIndicator()
    {
        ExchangeFixture fx;
        const QString key = QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles");
        const QString root = fx.folder.file(QStringLiteral("bases"));
        RegistryStore registry;
        auto form = fx.makeForm();
        form->loadNewBase();
        auto* paths = find<QComboBox>(form.get(), QStringLiteral("OneSPathCB"));
        QCOMPARE(paths->count(), 0);

        // The path is the name of the registry value and the title is its data. The names are
        // entered unsorted, in mixed letter case and with a closing slash, so the list has to
        // strip and order them itself.
        for (const QString& name : { QStringLiteral("zeta"), QStringLiteral("Ёлка"), QStringLiteral("Alpha"),
                 QStringLiteral("Жук"), QStringLiteral("beta"), QStringLiteral("ель") })
            registry.setValue(
                key, root + QLatin1Char('/') + name + QLatin1Char('/'), QStringLiteral("Base ") + name);
        form->FillOneSBaseList();
        QStringList items;
        for (int i = 0; i < paths->count(); ++i)
            items.append(paths->itemText(i));
        // The order ignores letter case and puts Ё between Е and Ж. Sorting by character codes
        // would give "Ёлка", "Жук", "ель" instead, as capitals come before small letters there.
        QCOMPARE(items,
            QStringList({ root + QStringLiteral("/Alpha"), root + QStringLiteral("/beta"),
                root + QStringLiteral("/zeta"), root + QStringLiteral("/ель"), root + QStringLiteral("/Ёлка"),
                root + QStringLiteral("/Жук") }));
        QVERIFY(paths->isEditable());

        // Titles of a Windows 1C (under Wine) end in "\"; a name without a folder is taken whole.
        registry.setValue(key, QStringLiteral("Z:\\srv\\1c\\Trade\\"), QStringLiteral("Trade"));
        registry.setValue(key, QStringLiteral("Склад"), QStringLiteral("Склад"));
        registry.setValue(key, QStringLiteral("/"), QStringLiteral("root"));
        form->FillOneSBaseList();
        items.clear();
        for (int i = 0; i < paths->count(); ++i)
            items.append(paths->itemText(i));
        // The closing backslash is gone from the Windows path and the bare name is kept. The entry
        // "/" is missing from the list, since nothing is left of it once its slash is taken off.
        QCOMPARE(items,
            QStringList({ root + QStringLiteral("/Alpha"), root + QStringLiteral("/beta"),
                root + QStringLiteral("/zeta"), root + QStringLiteral("/ель"), root + QStringLiteral("/Ёлка"),
                root + QStringLiteral("/Жук"), QStringLiteral("Z:\\srv\\1c\\Trade"),
                QStringLiteral("Склад") }));
        // Takes the extra entries out again and refills the list, so that position 2, chosen at
        // the end, is the zeta folder.
        for (const char* name : { "Z:\\srv\\1c\\Trade\\", "Склад", "/" })
            registry.removeValue(key, QString::fromUtf8(name));
        form->FillOneSBaseList();

        QDir().mkpath(root + QStringLiteral("/Alpha"));
        QDir().mkpath(root + QStringLiteral("/beta"));
        // An empty marker is enough, as only its name counts: 1Cv7.DD means DBF and 1Cv7.DDS means
        // SQL.
        QFile(root + QStringLiteral("/Alpha/1Cv7.DD")).open(QIODevice::WriteOnly);
        QFile(root + QStringLiteral("/beta/1Cv7.DDS")).open(QIODevice::WriteOnly);
        showActive(form.get());
        auto* type = find<QLabel>(form.get(), QStringLiteral("TypeDBLabel"));
        QCOMPARE(type->text(), QStringLiteral("??"));
        typeInto(paths->lineEdit(), root + QStringLiteral("/Alpha"));
        QCOMPARE(type->text(), QStringLiteral("DBF"));
        typeInto(paths->lineEdit(), root + QStringLiteral("/beta"));
        QCOMPARE(type->text(), QStringLiteral("SQL"));
        // The beta folder now has both markers. Another path is typed in between so that the text
        // changes and the label is worked out anew; the answer turns from SQL to DBF, so the DD
        // file takes precedence.
        QFile(root + QStringLiteral("/beta/1Cv7.DD")).open(QIODevice::WriteOnly);
        typeInto(paths->lineEdit(), root + QStringLiteral("/gamma"));
        QCOMPARE(type->text(), QStringLiteral("??"));
        typeInto(paths->lineEdit(), root + QStringLiteral("/beta"));
        QCOMPARE(type->text(), QStringLiteral("DBF"));
        // A base copied from Windows may name its marker in capitals.
        QDir().mkpath(root + QStringLiteral("/delta"));
        QFile(root + QStringLiteral("/delta/1CV7.DDS")).open(QIODevice::WriteOnly);
        typeInto(paths->lineEdit(), root + QStringLiteral("/delta"));
        QCOMPARE(type->text(), QStringLiteral("SQL"));
        // Choosing from the list must update the label just as typing does. The zeta folder was
        // never created on disk, so its type is unknown.
        paths->setCurrentIndex(2);
        QCOMPARE(type->text(), QStringLiteral("??"));
    }

    // One row for Esc and one for Ctrl+Enter for each of seven controls of different kinds. Spin
    // boxes, memos and combo boxes handle some keys themselves, so a shortcut that works in a
    // plain line edit could be swallowed there.
    void keysWorkAnywhere_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<bool>("confirm");
        for (const char* name : { "NameEdit", "OneSTimeoutSE", "BaseCodeEdit", "InjSendExcMemo", "AutoCB",
                 "SendFTPProxyTypeCB", "OneSPathCB" }) {
            QTest::newRow(qPrintable(QStringLiteral("Esc in %1").arg(QString::fromLatin1(name))))
                << name << false;
            QTest::newRow(qPrintable(QStringLiteral("Ctrl+Enter in %1").arg(QString::fromLatin1(name))))
                << name << true;
        }
    }

    void keysWorkAnywhere()
    {
        QFETCH(QString, widget);
        QFETCH(bool, confirm);
        ExchangeFixture fx;
        // The full record has the injection box on and sends by FTP, so the memo and the proxy
        // list among the targets are enabled and can take the focus.
        const qint32 id = fx.insertBase(fullRecord());
        const QString before = fx.dump(QStringLiteral("bases"));
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        QWidget* target = find<QWidget>(form.get(), widget);
        // Gives the two outcomes something to differ in: after Ctrl+Enter the row must hold the
        // new name, after Esc the old one.
        typeInto(find<QLineEdit>(form.get(), QStringLiteral("NameEdit")), QStringLiteral("Другое имя"));
        reveal(target);
        QVERIFY2(target->isEnabled(), qPrintable(widget));
        target->setFocus();
        // A compound control such as the editable path box may hand the focus to a line edit
        // inside it. Both cases are accepted, and the keys then go to the widget that really has
        // the focus, as they would from a keyboard.
        QVERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
        QWidget* focus = QApplication::focusWidget();
        // A plain Enter never closes the dialog.
        if (!qobject_cast<QPlainTextEdit*>(focus)) {
            QTest::keyClick(focus, Qt::Key_Return);
            QVERIFY(form->isVisible());
        }
        if (confirm) {
            okAsTheyStand(fx);
            QTest::keyClick(focus, Qt::Key_Return, Qt::ControlModifier);
        } else
            QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), confirm ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(fx.baseRow(id).value(QStringLiteral("Name")).toString(),
            confirm ? QStringLiteral("Другое имя") : fullRecord().value(QStringLiteral("Name")).toString());
        // After Esc the whole table is compared as text, not only the name, so a write to another
        // column or row would show too.
        if (!confirm)
            QCOMPARE(fx.dump(QStringLiteral("bases")), before);
    }

    void escClosesAnOpenListFirst_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("proxy kind") << QStringLiteral("SendFTPProxyTypeCB");
        QTest::newRow("1C base folder (editable)") << QStringLiteral("OneSPathCB");
        QTest::newRow("weekday of a schedule row") << QStringLiteral("DayCB");
    }

    // Esc first closes the list that is open, as everywhere else; only an Esc that reaches the
    // dialog itself cancels it and drops the edits.
    void escClosesAnOpenListFirst()
    {
        QFETCH(QString, list);
        ExchangeFixture fx;
        // Gives the path box at least one entry; with an empty list there would be nothing to
        // open. The schedule entry below does the same for the weekday row, whose list exists only
        // once a schedule row is shown.
        RegistryStore().setValue(QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles"),
            fx.folder.file(QStringLiteral("bases/Склад/")), QStringLiteral("Склад"));
        const qint32 id = fx.insertBase(fullRecord());
        fx.insertEntry(id, { { QStringLiteral("Day"), 1 }, { QStringLiteral("Type"), 0 } });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        typeInto(find<QLineEdit>(form.get(), QStringLiteral("NameEdit")), QStringLiteral("Другое имя"));
        auto* combo = find<QComboBox>(form.get(), list);
        reveal(combo);
        QVERIFY2(combo->isEnabled() && combo->count() > 0, qPrintable(list));
        combo->setFocus();
        combo->showPopup();
        // The popup may appear only after some events have been handled, so its visibility is
        // waited for instead of checked at once. The same holds for its closing below.
        QTRY_VERIFY(combo->view()->isVisible());
        QWidget* popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        // The key goes to the popup, or to the widget in it that has the focus, because an open
        // popup receives the keyboard before the dialog does.
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        QTRY_VERIFY(!combo->view()->isVisible());
        // Leaves time for a close that comes later through the event loop. Without the wait, a
        // dialog that closed just after its list would still pass as visible.
        QTest::qWait(20);
        QVERIFY(form->isVisible());
        QCOMPARE(
            find<QLineEdit>(form.get(), QStringLiteral("NameEdit"))->text(), QStringLiteral("Другое имя"));

        // The offscreen platform does not hand the keyboard back to the dialog as a desktop does.
        showActive(form.get());
        QTest::keyClick(combo, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close box") << "close";
    }

    // Edits the name and the schedule, leaves by each of the three ways in turn, and compares both
    // tables with their text from before. The changes must live in the window alone until OK.
    void cancelWritesNothing()
    {
        QFETCH(QString, how);
        ExchangeFixture fx;
        const qint32 id = fx.insertBase(fullRecord());
        fx.insertEntry(id, { { QStringLiteral("Day"), 1 }, { QStringLiteral("Type"), 0 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        const QString bases = fx.dump(QStringLiteral("bases"));
        const QString entries = fx.dump(QStringLiteral("sync_times"));
        // Called at the end of both handlers below, so one set of data rows covers an existing
        // base and a new one.
        const auto cancel = [how](QWidget* modal) {
            if (how == QLatin1String("button"))
                click(find<QPushButton>(modal, QStringLiteral("CancelBtn")));
            else if (how == QLatin1String("esc"))
                QTest::keyClick(
                    QApplication::focusWidget() ? QApplication::focusWidget() : modal, Qt::Key_Escape);
            else
                modal->close();
        };

        // An existing base with its name changed, a row deleted and one added.
        auto form = fx.makeForm();
        ModalWindows::onNext([&](QWidget* modal) {
            typeInto(find<QLineEdit>(modal, QStringLiteral("NameEdit")), QStringLiteral("изменено"));
            // Deleting a schedule row asks for confirmation, so its answer is queued before the
            // click.
            fx.answers.setNextAnswer(true);
            click(find<QPushButton>(form->rows().first(), QStringLiteral("DelTimeBtn")));
            // The row may leave the window only after the click has been handled, so its removal
            // is waited for. Two rows less one is 1, and the added one makes it 2 again, so
            // comparing only the number of rows would not notice a write; the dumps do.
            QTRY_COMPARE(form->rows().size(), 1);
            click(find<QPushButton>(modal, QStringLiteral("AddTimeBtn")));
            QCOMPARE(form->rows().size(), 2);
            cancel(modal);
        });
        QVERIFY(!form->EditBase(id));
        QCOMPARE(fx.dump(QStringLiteral("bases")), bases);
        QCOMPARE(fx.dump(QStringLiteral("sync_times")), entries);

        // A new base.
        auto fresh = fx.makeForm();
        ModalWindows::onNext([&](QWidget* modal) {
            typeInto(find<QLineEdit>(modal, QStringLiteral("NameEdit")), QStringLiteral("новая"));
            // In a new base the schedule is switched off and its "add" button disabled, so the box
            // is checked first.
            click(find<QCheckBox>(modal, QStringLiteral("AutoCB")));
            click(find<QPushButton>(modal, QStringLiteral("AddTimeBtn")));
            cancel(modal);
        });
        QVERIFY(!fresh->NewBase());
        QCOMPARE(fx.dump(QStringLiteral("bases")), bases);
        QCOMPARE(fx.dump(QStringLiteral("sync_times")), entries);
    }

    // The first base of the fresh database has id 1, so 42 does not exist. EditBase() must give
    // false without opening a window: no handler is queued here, and an open dialog would wait for
    // one.
    void editBaseOfAnUnknownIdShowsNothing()
    {
        ExchangeFixture fx;
        fx.insertBase({ { QStringLiteral("Name"), QStringLiteral("a") } });
        auto form = fx.makeForm();
        QVERIFY(!form->EditBase(42));
        QVERIFY(!form->isVisible());
        QCOMPARE(fx.count(QStringLiteral("bases")), 1);
    }

    // Loads one row full of values the controls cannot show, checks how the form presents them,
    // and then checks what OK makes of them.
    void loadingEdgeValues()
    {
        ExchangeFixture fx;
        FakeNmcli nmcli(fx.folder.file(QStringLiteral("bin")), nmcliOutput());
        const QDateTime read(QDate(2024, 3, 1), QTime(10, 15, 0));
        const qint32 id = fx.insertBase({
            { QStringLiteral("Name"), QStringLiteral("краевые") },
            { QStringLiteral("SendMailFTP"), 7 },
            { QStringLiteral("RecMailFTP"), 0 },
            { QStringLiteral("InjSendType"), QStringLiteral("9") },
            { QStringLiteral("BaseCode"), QStringLiteral("  A01, A02  ") },
            { QStringLiteral("AutoConn"), 1 },
            { QStringLiteral("AutoConnName"), QStringLiteral("Удаленное соединение") },
            { QStringLiteral("RecMono"), QStringLiteral("Y") },
            { QStringLiteral("InjSend"), QStringLiteral("yes") },
            { QStringLiteral("RecCheckOldFile"), QVariant() },
            { QStringLiteral("AutoExchange"), 2 },
            { QStringLiteral("LastDoRead"), DbValue::dateTime(read) },
            { QStringLiteral("RecTLS"), 7 },
            { QStringLiteral("SendStartTLS"), 1 },
        });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QWidget* f = form.get();
        // Neither 7, 0 nor "9" has a button, so all three groups load without a choice. With no
        // transport chosen, the fields of each transport are disabled, as the next loop checks.
        for (const char* name : { "SendMailRB", "SendFTPRB", "SendLocalRB", "RecMailRB", "RecFTPRB",
                 "RecLocalRB", "InjSendAllCB", "InjSendOnlyNewCB", "InjSendNewChangeCB" })
            QVERIFY2(!find<QRadioButton>(f, QString::fromLatin1(name))->isChecked(), name);
        for (const char* name : { "RecPopEdit", "RecFTPHostEdit", "RecLocalFileEdit", "SendSMTPEdit",
                 "SendFTPHostEdit", "SendLocalFileEdit" })
            QVERIFY2(!find<QWidget>(f, QString::fromLatin1(name))->isEnabled(), name);
        // Only the outer blanks go; the one after the comma stays, in the field and later in the
        // row.
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("BaseCodeEdit"))->text(), QStringLiteral("A01, A02"));
        // The stored name is not among the connections of the fake nmcli, so nothing is selected,
        // and the name is not added to the list either. After OK the column is empty, because the
        // box is taken from what the list shows.
        QCOMPARE(find<QComboBox>(f, QStringLiteral("AutoConnsCB"))->currentIndex(), -1);
        QCOMPARE(find<QComboBox>(f, QStringLiteral("AutoConnsCB"))->count(), 3);
        QCOMPARE(find<QComboBox>(f, QStringLiteral("RecTLSCB"))->currentIndex(), -1);
        // SendStartTLS is 1 and SendTLS is not set, which together mean the third position,
        // STARTTLS. The two columns come back as 1 and 0 after the save.
        QCOMPARE(find<QComboBox>(f, QStringLiteral("SendTLSCB"))->currentIndex(), 2);
        QVERIFY(!find<QCheckBox>(f, QStringLiteral("RecMonoCB"))->isChecked());
        QVERIFY(!find<QCheckBox>(f, QStringLiteral("InjOnSendCB"))->isChecked());
        QVERIFY(!find<QCheckBox>(f, QStringLiteral("RecCheckOldFileCB"))->isChecked());
        // AutoExchange holds 2, and only 1 counts as on. OK then stores 0.
        QVERIFY(!find<QCheckBox>(f, QStringLiteral("AutoCB"))->isChecked());
        QCOMPARE(find<QLabel>(f, QStringLiteral("LastReadLabel"))->text(),
            QStringLiteral("Последняя загрузка: 01.03.2024 10:15:00"));
        QCOMPARE(find<QLabel>(f, QStringLiteral("LastWriteLabel"))->text(),
            QStringLiteral("Последняя выгрузка: отсутствует информация"));
        showActive(form.get());
        okAsTheyStand(fx);
        click(find<QPushButton>(f, QStringLiteral("OkBtn")));
        const QSqlRecord row = fx.baseRow(id);
        QCOMPARE(row.value(QStringLiteral("SendMailFTP")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("RecMailFTP")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("InjSendType")).toString(), QStringLiteral("2"));
        QCOMPARE(row.value(QStringLiteral("BaseCode")).toString(), QStringLiteral("A01, A02"));
        QCOMPARE(row.value(QStringLiteral("AutoConnName")).toString(), QString());
        QCOMPARE(row.value(QStringLiteral("RecMono")).toString(), QStringLiteral("n"));
        QCOMPARE(row.value(QStringLiteral("RecCheckOldFile")).toString(), QStringLiteral("n"));
        QCOMPARE(row.value(QStringLiteral("AutoExchange")).toInt(), 0);
        // The time of the last load is not among the things the dialog edits, so saving must leave
        // it untouched.
        QCOMPARE(DbValue::toDateTime(row.value(QStringLiteral("LastDoRead"))), read);
        // No form chosen stays no form: the load refuses it instead of fetching in clear.
        QCOMPARE(row.value(QStringLiteral("RecTLS")).toInt(), -1);
        QCOMPARE(row.value(QStringLiteral("SendStartTLS")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("SendTLS")).toInt(), 0);
    }

    void mailboxButtonEditsTheAddresses()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // The comma enables the mailbox button. The address is entered with blanks around it, to
        // show that it is trimmed on its way through the window.
        typeInto(find<QLineEdit>(f, QStringLiteral("BaseCodeEdit")), QStringLiteral("A, B"));
        typeInto(find<QLineEdit>(f, QStringLiteral("SendEmailEdit")), QStringLiteral(" a@x "));
        ModalWindows::onNext(
            [](QWidget* modal) {
                auto* table = find<QTableWidget>(modal, QStringLiteral("ValueListEditor1"));
                // One row per code, with the code in the first column and a line edit for the
                // address in the second. The address already in the field fills the first row, so
                // only the one for "B" is typed.
                QCOMPARE(table->rowCount(), 2);
                QCOMPARE(table->item(1, 0)->text(), QStringLiteral("B"));
                typeInto(table->cellWidget(1, 1), QStringLiteral("b@x"));
                // Key_Enter is the key of the number pad, a different code from Key_Return, so
                // this covers the other way to press Ctrl+Enter.
                QTest::keyClick(table->cellWidget(1, 1), Qt::Key_Enter, Qt::ControlModifier);
            },
            f);
        click(find<QToolButton>(f, QStringLiteral("SpeedButton9")));
        // The addresses are joined in the order of the codes with a comma and a blank. The second
        // opening below is left by Esc and must change nothing.
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendEmailEdit"))->text(), QStringLiteral("a@x, b@x"));
        ModalWindows::onNext([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }, f);
        click(find<QToolButton>(f, QStringLiteral("SpeedButton9")));
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendEmailEdit"))->text(), QStringLiteral("a@x, b@x"));
    }

    void failedSaveKeepsTheOldRecordAndTheDialog()
    {
        ExchangeFixture fx;
        const qint32 id = fx.insertBase(fullRecord());
        fx.insertEntry(id, { { QStringLiteral("Day"), 3 }, { QStringLiteral("Type"), 1 } });
        const QString bases = fx.dump(QStringLiteral("bases"));
        const QString entries = fx.dump(QStringLiteral("sync_times"));
        // Makes SQLite refuse each insert into the schedule table with a text of its own, so the
        // save fails in the middle: the base and its schedule belong together, and neither may be
        // changed. The text is Russian, so its way to the user is checked too.
        Database::run(QStringLiteral("CREATE TRIGGER `refuse` BEFORE INSERT ON `sync_times` "
                                     "BEGIN SELECT RAISE(ABORT, 'нет места на диске'); END"));
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        showActive(form.get());
        typeInto(find<QLineEdit>(form.get(), QStringLiteral("NameEdit")), QStringLiteral("новое имя"));
        // Adds a schedule row to the window, so that the save has something to insert and meets
        // the trigger.
        click(find<QPushButton>(form.get(), QStringLiteral("AddTimeBtn")));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        // The dialog stays open with the edits in it. The one message besides the question must
        // carry the reason given by the database, and it must come last and be of the error kind.
        QVERIFY(form->isVisible());
        QCOMPARE(otherMessages(fx).size(), 1);
        QVERIFY2(otherMessages(fx).first().contains(QStringLiteral("нет места на диске")),
            qPrintable(otherMessages(fx).first()));
        QCOMPARE(fx.answers.shown().last().kind, MessageFunnel::Kind::Error);
        QCOMPARE(fx.dump(QStringLiteral("bases")), bases);
        QCOMPARE(fx.dump(QStringLiteral("sync_times")), entries);

        // With the obstacle gone the same window is confirmed again, without typing anything anew.
        // The schedule then holds two rows, the old one and the one added before the failure, so
        // the failed attempt left nothing doubled.
        Database::run(QStringLiteral("DROP TRIGGER `refuse`"));
        okAsTheyStand(fx);
        click(find<QPushButton>(form.get(), QStringLiteral("OkBtn")));
        QVERIFY(!form->isVisible());
        QCOMPARE(fx.baseRow(id).value(QStringLiteral("Name")).toString(), QStringLiteral("новое имя"));
        QCOMPARE(fx.count(QStringLiteral("sync_times")), 2);

        // A failed insert of a new base leaves no half base behind.
        Database::run(QStringLiteral("CREATE TRIGGER `refuse` BEFORE INSERT ON `sync_times` "
                                     "BEGIN SELECT RAISE(ABORT, 'нет места на диске'); END"));
        auto fresh = fx.makeForm();
        fresh->loadNewBase();
        showActive(fresh.get());
        click(find<QCheckBox>(fresh.get(), QStringLiteral("AutoCB")));
        click(find<QPushButton>(fresh.get(), QStringLiteral("AddTimeBtn")));
        okAsTheyStand(fx);
        click(find<QPushButton>(fresh.get(), QStringLiteral("OkBtn")));
        QVERIFY(fresh->isVisible());
        // The form must not keep the id of a row that was taken back: -1 still marks it as new, so
        // another OK would insert and not update a row that does not exist.
        QCOMPARE(fresh->EditedBaseId(), -1);
        QCOMPARE(fx.count(QStringLiteral("bases")), 1);
    }

    void overlongAndOddTexts()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        // Quotes, semicolons, backticks and an SQL statement, followed by 40000 letters. The text
        // must be stored as a plain value, and whole although it is longer than the 32767
        // characters a QLineEdit allows by default.
        const QString odd
            = QStringLiteral("'; DROP TABLE `bases`; --\"кавычки\"; ") + QString(40000, QChar(0x0416));
        QMap<QString, QString> typed;
        for (const auto& [column, widgets] : controls()) {
            // Uses findChild() and not find(), because many columns have another kind of control
            // and the helper would end the program for them. Fields with a validator, the four
            // text ports, are skipped since they would not take these letters.
            auto* edit = f->findChild<QLineEdit*>(widgets);
            if (!edit || edit->validator())
                continue;
            // The column name in front makes each text different, so two columns exchanged by the
            // save would be noticed. The text is set directly, as typing some 40000 characters
            // into each field would take too long.
            const QString text = column + odd;
            edit->setText(text);
            typed.insert(column, text);
        }
        // Confirms that the loop really reached the line edits: 40 of them less the four ports. A
        // renamed control would lower the number instead of being passed over in silence.
        QCOMPARE(typed.size(), 36);
        const QString path = QStringLiteral("/tmp/a \"b\";c'd");
        find<QComboBox>(f, QStringLiteral("OneSPathCB"))->setEditText(path);
        typed.insert(QStringLiteral("OneSPath"), path);
        // The line break is set as LF and expected as CR LF in the row, the form in which edited
        // memos are stored.
        find<QPlainTextEdit>(f, QStringLiteral("InjSendExcMemo"))
            ->setPlainText(odd + QStringLiteral("\n") + odd);
        typed.insert(QStringLiteral("InjSendExc"), odd + QStringLiteral("\r\n") + odd);
        typed[QStringLiteral("BaseCode")] = typed.value(QStringLiteral("BaseCode")).trimmed();
        QCOMPARE(find<QLabel>(f, QStringLiteral("TypeDBLabel"))->text(), QStringLiteral("??"));
        okAsTheyStand(fx);
        click(find<QPushButton>(f, QStringLiteral("OkBtn")));
        QVERIFY(!form->isVisible());
        const QSqlRecord row = fx.baseRow(form->EditedBaseId());
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            QCOMPARE(stored(row, it.key()), it.value());
        // The single base is still there, so the statement inside the texts was not executed.
        QCOMPARE(fx.count(QStringLiteral("bases")), 1);
    }

    void onlyCommasAsCodes()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        QWidget* f = form.get();
        typeInto(find<QLineEdit>(f, QStringLiteral("BaseCodeEdit")), QStringLiteral(",,,"));
        QVERIFY(form->HasSeveralCodes());
        QVERIFY(!find<QWidget>(f, QStringLiteral("RecDirEdit"))->isEnabled());
        ModalWindows::onNext(
            [](QWidget* modal) {
                auto* table = find<QTableWidget>(modal, QStringLiteral("ValueListEditor1"));
                // Three commas give three rows with empty codes, not the four parts a plain split
                // would produce. The three empty addresses are then joined to ", , ".
                QCOMPARE(table->rowCount(), 3);
                QCOMPARE(table->item(0, 0)->text(), QString());
                click(find<QPushButton>(modal, QStringLiteral("OkBtn")));
            },
            f);
        click(find<QToolButton>(f, QStringLiteral("SpeedButton9")));
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendEmailEdit"))->text(), QStringLiteral(", , "));
        okAsTheyStand(fx);
        click(find<QPushButton>(f, QStringLiteral("OkBtn")));
        // The codes are saved just as typed: commas without any code are neither refused nor
        // tidied away.
        QCOMPARE(fx.baseRow(form->EditedBaseId()).value(QStringLiteral("BaseCode")).toString(),
            QStringLiteral(",,,"));
    }

    // Pins the wording of the window. The texts are compared letter by letter, with their spelling
    // and punctuation as they stand in the form, so correcting a caption there means changing it
    // here as well.
    void fixedTextsAndHints()
    {
        ExchangeFixture fx;
        auto form = fx.makeForm();
        form->loadNewBase();
        QStringList labels;
        for (const QLabel* label : form->findChildren<QLabel*>())
            labels.append(label->text());
        for (const char* note :
            {
                "Путь к ИБ не должен оканчиваться на слеш. Например, c:\\Bases1C\\Trade",
                "Если это настройка для периферийной ИБ то поле не нужно заполнять. Для центральной ИБ нужно "
                "указать код или несколько кодов разделенных знаком \",\". Если указанно несколько кодов то "
                "подразумевается что файлы загрузки/выгрузки расположены в папках PC, CP информационной "
                "базы.",
                "Время (в минутах), в течении которого будет ожидаться выгрузки/загрузки данных из 1С.",
                "Путь к каталогу не должен оканчиваться на слеш. Например, c:\\Bases1C\\Trade\\PC",
                "110 по умолчанию",
                "Желательно что бы соответствие совпадало с файлом, который мы получаем.",
                "Желательно что бы заголовок совпадал с файлом, который мы отправляем.",
                // A new base sends without encryption; the notes follow it (TestExchangeNewUser).
                "25 по умолчанию",
                "Таймаут ожидания::",
                "Ложить файл на FTP:",
                "По маске (*.* - все файлы):",
            })
            QVERIFY2(labels.contains(QString::fromUtf8(note)), note);
        // The same note stands in the window twice, so it is counted; looking it up as above would
        // be satisfied by one.
        QCOMPARE(labels.count(QStringLiteral(
                     "Можно вносить как файл, так и маску. Каждый файл (маска) в новой строке.")),
            2);
        const QList<QPair<const char*, const char*>> hints {
            { "OkBtn", "Ctrl+Enter" },
            { "CancelBtn", "Esc" },
            { "SpeedButton4", "Путь по умолчанию" },
            { "SpeedButton5", "Путь по умолчанию" },
            { "SpeedButton2", "Выбрать путь" },
            { "SpeedButton7", "Выбрать путь" },
            { "SpeedButton8", "Выбрать путь" },
            { "SpeedButton9", "Ввести для каждой ИБ свой почтовый ящик" },
            { "SpeedButton6", "Порт по умолчанию" },
            { "RecMonoCB", "Смотрите как подстроить конфигурацию (?)------>" },
            { "RecHardFreeUsersCB", "Смотрите как подстроить конфигурацию (?)------>" },
            { "Image3", "Описание подстройки конфигурации" },
        };
        for (const auto& [name, hint] : hints)
            QCOMPARE(
                find<QWidget>(form.get(), QString::fromLatin1(name))->toolTip(), QString::fromUtf8(hint));
        for (const char* list : { "RecTLSCB", "SendTLSCB" }) {
            auto* forms = find<QComboBox>(form.get(), QString::fromLatin1(list));
            QVERIFY(!forms->isEditable());
            QStringList captions;
            // Collects the captions tied to the list as its buddy. Exactly one is expected, as a
            // second label bound to the same list would show up in the comparison.
            for (const QLabel* label : form->findChildren<QLabel*>()) {
                if (label->buddy() == forms)
                    captions.append(label->text());
            }
            QCOMPARE(captions, QStringList { QStringLiteral("Шифрование:") });
        }
        auto* proxies = find<QComboBox>(form.get(), QStringLiteral("SendFTPProxyTypeCB"));
        QCOMPARE(proxies->count(), 6);
        QCOMPARE(proxies->itemText(4),
            QStringLiteral("UserPass (USER user@firewalluser@hostname / PASS pass@firewallpass)"));
        QVERIFY(!proxies->isEditable());
        auto* pages = find<QTabWidget>(form.get(), QStringLiteral("PageControl1"));
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i)
            titles.append(pages->tabText(i));
        // The titles include the "&" that marks the letter for the keyboard, so this also fixes
        // the shortcuts. The order is relied upon elsewhere: position 3 is the page for sending.
        QCOMPARE(titles.join(QLatin1Char('|')),
            QStringLiteral("&1С|&Подключение|&Загрузка|&Выгрузка|&Расписание|Вн&едрение"));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void helpAndSnippetOpenFromTheDialog()
    {
        ExchangeFixture fx;
        // The help window shows files from the program folder, which is a fresh temporary one
        // here, so the pages have to be copied into it first.
        fx.folder.copyHelpPages();
        auto form = fx.makeForm();
        form->loadNewBase();
        showActive(form.get());
        click(find<QLabel>(form.get(), QStringLiteral("HelpLabel")));
        QVERIFY(fx.windows->help()->isVisible());
        QCOMPARE(fx.windows->help()->browser()->source().toLocalFile(),
            fx.folder.file(QStringLiteral("Help/interface2.html")));
        // Hidden again so that its next appearance can only come from the click on the second
        // label; both labels open the same reusable window.
        fx.windows->help()->hide();
        click(find<QLabel>(form.get(), QStringLiteral("Image1")));
        QVERIFY(fx.windows->help()->isVisible());

        bool snippetShown = false;
        ModalWindows::onNext(
            [&](QWidget* modal) {
                // Compares with the window kept by the fixture, so a newly made copy would not
                // pass. Esc must close this window alone, and the settings dialog behind it is
                // checked to be still open.
                snippetShown = modal == fx.windows->descConf();
                QTest::keyClick(modal, Qt::Key_Escape);
            },
            form.get());
        click(find<QLabel>(form.get(), QStringLiteral("Image3")));
        QVERIFY(snippetShown);
        QVERIFY(form->isVisible());
    }

    void passwordsOldClearAndDamaged()
    {
        ExchangeFixture fx;
        QVariantMap record = fullRecord();
        // Three states of a stored password: clear text from before protection, which is shown as
        // it is, and two values that carry the prefix of a protected one but cannot be opened,
        // which leave their fields empty.
        record.insert(QStringLiteral("OneSPsw"), QStringLiteral("старый-открытый"));
        record.insert(QStringLiteral("RecPsw"), QStringLiteral("mxp1:испорчено"));
        record.insert(QStringLiteral("SendPsw"), QStringLiteral("mxp1:AAAA"));
        const qint32 id = fx.insertBase(record);
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        QWidget* f = form.get();
        QCOMPARE(
            find<QLineEdit>(f, QStringLiteral("OneSPswEdit"))->text(), QStringLiteral("старый-открытый"));
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("OneSPswEdit"))->echoMode(), QLineEdit::Password);
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("RecPswEdit"))->text(), QString());
        QCOMPARE(find<QLineEdit>(f, QStringLiteral("SendPswEdit"))->text(), QString());
        // Both damaged passwords are reported in one message that names the page and the group of
        // each. It may contain neither the stored text nor any password in clear.
        QCOMPARE(fx.answers.texts().size(), 1);
        const QString warning = fx.answers.texts().first();
        QVERIFY2(warning.contains(QStringLiteral("«Загрузка», «Почта»")), qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("«Выгрузка», «Почта»")), qPrintable(warning));
        QVERIFY(!warning.contains(QStringLiteral("испорчено")));
        QVERIFY(!warning.contains(QStringLiteral("старый-открытый")));

        // The damaged receive password stays as stored while its field is empty; a typed one replaces it.
        showActive(form.get());
        find<QTabWidget>(f, QStringLiteral("PageControl1"))->setCurrentIndex(3);
        // The full record sends by FTP, so the SMTP password field is disabled until mail is
        // chosen. The login box is already checked in that record, which is the other condition
        // for this field.
        click(find<QRadioButton>(f, QStringLiteral("SendMailRB")));
        typeInto(find<QLineEdit>(f, QStringLiteral("SendPswEdit")), QStringLiteral("новый"));
        okAsTheyStand(fx);
        click(find<QPushButton>(f, QStringLiteral("OkBtn")));
        QVERIFY(!form->isVisible());
        const QSqlRecord row = fx.baseRow(id);
        // The field was empty on loading and is still empty, so the stored text has to stay as it
        // was; saving the empty field would have erased it for good.
        QCOMPARE(row.value(QStringLiteral("RecPsw")).toString(), QStringLiteral("mxp1:испорчено"));
        QCOMPARE(stored(row, QStringLiteral("SendPsw")), QStringLiteral("новый"));
        // The old clear password was not touched by the user, yet the save brings it into the
        // protected form; opened again, it is the same password.
        QVERIFY(PasswordProtector::isProtected(row.value(QStringLiteral("OneSPsw")).toString()));
        QCOMPARE(stored(row, QStringLiteral("OneSPsw")), QStringLiteral("старый-открытый"));
        // Looks through the messages of the whole run, including the question asked on OK, for
        // passwords that were loaded or typed.
        for (const QString& text : fx.answers.texts()) {
            for (const char* secret : { "старый-открытый", "новый", "mts-пароль", "smtp-pw", "proxy-in" })
                QVERIFY(!text.contains(QString::fromUtf8(secret)));
        }
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots of the class.
// The generated file is included below because a class with Q_OBJECT that is defined in a source
// file needs its meta-object code in the same translation unit.
QTEST_MAIN(TestExchangeDialog)
#include "TestExchangeDialog.moc"
