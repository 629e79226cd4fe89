/*
 * Turns the program's messages into modal Qt boxes on the application's thread, whichever thread
 * raised them, and hands the answer back to the caller.
 */
#include "ui/main/WidgetMessageHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void WidgetMessageHandler::install()
{
    MessageFunnel::setHandler([](const MessageFunnel::Message& message) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return MessageFunnel::headlessDefault(message);
        // Must be called directly here: a blocking queued call to the current thread would
        // deadlock.
        if (QThread::currentThread() == app->thread())
            return show(message);
        // The lambda holds the message and the answer by reference, which works because the caller
        // blocks until show() has returned.
        bool answer = false;
        QMetaObject::invokeMethod(
            app, [&] { answer = show(message); }, Qt::BlockingQueuedConnection);
        return answer;
    });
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
    // No is the default button, and closing the box without choosing Yes gives false.
    return QMessageBox::question(
               parent, message.title, message.text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
