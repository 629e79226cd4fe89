/*
 * Routes each message to an installed callback, or to standard error when none is set. Plain
 * messages and Yes/No questions share one callback; three-way questions have their own. Both are
 * process-wide and guarded by one mutex, held just long enough to copy or replace them, so a
 * callback runs unlocked and may itself show a message.
 */
#include "platform/MessageFunnel.h"

#include <QMutex>

#include <cstdio>

namespace {

QMutex g_mutex;
MessageFunnel::Handler g_handler;
MessageFunnel::ChoiceHandler g_choiceHandler;

} // namespace

bool MessageFunnel::headlessDefault(const Message& message)
{
    QByteArray line = QStringLiteral("Меридекс: %1").arg(message.text).toLocal8Bit();
    if (message.kind == Kind::Question)
        line += QStringLiteral(" — Нет").toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    // A question counts as answered No, the other kinds as acknowledged.
    return message.kind != Kind::Question;
}

void MessageFunnel::setHandler(Handler handler)
{
    QMutexLocker lock(&g_mutex);
    g_handler = std::move(handler);
}

void MessageFunnel::setChoiceHandler(ChoiceHandler handler)
{
    QMutexLocker lock(&g_mutex);
    g_choiceHandler = std::move(handler);
}

bool MessageFunnel::dispatch(Kind kind, const QString& text)
{
    // A local copy stays callable even if another thread replaces the handler meanwhile.
    Handler handler;
    {
        QMutexLocker lock(&g_mutex);
        handler = g_handler;
    }
    const Message message { kind, QStringLiteral("Меридекс"), text };
    return handler ? handler(message) : headlessDefault(message);
}

void MessageFunnel::error(const QString& text)
{
    dispatch(Kind::Error, text);
}

void MessageFunnel::warning(const QString& text)
{
    dispatch(Kind::Warning, text);
}

void MessageFunnel::information(const QString& text)
{
    dispatch(Kind::Information, text);
}

bool MessageFunnel::ask(const QString& text)
{
    return dispatch(Kind::Question, text);
}

MessageFunnel::Answer MessageFunnel::askWithCancel(const QString& text)
{
    ChoiceHandler handler;
    {
        QMutexLocker lock(&g_mutex);
        handler = g_choiceHandler;
    }
    const Message message { Kind::Question, QStringLiteral("Меридекс"), text };
    if (handler)
        return handler(message);
    // Called for its printed line; its false for a question matches the No returned below.
    headlessDefault(message);
    return Answer::No;
}
