/*
 * Puts the funnel's messages on screen as modal Qt boxes. install() registers two callbacks: the
 * general one picks a route by thread before it reaches show(), while the choice one goes straight
 * to showChoice() with no thread check.
 */
#include "ui/main/WidgetMessageHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void WidgetMessageHandler::install()
{
    MessageFunnel::setHandler([](const MessageFunnel::Message& message) {
        QCoreApplication* app = QCoreApplication::instance();
        // Widgets need an application object, so before it exists or after it is gone the headless
        // answer is used.
        if (!app)
            return MessageFunnel::headlessDefault(message);
        // A blocking queued call to the current thread would deadlock, so the main thread calls
        // show() directly.
        if (QThread::currentThread() == app->thread())
            return show(message);
        bool answer = false;
        // Capturing locals by reference holds because this frame stays blocked until the lambda
        // ends; the main thread must keep processing events meanwhile.
        QMetaObject::invokeMethod(
            app, [&] { answer = show(message); }, Qt::BlockingQueuedConnection);
        return answer;
    });
    // Asked only by windows, which live on the main thread.
    MessageFunnel::setChoiceHandler(&WidgetMessageHandler::showChoice);
}

bool WidgetMessageHandler::show(const MessageFunnel::Message& message)
{
    QWidget* parent = QApplication::activeWindow();
    switch (message.kind) {
    case MessageFunnel::Kind::Error:
        QMessageBox::critical(parent, message.title, message.text);
        return true;
    case MessageFunnel::Kind::Warning:
        QMessageBox::warning(parent, message.title, message.text);
        return true;
    case MessageFunnel::Kind::Information:
        QMessageBox::information(parent, message.title, message.text);
        return true;
    case MessageFunnel::Kind::Question:
        break;
    }
    // Enter picks No by default, and any result but Yes gives false.
    return QMessageBox::question(
               parent, message.title, message.text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

MessageFunnel::Answer WidgetMessageHandler::showChoice(const MessageFunnel::Message& message)
{
    switch (QMessageBox::question(QApplication::activeWindow(), message.title, message.text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return MessageFunnel::Answer::Yes;
    case QMessageBox::No:
        return MessageFunnel::Answer::No;
    // Escape or closing the box counts as Cancel, not No.
    default:
        return MessageFunnel::Answer::Cancel;
    }
}
