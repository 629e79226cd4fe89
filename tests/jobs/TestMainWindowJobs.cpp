/*
 * Drives the real main window with its buttons, tray menu and requests, and checks what the user
 * gets: history lines, times and states in the list, balloons and exchanged archives. Each test
 * builds a JobFixture, an ExchangeStand on top of it and then a TMainForm, so the window is
 * destroyed before the bases it works on. Jobs go on while the test waits, which is why results
 * are awaited with the QTRY macros instead of being read straight after a click. MERIDEX_UNIT_DIR
 * is set before the window is made and removed at the end of each test.
 */
#include "ExchangeStand.h"
#include "platform/CodePage.h"
#include "store/DbValue.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"
#include "ui/main/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// The history box's lines without their time.
QStringList shown(TMainForm& form)
{
    // An empty box still splits into one empty string, so the size is at least 1 and the waits
    // below ask for two lines or more. Cutting at the first bracket turns "14:05:07[ЦБ] - x" into
    // "[ЦБ] - x", which lets lines be compared whatever the clock says.
    QStringList lines = form.History->LogRE->toPlainText().split(u'\n');
    for (QString& l : lines)
        l = l.mid(l.indexOf(u'['));
    return lines;
}

// Makes the row with this name in column 1 the current one, as a click would. A name that is not
// in the list leaves the selection as it was, so the list has to be filled before.
void select(TMainForm& form, const QString& name)
{
    QTreeWidget* list = form.Actions->RBDLV;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(1) == name)
            list->setCurrentItem(list->topLevelItem(row));
    }
}

} // namespace

class TestMainWindowJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonsTrayAndRequestsRunTheJobs()
    {
        JobFixture f;
        ExchangeStand s(f);
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        TMainForm form;
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        form.Settings->SaveLogCB->setChecked(true);
        form.Settings->SoundAlertCB->setChecked(false);
        MainJobHost& host = form.host();
        // True whenever no job is counted as running, which includes the moment before one has
        // started. The waits therefore combine it with something the job must have written.
        const auto idle = [&] { return host.starter().runningJobs() == 0; };

        // "Выгрузка" of the selected base.
        form.FillBaseList();
        select(form, u"ЦБ"_s);
        QCOMPARE(form.Actions->selectedId(), s.centralId);
        form.Actions->SendCurBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle() && shown(form).size() >= 2, 30000);
        QCOMPARE(shown(form).first(), line(u"ЦБ"_s, u"Вход в процесс выгрузки"_s));
        QCOMPARE(shown(form).last(), line(u"ЦБ"_s, u"Выход с процесса выгрузки"_s));
        QVERIFY(QFile::exists(s.exchangeFile(u"A010.zip"_s)));
        QVERIFY(!shown(form).join(u'\n').contains(u"Ошибка"_s));

        // The tray's "all bases" load: one base after the other, in name order.
        form.History->ClearLogBtn->click();
        QCOMPARE(form.History->LogRE->toPlainText(), QString());
        form.Tray->RecAllMI->trigger();
        // Three bases take part, so three exit lines mean that the whole round is over; the idle
        // check alone could pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(
            idle() && form.History->LogRE->toPlainText().count(u"Выход с процесса загрузки"_s) == 3, 30000);
        QStringList entered;
        // Only the entry lines are kept; their order in the box is the order in which the bases
        // were started.
        for (const QString& l : shown(form)) {
            if (l.endsWith(u"] - Вход в процесс загрузки"_s))
                entered.append(l);
        }
        QCOMPARE(entered,
            (QStringList { line(u"Филиал A01"_s, u"Вход в процесс загрузки"_s),
                line(u"Филиал A02"_s, u"Вход в процесс загрузки"_s),
                line(u"ЦБ"_s, u"Вход в процесс загрузки"_s) }));
        QVERIFY(f.column(s.a01Id, u"LastDoRead"_s).isValid());

        // A second start's request: unload of A01.
        form.History->ClearLogBtn->click();
        form.handleRequest(0x403, s.a01Id);
        QTRY_VERIFY_WITH_TIMEOUT(idle() && shown(form).size() > 1, 30000);
        QCOMPARE(shown(form).last(), line(u"Филиал A01"_s, u"Выход с процесса выгрузки"_s));
        QVERIFY(QFile::exists(s.exchangeFile(u"A011.zip"_s)));

        // The daily file holds what the box showed; saving writes rich text whatever the name.
        QVERIFY(CodePage::decode(readAll(HistoryFiles::path(QString(), f.clock->now().date())))
                    .contains(u"[Филиал A01] - Выход с процесса выгрузки\r\n"_s));
        form.saveHistoryTo(f.file(u"история.txt"_s));
        QVERIFY(readAll(f.file(u"история.txt"_s)).startsWith("{\\rtf1\\ansi\\ansicpg1251"));

        // "Прослушать" plays the chosen file whatever the time-out.
        form.Settings->SoundAlertCB->setChecked(true);
        form.Settings->SoundFilenameEdit->setText(u"alert.wav"_s);
        form.Settings->SpeedButton10->click();
        QCOMPARE(host.sound().lastPlayed(), QUrl::fromLocalFile(f.file(u"alert.wav"_s)));
        // A base left in one of these lists would count as still running, so both must be empty
        // once the jobs are done.
        QVERIFY(host.lists().ids(RunList::Rec).isEmpty());
        QVERIFY(host.lists().ids(RunList::Send).isEmpty());
        qunsetenv("MERIDEX_UNIT_DIR");
    }

    // The jobs end with the window; the 1C they started finishes its work by itself.
    void closingTheWindowEndsRunningJobsAndLeaves1CToFinish()
    {
        JobFixture f;
        ExchangeStand s(f);
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        // Delays the unload inside 1C, so that 1C is certain to be at work when the window is
        // closed below.
        s.a01.setKnob(u"SleepBefore"_s, u"3"_s, u"Unload"_s);
        // A very long time-out, so that the run is not ended by it and only the closing of the
        // window is tested.
        f.setColumn(s.a01Id, u"OneSTimeout"_s, 999999);
        // Held by pointer because the window has to be destroyed in the middle of the test.
        auto form = std::make_unique<TMainForm>();
        form->Settings->PathTo1CEdit->setText(OneCBase::program());
        form->FillBaseList();
        select(*form, u"Филиал A01"_s);
        form->Actions->SendCurBtn->click();
        // Closing any earlier could end the job before it has started 1C, and the test would prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(form->History->LogRE->toPlainText().contains(u"Запускаем 1С"_s), 20000);
        // At one millisecond the timer is due again almost at once, so the window is torn down
        // with its status updates as busy as they can be.
        form->StatusTimer->setInterval(1);
        form.reset();
        // First the 1C process must have outlived the window, then it must end by itself. The
        // archive shows that it completed its work and was not killed.
        QVERIFY(processMentions(s.a01.folder()));
        QTRY_VERIFY_WITH_TIMEOUT(!processMentions(s.a01.folder()), 30000);
        QVERIFY(QFile::exists(s.a01.outgoingArchive()));
        qunsetenv("MERIDEX_UNIT_DIR");
    }

    // The suite runs this program under LANG=C.UTF-8: the C locale's forms ("12/21/26 9:05 AM" and the
    // like) must not reach the list or the balloon.
    void datesAreRussianUnderTheCLocale()
    {
        // A condition of the test: under a Russian system locale the texts below would be right
        // even if the code used that locale.
        QCOMPARE(QLocale::system().language(), QLocale::C);
        JobFixture f;
        ExchangeStand s(f);
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        // An hour below ten and a day above twelve tell the Russian form from others: 21.12.2026
        // 9:05, with no leading zero.
        f.clock->setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 5)));
        f.setOptions([](MainOptions& o) { o.showInTray = true; });
        s.run(u"unload"_s, s.centralId);
        s.run(u"load"_s, s.a01Id);
        QCOMPARE(f.host->balloons().size(), 2);
        // The date and the hour are fixed, but minutes and seconds are left open because the clock
        // moves on while the job runs.
        static const QRegularExpression balloon(
            u"^21\\.12\\.2026 9:[0-5]\\d:[0-5]\\d\r\nЗагрузка ИБ \"Филиал A01\" выполнена!$"_s);
        // The load was run second, so its balloon is the last of the two.
        QVERIFY2(balloon.match(f.host->balloons().last().text).hasMatch(),
            qPrintable(f.host->balloons().last().text));
        // No job runs for this base; its time is written straight to the database, so the list can
        // be compared with an exact text and its load column must stay empty.
        f.setColumn(
            s.a02Id, u"LastDoWrite"_s, DbValue::dateTime(QDateTime(QDate(2026, 12, 21), QTime(9, 5))));

        TMainForm form;
        form.FillBaseList();
        QTreeWidget* list = form.Actions->RBDLV;
        QMap<QString, QTreeWidgetItem*> rows;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            rows.insert(list->topLevelItem(row)->text(1), list->topLevelItem(row));
        QVERIFY(QRegularExpression(u"^21\\.12\\.2026 9:[0-5]\\d:[0-5]\\d$"_s)
                    .match(rows.value(u"Филиал A01"_s)->text(ActionsPage::LastLoadColumn))
                    .hasMatch());
        QCOMPARE(rows.value(u"Филиал A02"_s)->text(ActionsPage::LastUnloadColumn), u"21.12.2026 9:05:00"_s);
        QCOMPARE(rows.value(u"Филиал A02"_s)->text(ActionsPage::LastLoadColumn), QString());
        qunsetenv("MERIDEX_UNIT_DIR");
    }

    // The user sees the new last exchange time as soon as the job ends, on the base they had selected.
    void listShowsTheNewTimesWhenAJobEnds()
    {
        JobFixture f;
        ExchangeStand s(f);
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        f.clock->setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 5)));
        TMainForm form;
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        // FillBaseList is not called in this test: showing the window has to fill the list, and
        // the selection below depends on that.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        select(form, u"Филиал A02"_s);
        // The row is looked up anew each time. A refresh of the list may replace its items, and a
        // pointer kept from before the job could then point to a deleted one.
        const auto row = [&form](const QString& name) {
            QTreeWidget* list = form.Actions->RBDLV;
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                if (list->topLevelItem(r)->text(ActionsPage::NameColumn) == name)
                    return list->topLevelItem(r);
            }
            return static_cast<QTreeWidgetItem*>(nullptr);
        };
        // Empty before the job, so that the wait below can only end when the new time has arrived.
        QCOMPARE(row(u"ЦБ"_s)->text(ActionsPage::LastUnloadColumn), QString());

        // A request for another base than the selected one, as from a second start.
        form.handleRequest(0x403, s.centralId);
        QTRY_VERIFY_WITH_TIMEOUT(!row(u"ЦБ"_s)->text(ActionsPage::LastUnloadColumn).isEmpty(), 30000);
        QVERIFY(row(u"ЦБ"_s)->text(ActionsPage::LastUnloadColumn).startsWith(u"21.12.2026 9:"_s));
        // The refresh after another base's job must not move the selection. Name and stored id are
        // both checked, since the row shown and SelectedBaseID could drift apart.
        QCOMPARE(form.Actions->selectedName(), u"Филиал A02"_s);
        QCOMPARE(form.Actions->SelectedBaseID, s.a02Id);

        // Load then unload: both times appear.
        form.Actions->RecSendBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!row(u"Филиал A02"_s)->text(ActionsPage::LastUnloadColumn).isEmpty()
                && !row(u"Филиал A02"_s)->text(ActionsPage::LastLoadColumn).isEmpty(),
            30000);
        QCOMPARE(form.Actions->selectedName(), u"Филиал A02"_s);
        // The times can appear while the job is still finishing, so the test waits for it before
        // it drops the variable and the window.
        QTRY_COMPARE_WITH_TIMEOUT(form.host().starter().runningJobs(), 0, 30000);
        qunsetenv("MERIDEX_UNIT_DIR");
    }

    void statusShowsARunningJob()
    {
        JobFixture f;
        ExchangeStand s(f);
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
        // Without a delay the unload could be over before the status column had shown it.
        s.a01.setKnob(u"SleepBefore"_s, u"1.5"_s, u"Unload"_s);
        TMainForm form;
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        form.FillBaseList();
        select(form, u"Филиал A01"_s);
        form.Actions->SendCurBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.Actions->RBDLV->currentItem()->text(0) == u"Выгрузка"_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(form.host().starter().runningJobs() == 0, 30000);
        // The cell may be cleared a little after the job count has dropped to zero, so it gets a
        // wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(form.Actions->RBDLV->currentItem()->text(0), QString(), 5000);
        qunsetenv("MERIDEX_UNIT_DIR");
    }
};

// The widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestMainWindowJobs)
#include "TestMainWindowJobs.moc"
