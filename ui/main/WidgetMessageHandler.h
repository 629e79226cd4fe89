#pragma once

#include "platform/MessageFunnel.h"

/// Real message boxes for MessageFunnel, installed when a display is there. A call from another thread
/// is shown on the main thread while the caller waits.
class WidgetMessageHandler final
{
public:
    static void install();
    static bool show(const MessageFunnel::Message& message);
    /// The Yes/No/Cancel question, on the main thread only.
    static MessageFunnel::Answer showChoice(const MessageFunnel::Message& message);
};
