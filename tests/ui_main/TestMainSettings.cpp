#include "platform/Autostart.h"
#include "platform/PasswordProtector.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "store/DbValue.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/ArchivePage.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/SettingsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kTitles = QStringLiteral("Software\\1C\\1Cv7\\7.7\\Titles");

} // namespace

class TestMainSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        for (const QCheckBox* box : { s.DetailMesCB, s.NoClose1CCB, s.MinimizeConfCB, s.ShowConfMsgCB,
                 s.ConfErrOnlyShowCB, s.AutoOffCB, s.SaveLogCB, s.AutoStartCB })
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QVERIFY(s.PathTo1CEdit->text().isEmpty());
        QVERIFY(!s.ConfErrOnlyShowCB->isEnabled());
        QVERIFY(!s.AsServiceRB->isEnabled());
        QVERIFY(!s.AsProgramRB->isEnabled());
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
        QVERIFY(!a.ArcDayCB->isEnabled());
        QVERIFY(!a.LastArcLabel->isEnabled());
        QCOMPARE(a.LastArcLabel->text(), QStringLiteral("30.12.1899 0:00:00"));
        QCOMPARE(a.TypeDBLabel->text(), QStringLiteral("??"));
        QVERIFY(!QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
        QVERIFY(f.answers.texts().isEmpty());
    }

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
            s.ShowConfMsgCB->setChecked(true);
            s.ConfErrOnlyShowCB->setChecked(true);
            s.ShowConfMsgCB->setChecked(false);
            s.ShowInTrayCB->setChecked(false);
            s.SoundAlertCB->setChecked(false);
            s.SoundTimeoutSE->setValue(42);
            s.SoundFilenameEdit->setText(QStringLiteral("/sounds/дзынь.wav"));
            ArchivePage& a = *form.Archive;
            a.ArcLoginEdit->setText(QStringLiteral("Архивариус"));
            a.ArcPswEdit->setText(QStringLiteral("секрет"));
            a.ArcPathEdit->setText(QStringLiteral("/archives"));
            a.ArcDBAutoCB->setChecked(true);
            a.ArcMonthRB->setChecked(true);
            a.ArcDayCB->setCurrentIndex(7);
            a.ArcDayTimeDTP->setTime(QTime(1, 2, 3));
            a.ArcMonthDaySE->setValue(31);
            a.ArcMonthTimeDTP->setTime(QTime(23, 59, 58));
            a.setLastArc(lastArc);
            form.Actions->RBDLV->setColumnWidth(1, 211);
            form.GroupActions->GDLV->setColumnWidth(0, 77);

            QVERIFY(!form.AutoTimer->isActive());
            QVERIFY(!s.ConfErrOnlyShowCB->isEnabled());
            QVERIFY(!s.SoundFilenameEdit->isEnabled());
            QVERIFY(!s.SpeedButton10->isEnabled());
            QVERIFY(!QFile::exists(f.folder.file(QStringLiteral("Meridex.ini"))));
            form.SaveSettings();
        }
        const QByteArray file = readAll(f.folder.file(QStringLiteral("Meridex.ini")));
        QVERIFY(!file.isEmpty());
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
        QCOMPARE(a.ArcDayCB->currentIndex(), 7);
        QCOMPARE(a.ArcDayTimeDTP->time(), QTime(1, 2, 3));
        QCOMPARE(a.ArcMonthDaySE->value(), 31);
        QCOMPARE(a.ArcMonthTimeDTP->time(), QTime(23, 59, 58));
        QCOMPARE(a.values().lastArc, lastArc);
        QCOMPARE(a.LastArcLabel->text(), QStringLiteral("06.05.2024 7:08:09"));
        QCOMPARE(form.Actions->RBDLV->columnWidth(1), 211);
        QCOMPARE(form.GroupActions->GDLV->columnWidth(0), 77);
        // Jobs see what the controls say.
        const MainOptions options = form.host().options();
        QVERIFY(options.detailMes);
        QCOMPARE(options.soundTimeout, 42);
        QCOMPARE(options.pathTo1C, QStringLiteral("/opt/1c/1cv7s.exe"));
        QVERIFY(f.answers.texts().isEmpty());
    }

    void autostartFollowsTheControls()
    {
        FormFixture f;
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
            QVERIFY(readAll(Autostart::filePath())
                        .contains(QByteArray("Exec=\""
                            + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" Hide")));
            // The unit exists from now on, started by hand.
            QVERIFY(QFileInfo::exists(f.unitFolder + QStringLiteral("/Meridex.service")));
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
            QVERIFY(!QFileInfo(link).isSymLink());
            QVERIFY(!QFileInfo::exists(Autostart::filePath()));
        }
        TMainForm& form = f.open();
        form.LoadSettings();
        QVERIFY(!form.Settings->AutoStartCB->isChecked());
        QVERIFY(f.answers.texts().isEmpty());
    }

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
        file.close();
        TMainForm& form = f.open();
        form.LoadSettings();
        form.Settings->DetailMesCB->setChecked(true);
        const MainOptions seen = form.host().options();
        QVERIFY(seen.detailMes);
        QCOMPARE(seen.exclusiveWait, 45);
        QCOMPARE(seen.sqlStopCommand, QStringLiteral("/usr/sbin/service mssql stop"));
        QCOMPARE(seen.sqlStartCommand, QString());
        form.SaveSettings();
        const QByteArray saved = readAll(path);
        QVERIFY2(
            saved.contains(
                "ExclusiveWait=45\r\nSqlStopCommand=/usr/sbin/service mssql stop\r\nSqlStartCommand=\r\n"),
            saved.constData());
    }

    void archiveBaseChoice()
    {
        FormFixture f;
        QDir(f.folder.root()).mkpath(QStringLiteral("bases/dbf"));
        QDir(f.folder.root()).mkpath(QStringLiteral("bases/sql"));
        const QString dbf = f.folder.root() + QStringLiteral("/bases/dbf");
        const QString sql = f.folder.root() + QStringLiteral("/bases/sql");
        QFile(dbf + QStringLiteral("/1Cv7.DD")).open(QIODevice::WriteOnly);
        QFile(sql + QStringLiteral("/1Cv7.DDS")).open(QIODevice::WriteOnly);
        RegistryStore registry;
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
        QCOMPARE(a.values().dbPath, dbf);
    }
};

QTEST_MAIN(TestMainSettings)
#include "TestMainSettings.moc"
