#pragma once

#include "platform/Failure.h"
#include "platform/MessageFunnel.h"

#include <QString>

#include <exception>

/// Runs an event handler and shows an error that escapes it with its own text, as the program's general
/// error display does; the program goes on.
template<class Handler> void guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const Failure& failure) {
        MessageFunnel::error(failure.text());
    } catch (const std::exception& error) {
        MessageFunnel::error(QString::fromLocal8Bit(error.what()));
    }
}
