/*
 * Fills the group-action editor and the group-action page with long names and varied rows, lets
 * the layout settle and asks LayoutFaults for anything wrong with it. A screenshot of each state
 * is saved. Faults are collected first and asserted after the pictures are written, so a failing
 * run still leaves them to look at.
 */
#include "store/Database.h"
#include "tests/support/LayoutFaults.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/groups/GDForm.h"
#include "ui/groups/ItemDoForm.h"
#include "ui/main/GroupActionsPage.h"
#include "ui/main/TMainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

class TestGroupLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The editor with rows of each kind, the schedule by time and by period: nothing cut off or on top
    // of anything, at one fixed size that fits a small screen.
    void editorIsWhole()
    {
        FormFixture f;
        TMainForm& form = f.open();
        for (const QString& name : { u"Центральная база (Москва)"_s, u"Филиал Тула"_s, u"Филиал Рязань"_s })
            f.addBase(name);
        TGDForm editor(nullptr, form.windows(), &form);
        editor.loadNewGroupAction();
        find<QLineEdit>(&editor, u"NameEdit"_s)->setText(u"Ночной обмен центра с филиалами"_s);
        // Both handlers return the row they have just added, and the radio button is looked up
        // inside that row. Three kinds in two lists make six rows.
        for (const char* kind : { "DRecCB", "DSendCB", "DAutoCB" }) {
            find<QRadioButton>(editor.AddTimeBtnClick(), QString::fromLatin1(kind))->click();
            find<QRadioButton>(editor.BitBtn1Click(), QString::fromLatin1(kind))->click();
        }
        find<QComboBox>(editor.conditionRows().first(), u"IBCB"_s)->setCurrentIndex(2);

        const QString folder = LayoutFaults::screenshotFolder();
        QStringList faults;
        // Taken after the rows are added, as the size that every later state must keep.
        const QSize fixed = editor.size();
        // Equal minimum and maximum sizes mean the user can't resize the window.
        QCOMPARE(editor.minimumSize(), editor.maximumSize());
        QVERIFY2(fixed.width() <= 1024 && fixed.height() <= 740,
            qPrintable(u"%1x%2"_s.arg(fixed.width()).arg(fixed.height())));
        // Prefixes each fault with the state's name, so "daily" and "period" can be told apart in
        // the joined message. Settling comes first, since sizes and positions are not final until
        // pending layout work is done. A QVERIFY in here leaves only the lambda.
        const auto shoot = [&](const QString& name) {
            LayoutFaults::settle(&editor);
            if (editor.size() != fixed)
                faults.append(name + u": the window changed its size"_s);
            for (const QString& fault : LayoutFaults::of(&editor))
                faults.append(name + u": "_s + fault);
            QVERIFY(editor.grab().save(folder + u"/group-editor-"_s + name + u".png"_s));
        };
        // A new group action opens with the schedule by period; the click on AutoStartCB below
        // switches it to the daily one.
        shoot(u"period"_s);
        find<QCheckBox>(&editor, u"AutoStartCB"_s)->click();
        find<QComboBox>(&editor, u"DayCB"_s)->setCurrentIndex(7);
        shoot(u"daily"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void pageIsWhole()
    {
        FormFixture f;
        TMainForm& form = f.open();
        Database::run(u"INSERT INTO `gd` (`name`) VALUES ('Ночной обмен центра с филиалами'), ('Утро'), "
                      "('Выгрузка филиалам после загрузки центра')"_s);
        form.RefreshGDLV();
        // Key 2 is the second row inserted, "Утро", provided keys start at 1. A null thread will
        // do, because the page needs only the id to show the running state and nothing is stopped
        // here.
        QVERIFY(form.host().lists().tryAddGroupAction(2, nullptr));
        form.StatusTimerTimer();
        form.PageControl->setCurrentWidget(form.GroupActions);
        LayoutFaults::settle(&form);
        const QStringList faults = LayoutFaults::of(form.GroupActions);
        QVERIFY(form.grab().save(LayoutFaults::screenshotFolder() + u"/group-actions-page.png"_s));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        form.host().lists().removeGroupAction(2);
    }
};

QTEST_MAIN(TestGroupLayout)
#include "TestGroupLayout.moc"
