/*
 * Opens the exchange settings form and its helper dialogs on data from an ExchangeFixture, saves a
 * PNG of the states it visits and collects what LayoutFaults reports about them. Faults go into a
 * list under the picture's name and are asserted only at the end of a test, so one run lists the
 * broken pages together instead of stopping at the first. LayoutFaults::settle comes before
 * measuring and grabbing, because showing a window or switching a tab changes the layout.
 */
#include "tests/support/LayoutFaults.h"
#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeBorderForm.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

class TestExchangeLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPageIsWholeAndScreenshotted()
    {
        ExchangeFixture fx;
        // The base must be stored before loadBase can open it by id. The three entries below give
        // the schedule page rows to lay out, one for each Type value 0, 1 and 2.
        const qint32 id
            = fx.insertBase({ { QStringLiteral("Name"), QStringLiteral("Центральная база (Москва)") },
                { QStringLiteral("BaseCode"), QStringLiteral("MEG") }, { QStringLiteral("AutoExchange"), 1 },
                { QStringLiteral("SendMailFTP"), 1 }, { QStringLiteral("RecMailFTP"), 2 },
                { QStringLiteral("RecFTPProxyType"), 4 }, { QStringLiteral("InjSend"), QStringLiteral("y") },
                { QStringLiteral("InjRec"), QStringLiteral("y") } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 8 }, { QStringLiteral("Type"), 2 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 7 }, { QStringLiteral("Type"), 0 } });
        fx.insertEntry(id, { { QStringLiteral("Day"), 2 }, { QStringLiteral("Type"), 1 } });
        auto form = fx.makeForm();
        QVERIFY(form->loadBase(id));
        LayoutFaults::settle(form.get());
        const QSize screen = QGuiApplication::primaryScreen()->availableSize();
        // The limit is a fixed 1024 by 740, whatever machine runs the test; the real screen size
        // only appears in the failure text.
        QVERIFY2(form->width() <= 1024 && form->height() <= 740,
            qPrintable(QStringLiteral("%1x%2 on %3x%4")
                           .arg(form->width())
                           .arg(form->height())
                           .arg(screen.width())
                           .arg(screen.height())));

        const QString folder = LayoutFaults::screenshotFolder();
        QStringList faults;
        // Equal minimum and maximum sizes mean the user can't resize the window. The size kept
        // here is what shoot compares against after each tab switch.
        const QSize fixed = form->size();
        QCOMPARE(form->minimumSize(), form->maximumSize());
        // QVERIFY returns from the lambda alone, so a picture that can't be saved fails the test
        // but the walk goes on to the next page.
        const auto shoot = [&](const QString& name) {
            LayoutFaults::settle(form.get());
            if (form->size() != fixed)
                faults.append(name + QStringLiteral(": the window changed its size"));
            const QStringList found = LayoutFaults::of(form.get());
            for (const QString& fault : found)
                faults.append(name + QStringLiteral(": ") + fault);
            QVERIFY(form->grab().save(folder + QStringLiteral("/exchange-") + name + QStringLiteral(".png")));
        };
        auto* pages = find<QTabWidget>(form.get(), QStringLiteral("PageControl1"));
        const QStringList pageNames { QStringLiteral("1c"), QStringLiteral("connection"),
            QStringLiteral("receive"), QStringLiteral("send"), QStringLiteral("schedule"),
            QStringLiteral("injection") };
        // Guards pageNames.at(page) below: there are six names, and a seventh tab would index past
        // the list.
        QCOMPARE(pages->count(), 6);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            // Pages 2 and 3, receive and send, have the same nested tabs under Rec and Send names,
            // so one branch serves both.
            if (page == 2 || page == 3) {
                auto* inner = find<QTabWidget>(form.get(),
                    page == 2 ? QStringLiteral("RecPageControl") : QStringLiteral("SendPageControl"));
                auto* ftp = find<QTabWidget>(form.get(),
                    page == 2 ? QStringLiteral("RecFTPPageControl") : QStringLiteral("SendFTPPageControl"));
                // Each tuple holds the inner tab, the FTP sub-tab and the file suffix. On page 2,
                // { 1, 1, "proxy" } selects the second tab at both levels and saves
                // exchange-receive-proxy.png.
                for (const auto& [index, ftpIndex, suffix] :
                    { std::tuple { 0, 0, "mail" }, std::tuple { 1, 0, "ftp" }, std::tuple { 1, 1, "proxy" },
                        std::tuple { 2, 0, "local" } }) {
                    inner->setCurrentIndex(index);
                    ftp->setCurrentIndex(ftpIndex);
                    shoot(pageNames.at(page) + QLatin1Char('-') + QString::fromLatin1(suffix));
                }
                inner->setCurrentIndex(0);
                ftp->setCurrentIndex(0);
            } else if (page == 5) {
                auto* inner = find<QTabWidget>(form.get(), QStringLiteral("InjPageControl"));
                inner->setCurrentIndex(0);
                shoot(pageNames.at(page) + QStringLiteral("-send"));
                inner->setCurrentIndex(1);
                shoot(pageNames.at(page) + QStringLiteral("-receive"));
            } else {
                shoot(pageNames.at(page));
            }
        }
        // A full walk takes 13 pictures: three plain pages, four each for receive and send, and
        // two for injection.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void reusableWindowsAreWhole()
    {
        ExchangeFixture fx;
        const QString folder = LayoutFaults::screenshotFolder();
        QStringList faults;
        // Hiding the window at the end keeps it from staying open over the next one checked.
        const auto check = [&](QWidget* window, const QString& name) {
            LayoutFaults::settle(window);
            for (const QString& fault : LayoutFaults::of(window))
                faults.append(name + QStringLiteral(": ") + fault);
            QVERIFY(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            window->hide();
        };
        check(fx.windows->timeBorder(), QStringLiteral("time-border"));
        check(fx.windows->descConf(), QStringLiteral("config-snippet"));
        // The pages are copied into the fixture's folder first, so that the help window has a file
        // to show.
        fx.folder.copyHelpPages();
        fx.windows->help()->ShowHelpPage(QStringLiteral("Help/interface2.html"));
        check(fx.windows->help(), QStringLiteral("help"));
        QVERIFY(fx.windows->timeBorder()->minimumSize() == fx.windows->timeBorder()->maximumSize());

        // The handler is registered before EditMailboxes, which runs the dialog modally and
        // doesn't return until it is closed. Without the reject() in the handler nothing here
        // would answer the dialog.
        ModalWindows::onNext([&](QWidget* modal) {
            check(modal, QStringLiteral("mailboxes"));
            qobject_cast<QDialog*>(modal)->reject();
        });
        QString mailboxes = QStringLiteral("a@x.ru, b@x.ru");
        fx.windows->itemEdit()->EditMailboxes(QStringLiteral("MEG01, MEG02, MEG03"), mailboxes);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

// Q_OBJECT is used in a .cpp, so moc's code for the class has to be included here, after the class
// definition.
QTEST_MAIN(TestExchangeLayout)
#include "TestExchangeLayout.moc"
