/*
 * Supports tests of the exchange window with a settings database in a temporary folder, a job host
 * that notes calls instead of running jobs, and simulated keyboard and mouse input. A test builds
 * an ExchangeFixture, inserts rows, makes the form and drives it with typeInto() and click(), then
 * reads the host's calls or the tables. The database has to be open before rows are inserted or
 * read. FakeNmcli stands apart from this and replaces the nmcli command through PATH while it
 * lives.
 */
#include "tests/ui_exchange/ExchangeTestSupport.h"

#include "store/Database.h"
#include "store/SettingsDatabase.h"
#include "tests/support/ModalWindows.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSqlField>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

// Notes the request as text and starts nothing, so a test can compare the list of calls: base 3
// and entry 7 give "load 3 7".
void RecordingJobHost::startLoad(qint32 baseId, qint32 entryId)
{
    calls.append(QStringLiteral("load %1 %2").arg(baseId).arg(entryId));
}

// The flag is written as 0 or 1: base 3, true and entry 7 give "unload 3 1 7".
void RecordingJobHost::startUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    calls.append(QStringLiteral("unload %1 %2 %3").arg(baseId).arg(int(onlyIfLoaded)).arg(entryId));
}

void RecordingJobHost::startLoadUnload(qint32 baseId, bool onlyIfLoaded, qint32 entryId)
{
    calls.append(QStringLiteral("loadunload %1 %2 %3").arg(baseId).arg(int(onlyIfLoaded)).arg(entryId));
}

void RecordingJobHost::startAll(int mode)
{
    calls.append(QStringLiteral("all %1").arg(mode));
}

// Opens the database before it makes the windows object. Either failure here ends the test
// program, because no test could go on without these files.
ExchangeFixture::ExchangeFixture()
{
    if (!SettingsDatabase::open(folder.file(QStringLiteral("bases.mdb"))))
        qFatal("settings database: %s", qPrintable(answers.texts().join(QLatin1Char('\n'))));
    // Drops what was gathered while the database was opened, so a test sees the texts of its own
    // steps.
    answers.clear();
    windows = std::make_unique<ExchangeWindows>();
    // An empty file stands at the path of 1C, so the path exists although there is no program to
    // run.
    host.mainOptions.pathTo1C = folder.file(QStringLiteral("1cv7"));
    QFile oneS(host.mainOptions.pathTo1C);
    if (!oneS.open(QIODevice::WriteOnly))
        qFatal("cannot make %s", qPrintable(oneS.fileName()));
}

// Returns the columns for insertBase() and inserts nothing itself. It creates the Trade folder but
// not PC or CP below it. A test can change single values in the map before inserting it.
QVariantMap ExchangeFixture::workingBase()
{
    const QString base = folder.file(QStringLiteral("Trade"));
    QDir().mkpath(base);
    return { { QStringLiteral("Name"), QStringLiteral("Склад Калуга") }, { QStringLiteral("OneSPath"), base },
        { QStringLiteral("RecMailFTP"), 3 },
        { QStringLiteral("RecLocalFilename"), QString(base + QStringLiteral("/PC/MEG1.zip")) },
        { QStringLiteral("SendMailFTP"), 3 },
        { QStringLiteral("SendLocalFilename"), QString(base + QStringLiteral("/CP/")) } };
}

// Runs before the members are destroyed, so no pending answer to a modal window is left to fire
// after the fixture is gone.
ExchangeFixture::~ExchangeFixture()
{
    ModalWindows::cancelPending();
}

// The form is given a pointer to the host and a reference to the windows object, both owned by the
// fixture, so it should be destroyed before the fixture.
std::unique_ptr<TExchangeForm> ExchangeFixture::makeForm()
{
    return std::make_unique<TExchangeForm>(&host, *windows);
}

// Names and placeholders are gathered in one pass over the map, which keeps the two lists in the
// same order. The map must not be empty, or the statement would have no columns.
qint32 ExchangeFixture::insertBase(const QVariantMap& columns)
{
    QStringList names;
    QStringList parameters;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        parameters.append(QLatin1Char(':') + it.key());
    }
    Database::run(QStringLiteral("INSERT INTO `bases` (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), parameters.join(QStringLiteral(", "))),
        columns);
    // The highest ID is taken as that of the new row. This holds while ids grow and nothing else
    // inserts in between.
    QSqlQuery query = Database::run(QStringLiteral("SELECT MAX(`ID`) FROM `bases`"));
    query.next();
    return query.value(0).toInt();
}

