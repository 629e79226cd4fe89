#include "tests/ui_exchange/ExchangeTestSupport.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeBorderForm.h"
#include "ui/exchange/TimeSetupForm.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

QString screenshotFolder()
{
    const QString bin = qEnvironmentVariable("MERIDEX_BIN_DIR", QDir::currentPath());
    const QString folder = QDir(bin).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

bool internalParent(const QWidget* parent)
{
    return qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)
        || qobject_cast<const QAbstractScrollArea*>(parent) || qobject_cast<const QTabWidget*>(parent)
        || qobject_cast<const QStackedWidget*>(parent) || qobject_cast<const QTabBar*>(parent)
        || qobject_cast<const QLineEdit*>(parent)
        || (parent->parentWidget() && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
            && parent->objectName() == QLatin1String("qt_scrollarea_viewport"));
}

QString describe(const QWidget* w)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QStringLiteral("%1 %2 \"%3\" %4,%5 %6x%7")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40))
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// Faults of the visible part of a window: a caption cut short, a control outside its parent, two
// controls on top of each other.
QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    QList<QWidget*> visible;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->isVisibleTo(window) && w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
            visible.append(w);
    }
    for (QWidget* w : std::as_const(visible)) {
        QWidget* parent = w->parentWidget();
        if (internalParent(parent))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
            if (label->wordWrap()) {
                if (label->height() < label->heightForWidth(label->width()))
                    faults.append(QStringLiteral("wrapped text cut: ") + describe(w));
            } else if (label->width() < label->sizeHint().width()) {
                faults.append(QStringLiteral("text cut: ") + describe(w));
            }
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            if (w->width() < w->minimumSizeHint().width() || w->height() < w->minimumSizeHint().height())
                faults.append(QStringLiteral("control squeezed: ") + describe(w));
        }
        if (!parent->rect().contains(w->geometry()))
            faults.append(QStringLiteral("outside its parent: ") + describe(w));
    }
    const QList<QScrollArea*> areas = window->findChildren<QScrollArea*>();
    for (QScrollArea* area : areas) {
        if (area->isVisible() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && area->widget()
            && area->widget()->width() > area->viewport()->width())
            faults.append(QStringLiteral("cut at the right of its scroll box: ") + describe(area->widget()));
    }
    for (qsizetype i = 0; i < visible.size(); ++i) {
        QWidget* a = visible.at(i);
        if (internalParent(a->parentWidget()))
            continue;
        for (qsizetype j = i + 1; j < visible.size(); ++j) {
            QWidget* b = visible.at(j);
            if (b->parentWidget() != a->parentWidget())
                continue;
            if (a->geometry().intersects(b->geometry()))
                faults.append(
                    QStringLiteral("overlap: ") + describe(a) + QStringLiteral(" / ") + describe(b));
        }
    }
    return faults;
}

void settle(QWidget* window)
{
    window->show();
    QApplication::processEvents();
    QTest::qWait(10);
}

} // namespace

class TestExchangeLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPageIsWholeAndScreenshotted()
    {
        ExchangeFixture fx;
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
        settle(form.get());
        const QSize screen = QGuiApplication::primaryScreen()->availableSize();
        QVERIFY2(form->width() <= 1024 && form->height() <= 740,
            qPrintable(QStringLiteral("%1x%2 on %3x%4")
                           .arg(form->width())
                           .arg(form->height())
                           .arg(screen.width())
                           .arg(screen.height())));

        const QString folder = screenshotFolder();
        QStringList faults;
        const QSize fixed = form->size();
        QCOMPARE(form->minimumSize(), form->maximumSize());
        const auto shoot = [&](const QString& name) {
            settle(form.get());
            if (form->size() != fixed)
                faults.append(name + QStringLiteral(": the window changed its size"));
            const QStringList found = layoutFaults(form.get());
            for (const QString& fault : found)
                faults.append(name + QStringLiteral(": ") + fault);
            QVERIFY(form->grab().save(folder + QStringLiteral("/exchange-") + name + QStringLiteral(".png")));
        };
        auto* pages = find<QTabWidget>(form.get(), QStringLiteral("PageControl1"));
        const QStringList pageNames { QStringLiteral("1c"), QStringLiteral("connection"),
            QStringLiteral("receive"), QStringLiteral("send"), QStringLiteral("schedule"),
            QStringLiteral("injection") };
        QCOMPARE(pages->count(), 6);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            if (page == 2 || page == 3) {
                auto* inner = find<QTabWidget>(form.get(),
                    page == 2 ? QStringLiteral("RecPageControl") : QStringLiteral("SendPageControl"));
                auto* ftp = find<QTabWidget>(form.get(),
                    page == 2 ? QStringLiteral("RecFTPPageControl") : QStringLiteral("SendFTPPageControl"));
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
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void reusableWindowsAreWhole()
    {
        ExchangeFixture fx;
        const QString folder = screenshotFolder();
        QStringList faults;
        const auto check = [&](QWidget* window, const QString& name) {
            settle(window);
            for (const QString& fault : layoutFaults(window))
                faults.append(name + QStringLiteral(": ") + fault);
            QVERIFY(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            window->hide();
        };
        check(fx.windows->timeBorder(), QStringLiteral("time-border"));
        check(fx.windows->descConf(), QStringLiteral("config-snippet"));
        fx.folder.copyHelpPages();
        fx.windows->help()->ShowHelpPage(QStringLiteral("Help/interface2.html"));
        check(fx.windows->help(), QStringLiteral("help"));
        QVERIFY(fx.windows->timeBorder()->minimumSize() == fx.windows->timeBorder()->maximumSize());

        ModalWindows::onNext([&](QWidget* modal) {
            check(modal, QStringLiteral("mailboxes"));
            qobject_cast<QDialog*>(modal)->reject();
        });
        QString mailboxes = QStringLiteral("a@x.ru, b@x.ru");
        fx.windows->itemEdit()->EditMailboxes(QStringLiteral("MEG01, MEG02, MEG03"), mailboxes);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestExchangeLayout)
#include "TestExchangeLayout.moc"
