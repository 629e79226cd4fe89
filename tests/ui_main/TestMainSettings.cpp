/*
 * Checks that what the settings, archive and alert controls of the main window say survives a trip
 * through Meridex.ini and reaches the jobs through form.host(). A typical test opens a form from
 * FormFixture, calls LoadSettings, changes controls, calls SaveSettings, then reads the file as
 * bytes or opens a second form on the same fixture to see what came back. The fixture holds what
 * must outlast one form: the folder with the ini file, the folder for service units, and the
 * messages gathered in f.answers. Where a test uses both, LoadSettings comes before the changes,
 * because it fills the same controls from the file.
 */
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/PasswordProtector.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "store/DbValue.h"
#include "tests/support/SmtpTlsServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/AlertBox.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/ExchangeHistory.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/HistoryLines.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Gives an empty array for a file that cannot be opened as well as for an empty one. A check that
// something is absent would pass on such a result, so roundTripThroughTheControls first makes sure
// that the file has content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Registry key under which archiveBaseChoice registers its bases: the value's name is the base's
// folder with a slash at the end, its data is the title.
const QString kTitles = QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles");

} // namespace

// Inner braces in a test hold one session of the program. The next f.open() stands for the next
// start on the same folder, and a form reference from an earlier session must not be used after
// it.
class TestMainSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no settings file, LoadSettings has to supply every value checked here by itself,
    // without a message to the user and without creating the file.
    void defaultsWithoutAFile()
    {
        FormFixture f;
        TMainForm& form = f.open();
        form.LoadSettings();
        const SettingsPage& s = *form.Settings;
        QVERIFY(s.ShowInTrayCB->isChecked());
        QVERIFY(s.SoundAlertCB->isChecked());
        QCOMPARE(s.SoundTimeoutSE->value(), 5);
        QCOMPARE(s.SoundFilenameEdit->text(), QStringLiteral("default.wav"));
        QVERIFY(s.SoundFilenameEdit->isEnabled());
        // One loop for the boxes that start unchecked; the object name in the message tells which
        // of them failed.
        for (const QCheckBox* box : { s.DetailMesCB, s.NoClose1CCB, s.MinimizeConfCB, s.ShowConfMsgCB,
                 s.ConfErrOnlyShowCB, s.AutoOffCB, s.SaveLogCB, s.AutoStartCB })
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QVERIFY(s.PathTo1CEdit->text().isEmpty());
        QVERIFY(s.WinePrefixEdit->text().isEmpty());
        QCOMPARE(s.WineCommandEdit->text(), QStringLiteral("wine"));
        // Controls that depend on another one start disabled with it: ConfErrOnlyShowCB needs
        // ShowConfMsgCB, and the two start modes need AutoStartCB. Both of those are off here.
        QVERIFY(!s.ConfErrOnlyShowCB->isEnabled());
        QVERIFY(!s.AsServiceRB->isEnabled());
        QVERIFY(!s.AsProgramRB->isEnabled());
        // The timer runs because AutoOffCB is off; the round trip below shows it stopped once that
        // box is checked. Its interval is in milliseconds, so it fires every 10 seconds.
        QVERIFY(form.AutoTimer->isActive());
        QCOMPARE(form.AutoTimer->interval(), 10000);

        const ArchivePage& a = *form.Archive;
        QCOMPARE(a.ArcPathEdit->text(), QDir::homePath() + QLatin1Char('/'));
        QVERIFY(a.ArcDayRB->isChecked());
        QVERIFY(!a.ArcMonthRB->isChecked());
        QCOMPARE(a.ArcDayCB->currentText(), QStringLiteral("Пн"));
        QCOMPARE(a.ArcDayTimeDTP->time(), QTime(0, 0));
        QCOMPARE(a.ArcMonthTimeDTP->time(), QTime(0, 0));
        QCOMPARE(a.ArcMonthDaySE->value(), 1);
        QVERIFY(!a.ArcDBAutoCB->isChecked());
        // ArcDayRB is checked, yet its list stays disabled: the schedule's fields also need
        // ArcDBAutoCB, which is off by default.
        QVERIFY(!a.ArcDayCB->isEnabled());
        QVERIFY(!a.LastArcLabel->isEnabled());
        // Never run: the zero date-time of the file is no moment a user should read.
        QCOMPARE(a.LastArcLabel->text(), QStringLiteral("никогда"));
        // Shown when the chosen path is recognised neither as a DBF nor as an SQL base;
        // archiveBaseChoice goes through all three texts.
        QCOMPARE(a.TypeDBLabel->text(), QStringLiteral("??"));
        QVERIFY(!QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
        QVERIFY(f.answers.texts().isEmpty());
    }

    // A value that differs from its default, such as 42 against 5 for SoundTimeoutSE, shows a loss
    // on either side: if the save or the load skipped it, the second form would show the default
    // again.
    void roundTripThroughTheControls()
    {
        FormFixture f;
        const QDateTime lastArc(QDate(2024, 5, 6), QTime(7, 8, 9));
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            SettingsPage& s = *form.Settings;
            s.PathTo1CEdit->setText(QStringLiteral("/opt/1c/1cv7s.exe"));
            for (QCheckBox* box :
                { s.DetailMesCB, s.NoClose1CCB, s.MinimizeConfCB, s.AutoOffCB, s.SaveLogCB })
                box->setChecked(true);
            // The order a user has to follow, as ConfErrOnlyShowCB is enabled only while
            // ShowConfMsgCB is on. Switching the latter off again leaves the former checked but
            // disabled, and the second form must bring back both facts.
            s.ShowConfMsgCB->setChecked(true);
            s.ConfErrOnlyShowCB->setChecked(true);
            s.ShowConfMsgCB->setChecked(false);
            s.ShowInTrayCB->setChecked(false);
            s.SoundAlertCB->setChecked(false);
            s.SoundTimeoutSE->setValue(42);
            // The field is already disabled by SoundAlertCB, but setText still works on it. The
            // name must be kept for the day the sound is switched on again.
            s.SoundFilenameEdit->setText(QStringLiteral("/sounds/дзынь.wav"));
            s.WinePrefixEdit->setText(QStringLiteral("/srv/wine 1С"));
            s.WineCommandEdit->setText(QStringLiteral("/opt/wine/bin/wine"));
            ArchivePage& a = *form.Archive;
            a.ArcLoginEdit->setText(QStringLiteral("Архивариус"));
            a.ArcPswEdit->setText(QStringLiteral("секрет"));
            a.ArcPathEdit->setText(QStringLiteral("/archives"));
            a.ArcDBAutoCB->setChecked(true);
            // Choosing the month releases ArcDayRB. The day and time of the weekly schedule are
            // set all the same, since both schedules are saved whichever one is in force.
            a.ArcMonthRB->setChecked(true);
            a.ArcDayCB->setCurrentIndex(7);
            a.ArcDayTimeDTP->setTime(QTime(1, 2, 3));
            a.ArcMonthDaySE->setValue(31);
            a.ArcMonthTimeDTP->setTime(QTime(23, 59, 58));
            a.setLastArc(lastArc);
            // Columns are widened in a window on the screen; an unseen window's widths are not kept.
            form.show();
            form.Actions->RBDLV->setColumnWidth(1, 211);
            form.GroupActions->GDLV->setColumnWidth(0, 77);

            // The controls act at once, before any save: the timer has stopped and the dependent
            // fields are disabled, while the file still does not exist.
            QVERIFY(!form.AutoTimer->isActive());
            QVERIFY(!s.ConfErrOnlyShowCB->isEnabled());
            QVERIFY(!s.SoundFilenameEdit->isEnabled());
            QVERIFY(!s.SpeedButton10->isEnabled());
            QVERIFY(!QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
            form.SaveSettings();
        }
        const QByteArray file = readAll(f.folder.file(QStringLiteral("Meridex.ini")));
        QVERIFY(!file.isEmpty());
        // Looks for the password twice: as the bytes the compiler made of the literal, and in the
        // text decoded with the local 8-bit encoding. Where the two encodings differ, either check
        // alone could miss it.
        QVERIFY(!file.contains("секрет"));
        QVERIFY(!QString::fromLocal8Bit(file).contains(QStringLiteral("секрет")));
        QVERIFY(file.contains("RBDLV_1=211"));
        QVERIFY(file.contains("SoundTimeout=42"));

        TMainForm& form = f.open();
        form.LoadSettings();
        const SettingsPage& s = *form.Settings;
        QCOMPARE(s.PathTo1CEdit->text(), QStringLiteral("/opt/1c/1cv7s.exe"));
        for (const QCheckBox* box :
            { s.DetailMesCB, s.NoClose1CCB, s.MinimizeConfCB, s.AutoOffCB, s.SaveLogCB, s.ConfErrOnlyShowCB })
            QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
        for (const QCheckBox* box : { s.ShowConfMsgCB, s.ShowInTrayCB, s.SoundAlertCB })
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        // Enabled states are not stored values; they have to follow from the loaded check boxes
        // without a click.
        QVERIFY(!s.ConfErrOnlyShowCB->isEnabled());
        QVERIFY(!s.SoundFilenameEdit->isEnabled());
        QVERIFY(!form.AutoTimer->isActive());
        QCOMPARE(s.SoundTimeoutSE->value(), 42);
        QCOMPARE(s.SoundFilenameEdit->text(), QStringLiteral("/sounds/дзынь.wav"));
        const ArchivePage& a = *form.Archive;
        QCOMPARE(a.ArcLoginEdit->text(), QStringLiteral("Архивариус"));
        QCOMPARE(a.ArcPswEdit->text(), QStringLiteral("секрет"));
        QCOMPARE(a.ArcPathEdit->text(), QStringLiteral("/archives"));
        QVERIFY(a.ArcDBAutoCB->isChecked());
        QVERIFY(a.ArcMonthRB->isChecked());
        QVERIFY(!a.ArcDayRB->isChecked());
        QVERIFY(!a.ArcDayCB->isEnabled());
        QVERIFY(a.ArcMonthDaySE->isEnabled());
        // The index is compared, not the text. Had the list no entry at 7, setCurrentIndex would
        // have left it at -1 and the value could not come back.
        QCOMPARE(a.ArcDayCB->currentIndex(), 7);
        QCOMPARE(a.ArcDayTimeDTP->time(), QTime(1, 2, 3));
        QCOMPARE(a.ArcMonthDaySE->value(), 31);
        QCOMPARE(a.ArcMonthTimeDTP->time(), QTime(23, 59, 58));
        QCOMPARE(a.values().lastArc, lastArc);
        // The hour has no leading zero while day, month, minutes and seconds do: 6 May 2024,
        // 7:08:09 gives "06.05.2024 7:08:09". The line above compares the date-time itself, apart
        // from its display.
        QCOMPARE(a.LastArcLabel->text(), QStringLiteral("06.05.2024 7:08:09"));
        QCOMPARE(form.Actions->RBDLV->columnWidth(1), 211);
        QCOMPARE(form.GroupActions->GDLV->columnWidth(0), 77);
        // Jobs see what the controls say.
        const MainOptions options = form.host().options();
        QVERIFY(options.detailMes);
        QCOMPARE(options.soundTimeout, 42);
        QCOMPARE(options.pathTo1C, QStringLiteral("/opt/1c/1cv7s.exe"));
        QCOMPARE(s.WinePrefixEdit->text(), QStringLiteral("/srv/wine 1С"));
        QCOMPARE(options.winePrefix, QStringLiteral("/srv/wine 1С"));
        QCOMPARE(options.wineCommand, QStringLiteral("/opt/wine/bin/wine"));
        QVERIFY(f.answers.texts().isEmpty());
    }

    // Another user's key file, or one lost since the passwords were saved: each field opens empty, the
    // user is told once for each, and the stored forms stay until a new password is typed.
    void undecryptablePasswordsAreKept()
    {
        FormFixture f;
        QString foreignArc;
        QString foreignAlert;
        {
            // While XDG_CONFIG_HOME names an empty temporary folder, protect works with a key
            // other than the one the form will find. The variable is put back before the form
            // opens; otherwise the form would look in the foreign folder and this case would not
            // arise.
            QTemporaryDir otherUser;
            const QByteArray own = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(otherUser.path()));
            foreignArc = PasswordProtector::protect(QStringLiteral("чужой"));
            foreignAlert = PasswordProtector::protect(QStringLiteral("чужая почта"));
            qputenv("XDG_CONFIG_HOME", own);
        }
        const QString ini = f.folder.file(QStringLiteral("Meridex.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Arc]\r\nArcLogin=archivist\r\nArcPsw=" + foreignArc.toLatin1()
                + "\r\n[Alert]\r\nLogin=robot\r\nPsw=" + foreignAlert.toLatin1() + "\r\n");
        }
        // Loads the file anew at each call, so it sees the latest save. A lost key gives an empty
        // string, which cannot equal the stored form it is compared with.
        const auto stored = [&ini](const QString& section, const QString& key) {
            return IniFile::load(ini).value(section, key).value_or(QString());
        };
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            QCOMPARE(form.Archive->ArcPswEdit->text(), QString());
            QCOMPARE(form.Settings->Alert->AlertPswEdit->text(), QString());
            const QStringList texts = f.answers.texts();
            QCOMPARE(texts.size(), 2);
            // The archive password is reported before the alert one. Each message names the
            // settings file and the place in it, so the user knows which password to type again.
            QVERIFY2(texts.at(0).contains(QStringLiteral("ArcPsw")) && texts.at(0).contains(ini),
                qPrintable(texts.at(0)));
            QVERIFY2(texts.at(1).contains(QStringLiteral("[Alert]")) && texts.at(1).contains(ini),
                qPrintable(texts.at(1)));
            QCOMPARE(f.answers.shown().first().kind, MessageFunnel::Kind::Warning);
            // Changes the neighbour of the password in the same section, so the save has something
            // new to write there. The empty password field must not be taken for a wish to clear
            // the stored one.
            form.Archive->ArcLoginEdit->setText(QStringLiteral("другой"));
            form.SaveSettings();
        }
        QCOMPARE(stored(QStringLiteral("Arc"), QStringLiteral("ArcPsw")), foreignArc);
        QCOMPARE(stored(QStringLiteral("Alert"), QStringLiteral("Psw")), foreignAlert);
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            form.Archive->ArcPswEdit->setText(QStringLiteral("новый"));
            form.Settings->Alert->AlertPswEdit->setText(QStringLiteral("новая почта"));
            form.SaveSettings();
        }
        // After typing, the stored form can be opened again with the user's own key, which shows
        // that the foreign text was really replaced.
        QCOMPARE(PasswordProtector::unprotect(stored(QStringLiteral("Arc"), QStringLiteral("ArcPsw"))),
            QStringLiteral("новый"));
        QCOMPARE(PasswordProtector::unprotect(stored(QStringLiteral("Alert"), QStringLiteral("Psw"))),
            QStringLiteral("новая почта"));
    }

    // Goes through program, service and off, one session each, and then loads once more. After
    // each save the disk is checked for the autostart file, the unit and the link that enables the
    // unit; program and service must not both be enabled, or two copies would start.
    void autostartFollowsTheControls()
    {
        FormFixture f;
        // systemd starts a unit with multi-user.target when the target's wants folder holds a link
        // to it, so this link means "enabled", while the unit file alone does not.
        const QString link = f.unitFolder + QStringLiteral("/multi-user.target.wants/Meridex.service");
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            SettingsPage& s = *form.Settings;
            s.AutoStartCB->setChecked(true);
            QVERIFY(s.AsProgramRB->isEnabled());
            s.AsProgramRB->setChecked(true);
            form.SaveSettings();
            QVERIFY(Autostart().isEnabled());
            // The program's path is in quotes so that a space in it does not split the command;
            // Hide is passed as its argument.
            QVERIFY(readAll(Autostart::filePath())
                        .contains(QByteArray("Exec=\""
                            + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" Hide")));
            // Nobody asked for the service: a save makes no unit.
            QVERIFY(!QFileInfo::exists(f.unitFolder + QStringLiteral("/Meridex.service")));
            // Asks about the link itself. QFileInfo::exists follows links and would answer false
            // for one whose target is gone, so a leftover link could go unseen.
            QVERIFY(!QFileInfo(link).isSymLink());
        }
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            SettingsPage& s = *form.Settings;
            QVERIFY(s.AutoStartCB->isChecked());
            QVERIFY(s.AsProgramRB->isChecked());
            QVERIFY(!s.AsServiceRB->isChecked());
            s.AsServiceRB->setChecked(true);
            QVERIFY(!s.AsProgramRB->isChecked());
            form.SaveSettings();
            QVERIFY(!QFileInfo::exists(Autostart::filePath()));
            QVERIFY(QFileInfo(link).isSymLink());
        }
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            SettingsPage& s = *form.Settings;
            QVERIFY(s.AutoStartCB->isChecked());
            QVERIFY(s.AsServiceRB->isChecked());
            s.AutoStartCB->setChecked(false);
            QVERIFY(!s.AsServiceRB->isEnabled());
            form.SaveSettings();
            // Turned off, the unit stays, started by hand.
            QVERIFY(!QFileInfo(link).isSymLink());
            QVERIFY(QFileInfo::exists(f.unitFolder + QStringLiteral("/Meridex.service")));
            QVERIFY(!QFileInfo::exists(Autostart::filePath()));
        }
        // The unit file is still in its folder, so this load shows that its mere presence does not
        // switch the box on again.
        TMainForm& form = f.open();
        form.LoadSettings();
        QVERIFY(!form.Settings->AutoStartCB->isChecked());
        QVERIFY(f.answers.texts().isEmpty());
    }

    // When the autostart file cannot be written, the user gets one message with its path, and the
    // other settings are still saved: the new timeout of 9 is in the file afterwards.
    void autostartFailureDoesNotStopTheSave()
    {
        FormFixture f;
        TMainForm& form = f.open();
        form.LoadSettings();
        QDir().mkpath(QFileInfo(Autostart::filePath()).absolutePath());
        QVERIFY(QDir().mkpath(Autostart::filePath())); // a folder where the file should go
        form.Settings->AutoStartCB->setChecked(true);
        form.Settings->AsProgramRB->setChecked(true);
        form.Settings->SoundTimeoutSE->setValue(9);
        form.SaveSettings();
        QCOMPARE(f.answers.texts().size(), 1);
        QVERIFY(f.answers.texts().first().contains(Autostart::filePath()));
        QVERIFY(readAll(f.folder.file(QStringLiteral("Meridex.ini"))).contains("SoundTimeout=9"));
    }

    void optionsWithoutAControlReachTheJobsAndStay()
    {
        FormFixture f;
        const QString path = f.folder.file(QStringLiteral("Meridex.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Main]\r\nExclusiveWait=45\r\nSqlStopCommand=/usr/sbin/service mssql stop\r\n"
                   "SqlStartCommand=\r\n");
        // Closed by hand so that the buffered text is on disk before the form reads it; in the
        // other tests that write this file the end of a block does so.
        file.close();
        TMainForm& form = f.open();
        form.LoadSettings();
        // Changes one option that has a control, to show that the options handed to the jobs
        // combine the controls' present state with the values that came only from the file.
        form.Settings->DetailMesCB->setChecked(true);
        const MainOptions seen = form.host().options();
        QVERIFY(seen.detailMes);
        QCOMPARE(seen.exclusiveWait, 45);
        QCOMPARE(seen.sqlStopCommand, QStringLiteral("/usr/sbin/service mssql stop"));
        QCOMPARE(seen.sqlStartCommand, QString());
        form.SaveSettings();
        const QByteArray saved = readAll(path);
        // Compared as one piece, so the order and line ends count too, and the key with an empty
        // value must stay in the file instead of being dropped.
        QVERIFY2(
            saved.contains(
                "ExclusiveWait=45\r\nSqlStopCommand=/usr/sbin/service mssql stop\r\nSqlStartCommand=\r\n"),
            saved.constData());
    }

    void alertBox()
    {
        FormFixture f;
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            AlertBox& b = *form.Settings->Alert;
            QVERIFY(!b.AlertOnErrorCB->isChecked());
            QCOMPARE(b.AlertPortSE->value(), 25);
            QCOMPARE(b.AlertTLSCB->currentText(), QStringLiteral("Нет"));
            // The words of the exchange dialog's lists.
            QStringList kinds;
            for (int i = 0; i < b.AlertTLSCB->count(); ++i)
                kinds.append(b.AlertTLSCB->itemText(i));
            QCOMPARE(kinds,
                (QStringList {
                    QStringLiteral("Нет"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS") }));
            for (const QWidget* field : { static_cast<QWidget*>(b.AlertEmailEdit),
                     static_cast<QWidget*>(b.AlertPswEdit), static_cast<QWidget*>(b.AlertTestBtn) })
                QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
            QTest::mouseClick(b.AlertOnErrorCB, Qt::LeftButton);
            QVERIFY(b.AlertEmailEdit->isEnabled());
            QVERIFY(b.AlertTestBtn->isEnabled());
            // The usual port of the encryption, until the user types another.
            b.AlertTLSCB->setCurrentIndex(1);
            QCOMPARE(b.AlertPortSE->value(), 465);
            b.AlertTLSCB->setCurrentIndex(2);
            QCOMPARE(b.AlertPortSE->value(), 587);
            b.AlertPortSE->setValue(2525);
            // The port follows the encryption only while it holds one of the usual values: 25
            // became 465 and then 587 above, but 2525 is the user's own, so going back to entry 1
            // leaves it alone.
            b.AlertTLSCB->setCurrentIndex(1);
            QCOMPARE(b.AlertPortSE->value(), 2525);
            b.AlertEmailEdit->setText(QStringLiteral("admin@example.org"));
            b.AlertHostEdit->setText(QStringLiteral("smtp.example.org"));
            b.AlertLoginEdit->setText(QStringLiteral("robot"));
            b.AlertPswEdit->setText(QStringLiteral("почтовый секрет"));
            QCOMPARE(b.AlertPswEdit->echoMode(), QLineEdit::Password);
            // Jobs see what the box says at once.
            const AlertOptions seen = form.host().alertOptions();
            QCOMPARE(seen.email, QStringLiteral("admin@example.org"));
            QCOMPARE(seen.port, 2525);
            // Entry 1 of the list is SSL/TLS, and the same number goes to the jobs and into the
            // file as TLS=1. Reordering the list would change the meaning of files already saved.
            QCOMPARE(seen.tls, int(AlertOptions::Tls));
            QVERIFY(seen.active());
            form.SaveSettings();
        }
        const QByteArray file = readAll(f.folder.file(QStringLiteral("Meridex.ini")));
        // The text stops at the first letters of the protected password: what follows them is not
        // checked here, and the load below shows that it opens correctly.
        QVERIFY(file.contains("[Alert]\r\nEmail=admin@example.org\r\nHost=smtp.example.org\r\nPort=2525\r\n"
                              "TLS=1\r\nLogin=robot\r\nPsw=mxp"));
        QVERIFY(file.contains("OnError=1"));
        QVERIFY(!QString::fromLocal8Bit(file).contains(QStringLiteral("секрет")));

        TMainForm& form = f.open();
        form.LoadSettings();
        const AlertBox& b = *form.Settings->Alert;
        QVERIFY(b.AlertOnErrorCB->isChecked());
        QVERIFY(b.AlertHostEdit->isEnabled());
        QCOMPARE(b.AlertPortSE->value(), 2525);
        QCOMPARE(b.AlertTLSCB->currentIndex(), 1);
        QCOMPARE(b.AlertPswEdit->text(), QStringLiteral("почтовый секрет"));
        QCOMPARE(form.host().alertOptions().password, QStringLiteral("почтовый секрет"));
        QVERIFY(f.answers.texts().isEmpty());
    }

    // Both texts are matched as parts of the whole. The "refused" row therefore ends at the colon,
    // before the reason, and the "no server" row uses a single space to show that a blank host
    // counts as none.
    void trialLetter_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("box");
        QTest::newRow("sent") << QStringLiteral("mailpw") << QStringLiteral("localhost")
                              << QStringLiteral(
                                     "[Оповещение] - Письмо-оповещение отправлено на admin@example.org")
                              << QStringLiteral("Пробное письмо отправлено на admin@example.org.");
        QTest::newRow("refused") << QStringLiteral("wrong") << QStringLiteral("localhost")
                                 << QStringLiteral(
                                        "[Оповещение] - Ошибка! Не удалось отправить письмо-оповещение на "
                                        "admin@example.org: ")
                                 << QStringLiteral(
                                        "Не удалось отправить пробное письмо на admin@example.org: ");
        QTest::newRow("no server") << QStringLiteral("mailpw") << QStringLiteral(" ")
                                   << QStringLiteral(
                                          "admin@example.org: Не указан SMTP-сервер для оповещений.")
                                   << QStringLiteral("Не указан SMTP-сервер для оповещений.");
    }

    void trialLetter()
    {
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QString, line);
        QFETCH(QString, box);
        // OpenSSL reads its trusted authorities from the file this variable names. With the test
        // authority there, the client can accept the certificate of the local server.
        qputenv("SSL_CERT_FILE", QFile::encodeName(TestCertificates::instance().caFile()));
        SmtpTlsServer smtp(SmtpTlsServer::secureOptions());
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        FormFixture f;
        TMainForm& form = f.open();
        form.LoadSettings();
        AlertBox& b = *form.Settings->Alert;
        b.AlertOnErrorCB->setChecked(true);
        b.AlertEmailEdit->setText(QStringLiteral("admin@example.org"));
        b.AlertHostEdit->setText(host);
        b.AlertTLSCB->setCurrentIndex(1);
        // Set after the encryption, whose choice has just put 465 into this field; the test server
        // listens on a port of its own.
        b.AlertPortSE->setValue(smtp.port());
        b.AlertLoginEdit->setText(QStringLiteral("sender"));
        b.AlertPswEdit->setText(password);
        // Both spies are connected before the click, so an answer that comes at once is not
        // missed.
        QSignalSpy done(&form.host(), &ThreadedJobHost::alertSent);
        QSignalSpy failed(&form.host(), &ThreadedJobHost::alertFailed);
        QTest::mouseClick(b.AlertTestBtn, Qt::LeftButton);
        // Either signal ends the wait, and together they must come to one. The wait keeps the
        // event loop running, for up to 20 seconds, because the letter goes over a real
        // connection.
        QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 1, 20000);
        const QList<HistoryLines::Row>& lines = form.history().lines().rows();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().text.contains(line), qPrintable(lines.first().text));
        // Works out the expected outcome from the row: "mailpw" with "localhost" is no error,
        // "wrong" is one by its password, and the single space is one because trimming leaves
        // nothing.
        QCOMPARE(lines.first().isError, password != QLatin1String("mailpw") || host.trimmed().isEmpty());
        // The user who asked for the letter is told in a box too.
        QTRY_COMPARE(f.answers.texts().size(), 1);
        QVERIFY2(f.answers.texts().first().contains(box), qPrintable(f.answers.texts().first()));
        QCOMPARE(f.answers.shown().first().kind,
            lines.first().isError ? MessageFunnel::Kind::Error : MessageFunnel::Kind::Information);
        // The history must not quote the password that was refused. The second operand lifts this
        // check for the rows with "mailpw".
        QVERIFY(!lines.first().text.contains(password) || password == QLatin1String("mailpw"));
        // DATA is the SMTP command that carries the letter itself, so counting it shows what
        // really reached the server: one letter for "sent", none for the other two rows.
        int letters = 0;
        for (const QJsonObject& event : smtp.events()) {
            if (event.value(QStringLiteral("cmd")).toString() == QLatin1String("DATA")) {
                ++letters;
                QCOMPARE(event.value(QStringLiteral("subject")).toString(),
                    QStringLiteral("Меридекс: проверка оповещения"));
            }
        }
        QCOMPARE(letters, done.size());
    }

    void archiveBaseChoice()
    {
        FormFixture f;
        QDir(f.folder.root()).mkpath(QStringLiteral("bases/dbf"));
        QDir(f.folder.root()).mkpath(QStringLiteral("bases/sql"));
        const QString dbf = f.folder.root() + QStringLiteral("/bases/dbf");
        const QString sql = f.folder.root() + QStringLiteral("/bases/sql");
        // Empty files are enough, since the kind of base is told by the name: 1Cv7.DD stands for
        // DBF and 1Cv7.DDS for SQL.
        QFile(dbf + QStringLiteral("/1Cv7.DD")).open(QIODevice::WriteOnly);
        QFile(sql + QStringLiteral("/1Cv7.DDS")).open(QIODevice::WriteOnly);
        RegistryStore registry;
        // The paths are registered with a slash at the end, but the list shows them without it.
        // The SQL base comes first here, both in time and by title, yet the list below starts with
        // the DBF one, which agrees with an order by path.
        registry.setValue(kTitles, sql + QLatin1Char('/'), QStringLiteral("Склад"));
        registry.setValue(kTitles, dbf + QLatin1Char('/'), QStringLiteral("Торговля"));

        TMainForm& form = f.open();
        ArchivePage& a = *form.Archive;
        ArcOptions values;
        values.dbPath = sql;
        a.setValues(values);
        QCOMPARE(a.OneSPathCB->count(), 2);
        QCOMPARE(a.OneSPathCB->itemText(0), dbf);
        QCOMPARE(a.OneSPathCB->currentText(), sql);
        QCOMPARE(a.TypeDBLabel->text(), QStringLiteral("SQL"));
        // Picking another entry must update the type label and the remembered path together.
        a.OneSPathCB->setCurrentIndex(0);
        QCOMPARE(a.TypeDBLabel->text(), QStringLiteral("DBF"));
        QCOMPARE(a.rememberedPath(), dbf);
        a.OneSPathCB->setEditText(QStringLiteral("/nowhere"));
        QCOMPARE(a.TypeDBLabel->text(), QStringLiteral("??"));
        // Shown again, the page replaces a path 1C does not know by the first registered base.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentIndex(2);
        QCOMPARE(a.OneSPathCB->currentText(), dbf);
        // The replacement must also be what the page hands out, not just the text on show;
        // otherwise "/nowhere" could still be saved.
        QCOMPARE(a.values().dbPath, dbf);
    }
};

// Supplies main with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestMainSettings)
#include "TestMainSettings.moc"
