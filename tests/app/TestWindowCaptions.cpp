#include "app/MeridexApplication.h"
#include "platform/PrivateDisplay.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/ExchangeForm.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeBorderForm.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The caption the X server holds for the window, as a window manager reads it.
QString serverCaption(const QWidget* window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME") });
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("xprop did not answer");
    const QString output = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(output);
    return match.hasMatch() ? match.captured(1) : output;
}

} // namespace

// The windows under a real X server, with the program's own application object.
class TestWindowCaptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captionsAreTheWindowsOwn()
    {
        QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
        TempProgramFolder folder;
        ExchangeWindows windows;
        TExchangeForm exchange(nullptr, windows);
        const QList<QWidget*> shown { windows.help(), windows.itemEdit(), windows.timeBorder(),
            windows.descConf(), &exchange };
        for (QWidget* window : shown) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QCOMPARE(serverCaption(window), window->windowTitle());
            window->hide();
        }
    }

    // Typing into a new base's dialog replaces the offered name, with the X server's own focus events.
    void aNewBasesNameIsReplacedByWhatIsTyped()
    {
        TempProgramFolder folder;
        ExchangeWindows windows;
        TExchangeForm exchange(nullptr, windows);
        exchange.loadNewBase();
        exchange.show();
        QVERIFY(QTest::qWaitForWindowExposed(&exchange));
        // No window manager gives it the keyboard: the window asks for it itself.
        exchange.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&exchange));
        auto* name = exchange.findChild<QLineEdit*>(QStringLiteral("NameEdit"));
        QTRY_COMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sklad"));
        QCOMPARE(name->text(), QStringLiteral("Sklad"));
    }
};

int main(int argc, char** argv)
{
    // A private X server, whatever display the tests were started on.
    qunsetenv("DISPLAY");
    QProcessEnvironment environment;
    PrivateDisplay::apply(environment);
    qputenv("DISPLAY", environment.value(QStringLiteral("DISPLAY")).toLocal8Bit());
    qputenv("XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    MeridexApplication app(argc, argv);
    TestWindowCaptions test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestWindowCaptions.moc"
