/*
 * Stands in for the user at MessageFunnel. Both installed handlers lead to answer(), which records
 * the message and picks the reply, while tests queue replies and read the record. One mutex guards
 * queue and record, so messages may come from other threads.
 */
#include "tests/support/MessageAnswerer.h"

MessageAnswerer::MessageAnswerer()
{
    MessageFunnel::setHandler([this](const MessageFunnel::Message& message) {
        return answer(message) == MessageFunnel::Answer::Yes;
    });
    MessageFunnel::setChoiceHandler(
        [this](const MessageFunnel::Message& message) { return answer(message); });
}

MessageAnswerer::~MessageAnswerer()
{
    // Both handlers hold this object's pointer, so they must be gone before it is.
    MessageFunnel::setHandler({});
    MessageFunnel::setChoiceHandler({});
}

void MessageAnswerer::setNextAnswer(bool yes)
{
    setNextAnswer(yes ? MessageFunnel::Answer::Yes : MessageFunnel::Answer::No);
}

void MessageAnswerer::setNextAnswer(MessageFunnel::Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append(answer);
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

MessageFunnel::Answer MessageAnswerer::answer(const MessageFunnel::Message& message)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append(message);
    // Other kinds leave the queue alone, so a notice shown before a question does not use up its
    // answer.
    if (message.kind != MessageFunnel::Kind::Question)
        return MessageFunnel::Answer::Yes;
    return m_answers.isEmpty() ? MessageFunnel::Answer::No : m_answers.takeFirst();
}
