/*
 * Checks what happens to exceptions that leave event handlers, and that question boxes speak
 * Russian and return the right answer. The first test posts events and timers that throw and
 * counts the messages that come out. The second opens real boxes and answers them through
 * callbacks registered beforehand. The handlers of MessageFunnel outlive a single question, so the
 * second test clears them before asking its last one.
 */
#include "app/MeridexApplication.h"
#include "platform/Failure.h"
#include "tests/support/LayoutFaults.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalWindows.h"
#include "ui/main/WidgetMessageHandler.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// Throws on one event type and counts the next one, so a test can see whether delivery goes on
// after an error. Other events take QObject's usual path.
class Throwing final : public QObject
{
public:
    int handled = 0;

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw Failure(QStringLiteral("Ошибка в обработчике"));
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapingErrorIsShownAndTheLoopGoesOn()
    {
        MessageAnswerer answerer;
        Throwing receiver;
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1)));
        // A plain standard exception, beside the program's own Failure: its what() text must reach
        // the user too.
        QTimer::singleShot(0, &receiver, [] { throw std::runtime_error("timer failed"); });
        QTimer::singleShot(5, &receiver, [] { throw Failure(QStringLiteral("второй таймер")); });
        // One event and two timers throw, which makes three messages. The wait also runs the event
        // loop, without which nothing posted above would be delivered.
        QTRY_COMPARE(answerer.texts().size(), 3);
        // This event was queued behind the throwing one, so a count of 1 shows that the queue
        // survived the exception.
        QCOMPARE(receiver.handled, 1);
        QVERIFY(answerer.texts().contains(QStringLiteral("Ошибка в обработчике")));
        QVERIFY(answerer.texts().contains(QStringLiteral("timer failed")));
        QVERIFY(answerer.texts().contains(QStringLiteral("второй таймер")));
        for (const MessageFunnel::Message& message : answerer.shown())
            QCOMPARE(message.kind, MessageFunnel::Kind::Error);
    }

    // Qt's own buttons speak Russian like the rest of the program.
    void questionBoxSaysDaAndNet()
    {
        WidgetMessageHandler::install();
        QStringList buttons;
        // Registered before the question, because ask() does not return until the box is closed,
        // and it is this callback that closes it.
        ModalWindows::onNext([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text());
            box->button(QMessageBox::No)->click();
        });
        const bool yes = MessageFunnel::ask(QStringLiteral("Закрыть программу?"));
        QVERIFY(!yes);
        // The order of buttons in a box depends on the style, so the texts are sorted before
        // comparing. '&' sorts before Cyrillic letters, which is why "Отмена" stands last in the
        // longer list below.
        buttons.sort();
        QCOMPARE(buttons, (QStringList { QStringLiteral("&Да"), QStringLiteral("&Нет") }));

        // The question before changes are dropped: Esc is "Отмена", which keeps them.
        buttons.clear();
        ModalWindows::onNext([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text());
            QVERIFY(box->grab().save(LayoutFaults::screenshotFolder() + QStringLiteral("/save-changes.png")));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(MessageFunnel::askWithCancel(QStringLiteral("Сохранить изменения?")),
            MessageFunnel::Answer::Cancel);
        ModalWindows::onNext(
            [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); });
        QCOMPARE(
            MessageFunnel::askWithCancel(QStringLiteral("Сохранить изменения?")), MessageFunnel::Answer::No);
        // With both handlers gone, the next question must be answered without a box; no callback
        // is waiting to close one.
        MessageFunnel::setHandler({});
        MessageFunnel::setChoiceHandler({});
        buttons.sort();
        QCOMPARE(buttons,
            (QStringList { QStringLiteral("&Да"), QStringLiteral("&Нет"), QStringLiteral("Отмена") }));
        // Headless, the dialog closes as before: the changes are dropped.
        QCOMPARE(
            MessageFunnel::askWithCancel(QStringLiteral("Сохранить изменения?")), MessageFunnel::Answer::No);

        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }
};

// Written out instead of using QTEST_MAIN, because the tests need MeridexApplication as the
// application object. qExec returns the number of failed tests, so 0 means success.
int main(int argc, char** argv)
{
    MeridexApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestApplication.moc"
