/*
 * Takes over the message handler of MessageFunnel and serves it from two lists: one of answers
 * queued beforehand, one of the messages seen. Answers must be queued before the question is
 * raised, because answer() does not wait for one. The mutex guards both lists.
 */
#include "tests/support/MessageAnswerer.h"

MessageAnswerer::MessageAnswerer()
{
    MessageFunnel::setHandler([this](const MessageFunnel::Message& message) { return answer(message); });
}

MessageAnswerer::~MessageAnswerer()
{
    // The handler captured this, so it must be replaced before the object is gone.
    MessageFunnel::setHandler({});
}

void MessageAnswerer::setNextAnswer(bool yes)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append(yes);
}

QList<MessageFunnel::Message> MessageAnswerer::shown() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown;
}

QStringList MessageAnswerer::texts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const MessageFunnel::Message& message : m_shown)
        texts.append(message.text);
    return texts;
}

void MessageAnswerer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_shown.clear();
    m_answers.clear();
}

bool MessageAnswerer::answer(const MessageFunnel::Message& message)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append(message);
    if (message.kind != MessageFunnel::Kind::Question)
        return true;
    // With true and false queued, three questions get true, false and false.
    return m_answers.isEmpty() ? false : m_answers.takeFirst();
}
