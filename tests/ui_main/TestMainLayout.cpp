#include "platform/IniFile.h"
#include "store/Database.h"
#include "tests/support/LayoutFaults.h"
#include "tests/ui_main/FormFixture.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/main/ActionsPage.h"
#include "ui/main/HistoryBox.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/TMainForm.h"

#include <QAbstractItemDelegate>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every page at the window's present size: faults named after the page, and a picture of each.
QStringList checkPages(TMainForm& form, const QString& size)
{
    QStringList faults;
    for (int page = 0; page < form.PageControl->count(); ++page) {
        form.PageControl->setCurrentIndex(page);
        // A page with wrapped text takes a second pass to settle its heights.
        LayoutFaults::settle(&form);
        LayoutFaults::settle(&form);
        const QString name = form.PageControl->tabText(page).remove(u'&');
        for (const QString& fault : LayoutFaults::of(&form))
            faults.append(size + u" "_s + name + u": "_s + fault);
        if (!form.grab().save(LayoutFaults::screenshotFolder() + u"/main-%1-%2.png"_s.arg(size).arg(page)))
            faults.append(u"screenshot not saved"_s);
    }
    form.PageControl->setCurrentIndex(0);
    return faults;
}

} // namespace

class TestMainLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The smallest window and a large one: nothing cut, nothing on top of anything, on every page; the
    // room a larger window gives goes to the lists and, most of all, to the history.
    void wholeAtTheSmallestAndALargeSize()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 central = f.addBase(u"Центральная база (Москва)"_s,
            { { u"OneSPath"_s, u"/srv/1c/central"_s }, { u"LastDoRead"_s, u"2026-12-21 09:05:00.000"_s } });
        f.addBase(u"Филиал Тула"_s, { { u"OneSPath"_s, u"/srv/1c/tula"_s } });
        form.FillBaseList();
        for (int i = 0; i < 40; ++i)
            form.history().addLine(
                u"9:05:%1[Филиал Тула] - Вход в процесс загрузки"_s.arg(i, 2, 10, QLatin1Char('0')),
                i % 7 == 3, QString(), false);

        form.resize(form.minimumSize());
        LayoutFaults::settle(&form);
        QCOMPARE(form.size(), form.minimumSize());
        QStringList faults = checkPages(form, u"smallest"_s);
        const int pagesSmall = form.PageControl->height();
        const int historySmall = form.History->height();
        const int listSmall = form.Actions->RBDLV->height();

        form.resize(1400, 1000);
        faults += checkPages(form, u"large"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        const int pagesGrowth = form.PageControl->height() - pagesSmall;
        const int historyGrowth = form.History->height() - historySmall;
        QVERIFY(pagesGrowth > 0);
        QVERIFY2(historyGrowth > pagesGrowth, qPrintable(u"%1 %2"_s.arg(historyGrowth).arg(pagesGrowth)));
        QVERIFY(form.Actions->RBDLV->height() - listSmall >= pagesGrowth * 9 / 10);
        QVERIFY(form.History->LogRE->width() > 1300);

        // A running load of a base with a long name: its panel shows the whole name once there is room.
        QVERIFY(form.host().lists().tryAdd(RunList::Rec, central));
        form.StatusTimerTimer();
        auto* panel = static_cast<StatusPanel*>(form.StatusPanels[0]);
        QCOMPARE(panel->text(), u"Загр.: Центральная база (Москва)"_s);
        LayoutFaults::settle(&form);
        QVERIFY(!panel->isElided());
        QVERIFY(LayoutFaults::of(form.StatusBar1).isEmpty());
        QVERIFY(form.grab().save(LayoutFaults::screenshotFolder() + u"/main-large-running.png"_s));
        form.resize(form.minimumSize());
        LayoutFaults::settle(&form);
        for (QLabel* other : form.StatusPanels)
            QVERIFY(other->width() >= other->minimumSizeHint().width());
        QVERIFY(panel->isElided() || panel->width() >= panel->sizeHint().width());
        form.host().lists().remove(RunList::Rec, central);
    }

    // At the first size, the list's columns hold their usual texts whole: the state of a running job,
    // the name of a copied base, a date; the status bar's panels stand apart, framed, each with its
    // base.
    void listAndStatusBarFitTheirTexts()
    {
        FormFixture f;
        TMainForm& form = f.open();
        const qint32 copy = f.addBase(u"Новая на основе: Филиал Тула"_s,
            { { u"OneSPath"_s, u"/srv/1c/tula"_s }, { u"LastDoRead"_s, u"2026-12-21 19:05:00.000"_s },
                { u"LastDoWrite"_s, u"2026-12-28 23:59:58.000"_s } });
        const qint32 ryazan = f.addBase(u"Филиал Рязань"_s);
        const qint32 kaluga = f.addBase(u"Склад Калуга"_s);
        form.FillBaseList();
        form.show();
        LayoutFaults::settle(&form);
        QTreeWidget* list = form.Actions->RBDLV;
        QStringList cut;
        for (const auto& [kind, id] :
            { std::pair { RunList::Auto, copy }, { RunList::Send, ryazan }, { RunList::Rec, kaluga } }) {
            QVERIFY(form.host().lists().tryAdd(kind, id));
            form.StatusTimerTimer();
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                for (int column = 0; column < ActionsPage::PathColumn; ++column) {
                    QStyleOptionViewItem option;
                    option.initFrom(list);
                    const QModelIndex index = list->model()->index(row, column);
                    const int needs = list->itemDelegate()->sizeHint(option, index).width();
                    if (list->columnWidth(column) < needs)
                        cut.append(u"%1: %2 < %3"_s.arg(index.data().toString())
                                       .arg(list->columnWidth(column))
                                       .arg(needs));
                }
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        QCOMPARE(form.StatusPanels[1]->text(), u"Выгр.: Филиал Рязань"_s);
        QCOMPARE(form.StatusPanels[2]->text(), u"Загр.->Выгр.: Новая на основе: Филиал Тула"_s);

        for (const QSize size : { form.minimumSize(), QSize(1400, 1000) }) {
            form.resize(size);
            LayoutFaults::settle(&form);
            // Too narrow for all three names, a panel is cut with "…", never overlapped; its tip holds
            // the whole text.
            QStringList faults = LayoutFaults::of(form.StatusBar1);
            for (QLabel* label : form.StatusPanels) {
                auto* panel = static_cast<StatusPanel*>(label);
                if (panel->isElided()) {
                    QCOMPARE(panel->toolTip(), panel->text());
                    faults.removeIf([panel](const QString& fault) {
                        return fault.startsWith(u"text cut: StatusPanel "_s + panel->objectName() + u' ');
                    });
                }
            }
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            if (size.width() > 1000) {
                for (QLabel* label : form.StatusPanels)
                    QVERIFY(!static_cast<StatusPanel*>(label)->isElided());
            }
            const QImage bar = form.StatusBar1->grab().toImage();
            const QColor background = bar.pixelColor(bar.width() - 2, bar.height() / 2);
            for (size_t i = 0; i + 1 < form.StatusPanels.size(); ++i) {
                const QRect panel = form.StatusPanels[i]->geometry();
                const QRect next = form.StatusPanels[i + 1]->geometry();
                QVERIFY(panel.right() < next.left());
                // A frame line between one panel's text and the next one's.
                QVERIFY2(bar.pixelColor(panel.right(), panel.center().y()) != background,
                    qPrintable(u"no frame after panel %1"_s.arg(i)));
            }
            QVERIFY(form.grab().save(
                LayoutFaults::screenshotFolder() + u"/main-status-%1.png"_s.arg(size.width())));
        }
        for (const RunList kind : { RunList::Rec, RunList::Send, RunList::Auto })
            form.host().lists().remove(kind, form.host().lists().ids(kind).value(0));
    }

    // The window's size and the line between pages and history come back at the next start; its
    // position does not (it is centred).
    void remembersItsSize()
    {
        FormFixture f;
        {
            TMainForm& form = f.open();
            form.LoadSettings();
            form.show();
            form.resize(780, 760);
            LayoutFaults::settle(&form);
            const QList<int> parts = form.Splitter->sizes();
            form.Splitter->setSizes({ parts.at(0) + parts.at(1) - 300, 300 });
            QCOMPARE(form.Splitter->sizes().at(1), 300);
            form.SaveSettings();
        }
        TMainForm& again = f.open();
        again.LoadSettings();
        again.show();
        LayoutFaults::settle(&again);
        QCOMPARE(again.size(), QSize(780, 760));
        QCOMPARE(again.Splitter->sizes().at(1), 300);
        QVERIFY(!again.isMaximized());

        // Never below its first size.
        again.resize(100, 100);
        QCOMPARE(again.size(), again.minimumSize());
        QVERIFY(again.width() >= 501 && again.height() >= 504);
    }

    // Only a window that has been on the screen has a size the user chose: the settings file takes
    // the geometry of those, and keeps what it had for the others.
    void onlyShownWindowsKeepTheirGeometry_data()
    {
        QTest::addColumn<QStringList>("shown"); ///< "main", "help", "mailbox"
        QTest::addColumn<bool>("displayed");
        QTest::addColumn<QStringList>("written"); ///< sections whose geometry the save writes
        QTest::newRow("none") << QStringList() << true << QStringList();
        QTest::newRow("the main window") << QStringList { u"main"_s } << true << QStringList { u"Form"_s };
        QTest::newRow("help") << QStringList { u"help"_s } << true << QStringList { u"HelpForm"_s };
        QTest::newRow("mailboxes") << QStringList { u"mailbox"_s } << true
                                   << QStringList { u"ItemEditForm"_s };
        QTest::newRow("all, without a display")
            << QStringList { u"main"_s, u"help"_s, u"mailbox"_s } << false << QStringList();
    }

    void onlyShownWindowsKeepTheirGeometry()
    {
        QFETCH(QStringList, shown);
        QFETCH(bool, displayed);
        QFETCH(QStringList, written);
        FormFixture f;
        const QString path = f.folder.file(u"Meridex.ini"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Form]\r\nWidth=5000\r\nHeight=4000\r\n[HelpForm]\r\nWidth=4999\r\n");
        }
        TMainForm& form = f.open();
        form.setDisplayed(displayed);
        form.LoadSettings();
        if (shown.contains(u"main"_s))
            form.show();
        if (shown.contains(u"help"_s))
            form.showHelpPage(u"index.html"_s);
        if (shown.contains(u"mailbox"_s))
            form.windows().itemEdit()->show();
        QCoreApplication::processEvents();
        form.SaveSettings();

        // A size larger than any screen stays as the file had it unless the window was seen.
        const IniFile ini = IniFile::load(path);
        const auto has = [&ini](const QString& section, const QString& key) {
            return ini.value(section, key).has_value();
        };
        const bool main = written.contains(u"Form"_s);
        if (!main)
            QCOMPARE(ini.value(u"Form"_s, u"Width"_s).value_or(QString()), u"5000"_s);
        QCOMPARE(has(u"Form"_s, u"State"_s), main);
        QCOMPARE(has(u"Form"_s, u"RBDLV_0"_s), main);
        QCOMPARE(has(u"Form"_s, u"GDLV_0"_s), main);
        const bool help = written.contains(u"HelpForm"_s);
        if (!help)
            QCOMPARE(ini.value(u"HelpForm"_s, u"Width"_s).value_or(QString()), u"4999"_s);
        QCOMPARE(has(u"HelpForm"_s, u"Left"_s), help);
        QCOMPARE(has(u"HelpForm"_s, u"State"_s), help);
        QCOMPARE(has(u"ItemEditForm"_s, u"Width"_s), written.contains(u"ItemEditForm"_s));
        QCOMPARE(has(u"ItemEditForm"_s, u"State"_s), written.contains(u"ItemEditForm"_s));
    }
};

QTEST_MAIN(TestMainLayout)
#include "TestMainLayout.moc"
