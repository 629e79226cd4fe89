/*
 * Sets up the application object and wraps event delivery in a catch, so a Failure or standard
 * exception from a handler ends that event and not the message loop.
 */
#include "app/MeridexApplication.h"

#include "app/QtTranslations.h"
#include "platform/Failure.h"
#include "platform/MessageFunnel.h"

#include <exception>

MeridexApplication::MeridexApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Meridex"));
    setApplicationVersion(QStringLiteral(MERIDEX_VERSION));
    // No display name: the window system would add it to every caption ("Помощь — Меридекс").
    QtTranslations::install(*this);
}

bool MeridexApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    } catch (const std::exception& error) {
        MessageFunnel::error(QString::fromLocal8Bit(error.what()));
    }
    // Reached only after a caught exception: the event is reported as not handled.
    return false;
}