qint32 ExchangeFixture::insertEntry(qint32 baseId, const QVariantMap& columns)
{
    QVariantMap all = columns;
    // Replaces a Base_id the caller may have put into the columns, so the entry belongs to the
    // base given as argument.
    all.insert(QStringLiteral("Base_id"), baseId);
    QStringList names;
    QStringList parameters;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        names.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        parameters.append(QLatin1Char(':') + it.key());
    }
    Database::run(QStringLiteral("INSERT INTO `sync_times` (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), parameters.join(QStringLiteral(", "))),
        all);
    QSqlQuery query = Database::run(QStringLiteral("SELECT MAX(`id`) FROM `sync_times`"));
    query.next();
    return query.value(0).toInt();
}

// Gives one line per row, such as "ID=1|Name=NULL", sorted by the first column so that dumps taken
// before and after a step can be compared. NULL is spelled out to tell it from an empty text. The
// table name goes straight into the statement, as an identifier cannot be bound.
QString ExchangeFixture::dump(const QString& table)
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT * FROM `%1` ORDER BY 1").arg(table));
    QStringList rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QStringList values;
        for (int i = 0; i < record.count(); ++i)
            values.append(record.fieldName(i) + QLatin1Char('=')
                + (record.isNull(i) ? QStringLiteral("NULL") : record.value(i).toString()));
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows.join(QLatin1Char('\n'));
}

// Returns an empty record when there is no such base.
QSqlRecord ExchangeFixture::baseRow(qint32 id)
{
    QSqlQuery query
        = Database::run(QStringLiteral("SELECT * FROM `bases` WHERE `ID`=") + QString::number(id));
    if (!query.next())
        return {};
    return query.record();
}

int ExchangeFixture::count(const QString& table)
{
    QSqlQuery query = Database::run(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table));
    query.next();
    return query.value(0).toInt();
}

// In "Aж" the A goes out as a key click, while ж (0x436) is sent as a press and a release that
// carry the character as text.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x7f && c.isPrint()) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            // QTest maps only ASCII to keys; other characters arrive as text, as from a keyboard layout.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    // Only warns, as some platforms refuse activation. A test that depends on focus may then fail
    // later, and the warning tells why.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("window %s did not become active", qPrintable(window->objectName()));
}

// Replaces the content: the widget is brought to view so that it can take the focus, then
// everything is selected and deleted before typing. An empty text just clears the field.
void typeInto(QWidget* edit, const QString& text)
{
    reveal(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

void click(QWidget* widget)
{
    reveal(widget);
    // A check box or radio button reacts only on its box and caption, which sit at its left.
    QPoint point = widget->rect().center();
    // Eight pixels from the left, or the middle of a narrower widget: a width of 100 gives 8, a
    // width of 10 gives 5.
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        point = QPoint(qMin(8, widget->width() / 2), widget->height() / 2);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

// QTabWidget keeps its pages in an inner stacked widget, so a page is a widget whose grandparent
// is the tab widget. The climb goes on to the top, so with nested tabs every level is switched to
// the page that holds the widget.
void reveal(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        QWidget* stack = w->parentWidget();
        if (auto* tabs = qobject_cast<QTabWidget*>(stack ? stack->parentWidget() : nullptr))
            tabs->setCurrentWidget(w);
    }
}

// Writes the answer and an executable script called nmcli into the folder, then puts that folder
// first in PATH, so that a program looking up nmcli by name finds the script.
FakeNmcli::FakeNmcli(const QString& folder, const QByteArray& output)
    : m_folder(folder)
    , m_oldPath(qgetenv("PATH"))
{
    QDir().mkpath(folder);
    QFile data(folder + QStringLiteral("/nmcli.out"));
    data.open(QIODevice::WriteOnly);
    data.write(output);
    data.close();
    QFile script(folder + QStringLiteral("/nmcli"));
    script.open(QIODevice::WriteOnly);
    // The script writes its arguments to nmcli.args, one per line and over those of the previous
    // call, then prints the prepared output. It finds both files beside itself through its own
    // path.
    script.write(
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/nmcli.args\"\n"
        "cat \"$(dirname \"$0\")/nmcli.out\"\n");
    script.close();
    // The lookup through PATH needs the execute permission.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The old PATH stays behind the folder, because the script itself needs dirname and cat from
    // there.
    qputenv("PATH", QFile::encodeName(folder) + ':' + m_oldPath);
}

FakeNmcli::~FakeNmcli()
{
    qputenv("PATH", m_oldPath);
}

// Covers the latest call alone. The result is empty both when the script has not run and when it
// ran without arguments.
QString FakeNmcli::lastArguments() const
{
    QFile file(m_folder + QStringLiteral("/nmcli.args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
