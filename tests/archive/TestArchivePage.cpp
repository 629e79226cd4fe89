/*
 * Drives the archive page inside a whole main window and checks what a run leaves behind: history
 * lines, daily files, archives, saved settings and screenshots. A test builds its fixture first,
 * then the stand and unit folder it needs, and the window last, so the window is destroyed before
 * what it relies on. Actions go through the page's controls or a direct call of AutoTimerTimer(),
 * and results are read from disk as well as from the widgets. The text helpers cut off the times
 * so that lines can be compared exactly.
 */
#include "ArchiveStand.h"
#include "platform/CodePage.h"
#include "platform/ZipArchive.h"
#include "tests/jobs/JobFixture.h"
#include "tests/support/ModalWindows.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/HistoryFiles.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The bracket at the start matters: shown() and dailyFile() cut each line at its first "[", so
// expected texts have to begin there too.
QString arc(const QString& text)
{
    return u"[Архивация] - "_s + text;
}

// The history box's lines without their time.
QStringList shown(TMainForm& form)
{
    const QString text = form.History->LogRE->toPlainText();
    // Splitting an empty text would give one empty string, and the isEmpty() checks on an
    // untouched box would then fail.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // A line without a bracket stays whole, because indexOf() gives -1 and mid() then returns the
    // full text.
    for (QString& l : lines)
        l = l.mid(l.indexOf(u'['));
    return lines;
}

// A daily history file's lines without their time (an error mark "!!!" stays in front).
QStringList dailyFile(const QString& category, const QDate& date)
{
    QFile file(HistoryFiles::path(category, date));
    // A missing file reads as no lines, so a comparison with expected lines fails and shows the
    // difference.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file is decoded before it is split, and the empty part after the last line end is
    // dropped so that the size counts real lines.
    QStringList lines = CodePage::decode(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = (l.startsWith(u"!!!"_s) ? u"!!!"_s : QString()) + l.mid(l.indexOf(u'['));
    return lines;
}

// A file that cannot be opened gives empty bytes, so a contains() check on it fails.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page filled as a user would fill it for the stand.
void fillPage(ArchivePage& page, const ArchiveStand& s)
{
    page.OneSPathCB->setEditText(s.base.folder());
    page.ArcLoginEdit->setText(ArchiveStand::user());
    page.ArcPswEdit->setText(ArchiveStand::password());
    page.ArcPathEdit->setText(s.archiveFolder);
}

// Has to be declared after the fixture and before the window: locals are destroyed in reverse
// order, so the variable still stands while the window goes away. The destructor removes the
// variable and does not bring back an earlier value.
struct UnitFolder
{
    explicit UnitFolder(const JobFixture& f)
    {
        // The window makes sure the service unit exists when it saves: never in the machine's own folder.
        qputenv("MERIDEX_UNIT_DIR", QFile::encodeName(f.folder.root() + u"/units"_s));
    }
    ~UnitFolder() { qunsetenv("MERIDEX_UNIT_DIR"); }
};

} // namespace

class TestArchivePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One window makes two runs, first a good one and then a failing one, so the second half
    // counts on the archive and the daily lines left by the first.
    void buttonRunsTheArchive()
    {
        JobFixture f;
        ArchiveStand s(f);
        UnitFolder units(f);
        // Slows the unloading so that the busy text stays on the label long enough for the polling
        // below to catch it.
        s.base.setKnob(u"SleepBefore"_s, u"1.2"_s, u"UnloadData"_s);
        TMainForm form;
        form.Settings->PathTo1CEdit->setText(OneCBase::program());
        form.Settings->SaveLogCB->setChecked(true);
        form.Settings->SoundAlertCB->setChecked(false);
        ArchivePage& page = *form.Archive;
        fillPage(page, s);
        page.ArcKeepSE->setValue(2);
        // A lone "|" is the idle text; its return after the run is what marks the page as ready
        // again.
        QCOMPARE(page.ArcStatusLabel->text(), u"|"_s);

        page.ArcDBBtn->click();
        // The busy text is awaited before the job count, since a count of zero could also mean
        // that the run has not started. The waits keep the event loop turning, which lets the
        // window react to the job.
        QTRY_COMPARE_WITH_TIMEOUT(page.ArcStatusLabel->text(), u"Выполняется архивация..."_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(form.host().starter().runningJobs() == 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(page.ArcStatusLabel->text(), u"|"_s, 5000);

        const QStringList archives = s.archives();
        QCOMPARE(archives.size(), 1);
        const QString archive = s.archiveFolder + u'/' + archives.first();
        ZipArchive::verify(archive);
        // A first run writes five lines, among them the one about a new base. The box and the
        // general daily file hold all five, while the "Arc" file gets only the entry and exit
        // lines of a good run.
        const QStringList all { arc(u"Вход в процесс архивации ИБ."_s),
            arc(u"Создаем новую ИБ, т.к. по данному пути нет зарегестрированных ИБ"_s),
            arc(u"Запускаем 1С для выгрузки данных ["_s + s.base.folder() + u"]..."_s),
            arc(u"Файл выгрузки: ["_s + archive + u']'), arc(u"Выход с процесса архивации ИБ."_s) };
        QCOMPARE(shown(form), all);
        const QDate today = f.clock->now().date();
        QCOMPARE(dailyFile(QString(), today), all);
        QCOMPARE(dailyFile(u"Arc"_s, today),
            (QStringList {
                arc(u"Вход в процесс архивации ИБ."_s), arc(u"Выход с процесса архивации ИБ."_s) }));

        // The count of kept archives and the rest of the page survive in the settings file, the password
        // only in its protected form; no file of the program folder holds it in the clear.
        form.SaveSettings();
        const QByteArray ini = readAll(f.file(u"Meridex.ini"_s));
        // The line end is part of the searched bytes, so a value such as 20 would not pass for 2.
        QVERIFY(ini.contains("ArcKeep=2\r\n"));
        // The file is compared as bytes, so the path has to go through the same code page first.
        QVERIFY(ini.contains(QByteArray("ArcPath=" + CodePage::encode(s.archiveFolder) + "\r\n")));
        QCOMPARE(s.filesWithThePassword(), QStringList());

        // A run that fails shows its error in the box and in the archive's daily file.
        form.History->ClearLogBtn->click();
        s.base.setKnob(u"FailCode"_s, u"1"_s, u"UnloadData"_s);
        page.ArcDBBtn->click();
        // The line count guards against looking too early: straight after the click the number of
        // running jobs may still be zero.
        QTRY_VERIFY_WITH_TIMEOUT(shown(form).size() >= 5 && form.host().starter().runningJobs() == 0, 30000);
        QCOMPARE(shown(form).last(), arc(u"Выход с процесса архивации ИБ."_s));
        QCOMPARE(shown(form).at(3), arc(u"Ошибка! Найдено соообщение об ошибке в логе 1С."_s));
        // The failed run must neither add an archive nor push out the one made before.
        QCOMPARE(s.archives(), archives);
        // Two lines come from the good run and two from the failed one, as the daily file goes on
        // growing when the box is cleared.
        QCOMPARE(dailyFile(u"Arc"_s, today).size(), 4);
    }

    // The clock is frozen and the timer handler is called by hand, so each check happens at an
    // exact moment and no real waiting decides whether an archive is due.
    void scheduleArchivesOncePerDueDay()
    {
        JobFixture f;
        ArchiveStand s(f);
        UnitFolder units(f);
        f.clock->setFrozen(true);
        // Tuesday.
        f.clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(9, 59, 55)));
        // The inner block below ends the first window's life. The second window therefore learns
        // of the last archive from this file, as after a real restart.
        const QString iniPath = f.file(u"Meridex.ini"_s);
        {
            TMainForm form;
            form.LoadSettings();
            form.Settings->PathTo1CEdit->setText(OneCBase::program());
            ArchivePage& page = *form.Archive;
            fillPage(page, s);
            page.ArcDBAutoCB->setChecked(true);
            // Index 1 is "Вт", which matches 5 March 2024; index 7, used further down, is "Каждый
            // день".
            page.ArcDayCB->setCurrentIndex(1);
            page.ArcDayTimeDTP->setTime(QTime(10, 0));
            // Five seconds before the due time a tick starts no job and does not write the
            // settings file either.
            form.AutoTimerTimer();
            QCOMPARE(form.host().starter().runningJobs(), 0);
            QVERIFY(!QFile::exists(iniPath));

            f.clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
            form.AutoTimerTimer();
            // Written while the archive still runs, so neither a restart nor a crash archives twice.
            QVERIFY(readAll(iniPath).contains("LastArc=05.03.2024 10:00:00\r\n"));
            QCOMPARE(page.LastArcLabel->text(), u"05.03.2024 10:00:00"_s);
            QTRY_VERIFY_WITH_TIMEOUT(form.host().starter().runningJobs() == 0, 30000);
            QCOMPARE(s.archives().size(), 1);
            QCOMPARE(shown(form).first(), arc(u"Вход в процесс архивации ИБ."_s));

            // Well past 10:00 on the same day the due time still lies behind the clock, so only
            // the remembered archive time holds back a second run.
            f.clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 50)));
            form.AutoTimerTimer();
            QCOMPARE(form.host().starter().runningJobs(), 0);
        }
        // A restart the same day.
        TMainForm form;
        form.LoadSettings();
        ArchivePage& page = *form.Archive;
        QVERIFY(page.ArcDBAutoCB->isChecked());
        // The time comes back from the settings file to the second, which is what the tick below
        // is judged by.
        QCOMPARE(page.values().lastArc, QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        form.AutoTimerTimer();
        QCOMPARE(form.host().starter().runningJobs(), 0);
        QVERIFY(shown(form).isEmpty());

        // Wednesday in weekday mode "Вт": nothing; "Каждый день": the archive of Wednesday.
        f.clock->setNow(QDateTime(QDate(2024, 3, 6), QTime(10, 30)));
        form.AutoTimerTimer();
        QCOMPARE(form.host().starter().runningJobs(), 0);
        // Only the mode changes here, not the clock, so the archive that follows is due to the new
        // mode alone.
        page.ArcDayCB->setCurrentIndex(7);
        form.AutoTimerTimer();
        QTRY_VERIFY_WITH_TIMEOUT(form.host().starter().runningJobs() == 0 && !shown(form).isEmpty(), 30000);
        // The box may receive its last lines after the job count has dropped, hence a second wait.
        // Four lines are expected instead of five, since the earlier run has already registered
        // the base.
        QTRY_VERIFY_WITH_TIMEOUT(shown(form).size() == 4, 30000);
        QCOMPARE(s.archives().size(), 2);
        // The saved time is that of the tick, 10:30, and not the planned 10:00.
        QVERIFY(readAll(iniPath).contains("LastArc=06.03.2024 10:30:00\r\n"));
    }

    // A base copied from Windows may name its marker in any letter case.
    void kindOfTheBaseInAnyLetterCase_data()
    {
        // A marker that ends in a slash is created as a folder, any other as an empty file, so one
        // column describes both cases.
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("shown");
        QTest::newRow("upper case file base") << u"1CV7.DD"_s << u"DBF"_s;
        QTest::newRow("lower case SQL base") << u"1cv7.dds"_s << u"SQL"_s;
        QTest::newRow("marker that is a folder") << u"1CV7.DD/"_s << u"??"_s;
    }

    void kindOfTheBaseInAnyLetterCase()
    {
        QFETCH(QString, marker);
        // Within this test the fetched variable hides the helper function of the same name.
        QFETCH(QString, shown);
        JobFixture f;
        UnitFolder units(f);
        const QString base = f.folder.root() + u"/bases/copied"_s;
        if (marker.endsWith(u'/'))
            QVERIFY(QDir().mkpath(base + u'/' + marker));
        else
            JobFixture::writeFile(base + u'/' + marker, "");
        TMainForm form;
        ArchivePage& page = *form.Archive;
        // Setting the text is enough: the label has to follow without a button, a save or a
        // reload.
        page.OneSPathCB->setEditText(base);
        QCOMPARE(page.TypeDBLabel->text(), shown);
    }

    // The steps build on each other: the month mode, the count of 14 and the folders picked along
    // the way are what the options and the reloaded window are checked against at the end.
    void pageRulesAndPictures()
    {
        JobFixture f;
        UnitFolder units(f);
        const QString dbf = f.folder.root() + u"/bases/dbf"_s;
        const QString sql = f.folder.root() + u"/bases/sql"_s;
        JobFixture::writeFile(dbf + u"/1Cv7.DD"_s, "");
        JobFixture::writeFile(sql + u"/1Cv7.DDS"_s, "");
        TMainForm form;
        form.LoadSettings();
        ArchivePage& page = *form.Archive;
        form.show();
        // The window has to be on screen and the archive page in front before grab(), otherwise
        // the pictures would not show the page as laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentWidget(&page);

        const QList<QWidget*> dayControls { page.ArcDayCB, page.ArcDayTimeDTP };
        const QList<QWidget*> monthControls { page.ArcMonthDaySE, page.ArcMonthTimeDTP, page.Label20 };
        // States keep the order of the widgets, so a failed comparison tells by its index which
        // control is wrong.
        const auto enabled = [](const QList<QWidget*>& widgets) {
            QList<bool> states;
            for (const QWidget* w : widgets)
                states.append(w->isEnabled());
            return states;
        };
        // Two day controls and three month controls make the five values, all off until automatic
        // archiving is switched on.
        QCOMPARE(enabled(dayControls + monthControls), QList<bool>(5, false));
        QVERIFY(!page.LastArcLabel->isEnabled());
        QVERIFY(page.ArcKeepSE->isEnabled());
        QCOMPARE(page.ArcKeepSE->text(), u"все"_s);

        page.ArcDBAutoCB->setChecked(true);
        QCOMPARE(enabled(dayControls), QList<bool>(2, true));
        QCOMPARE(enabled(monthControls), QList<bool>(3, false));
        QVERIFY(page.LastArcLabel->isEnabled());
        // Pictures go to a folder beside the binaries. With the variable unset the path is taken
        // from the working directory.
        const QString shots
            = QDir(qEnvironmentVariable("MERIDEX_BIN_DIR")).absoluteFilePath(u"../screenshots"_s);
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(form.grab().save(shots + u"/archive-weekday.png"_s));

        page.ArcMonthRB->setChecked(true);
        QCOMPARE(enabled(dayControls), QList<bool>(2, false));
        QCOMPARE(enabled(monthControls), QList<bool>(3, true));
        page.ArcKeepSE->setValue(14);
        QVERIFY(form.grab().save(shots + u"/archive-month.png"_s));

        // The folder buttons: the base's storage kind shows at once; a cancelled dialog changes nothing.
        const auto pick = [&](QToolButton* button, const QString& folder) {
            // The handler is registered before the click, because a modal dialog can keep click()
            // from returning until it is closed.
            ModalWindows::onNext(
                [folder](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog);
                    QCOMPARE(dialog->windowTitle(), u"Выбор каталога"_s);
                    // An empty folder stands for the user pressing cancel.
                    if (folder.isEmpty()) {
                        dialog->reject();
                        return;
                    }
                    dialog->setDirectory(folder);
                    // With the name line empty the dialog returns its current directory; a
                    // leftover name would be taken as the choice.
                    dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->clear();
                    // accept() is protected in QFileDialog but public in QDialog. The call is
                    // virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(dialog)->accept();
                },
                &form);
            button->click();
        };
        pick(page.SpeedButton11, sql);
        QCOMPARE(page.OneSPathCB->currentText(), sql);
        QCOMPARE(page.TypeDBLabel->text(), u"SQL"_s);
        pick(page.SpeedButton11, dbf);
        QCOMPARE(page.TypeDBLabel->text(), u"DBF"_s);
        QCOMPARE(page.rememberedPath(), dbf);
        pick(page.SpeedButton11, QString());
        QCOMPARE(page.OneSPathCB->currentText(), dbf);
        pick(page.SpeedButton12, sql);
        QCOMPARE(page.ArcPathEdit->text(), sql);
        pick(page.SpeedButton12, QString());
        QCOMPARE(page.ArcPathEdit->text(), sql);

        // What the jobs get is what the page shows.
        const ArcOptions seen = form.host().arcOptions();
        QCOMPARE(seen.dbPath, dbf);
        QCOMPARE(seen.path, sql);
        QCOMPARE(seen.keep, 14);
        QVERIFY(!seen.byDay);
        form.SaveSettings();
        // A second window reads the saved file while the first is still open, so the values below
        // come from disk and not from the first page.
        TMainForm again;
        again.LoadSettings();
        QCOMPARE(again.Archive->ArcKeepSE->value(), 14);
        QCOMPARE(again.host().arcOptions().keep, 14);
        QVERIFY(again.Archive->ArcMonthRB->isChecked());
    }
};

// Because the test class is defined in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(TestArchivePage)
#include "TestArchivePage.moc"
