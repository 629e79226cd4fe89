#pragma once

#include "platform/MessageFunnel.h"

#include <QList>
#include <QMutex>

/// Answers the program's message boxes in tests and records what they said. Questions take the next
/// queued answer, or No when none is queued (a Yes/No question takes a queued Cancel as No). Installs
/// itself for its lifetime.
class MessageAnswerer final
{
public:
    MessageAnswerer();
    ~MessageAnswerer();

    void setNextAnswer(bool yes);
    void setNextAnswer(MessageFunnel::Answer answer);
    QList<MessageFunnel::Message> shown() const;
    /// Texts of the messages shown so far, in order.
    QStringList texts() const;
    void clear();

private:
    MessageFunnel::Answer answer(const MessageFunnel::Message& message);

    mutable QMutex m_mutex;
    QList<MessageFunnel::Answer> m_answers;
    QList<MessageFunnel::Message> m_shown;
};
