#pragma once

#include <QString>

#include <functional>

/// Every message box of the program goes through here. With a display the UI installs a handler that
/// shows real boxes; without one the text goes to standard error and a question takes its safe answer
/// (No), so nothing ever blocks headless. Tests install their own answerer.
class MessageFunnel final
{
public:
    enum class Kind
    {
        Error,
        Warning,
        Information,
        Question,
    };
    struct Message
    {
        Kind kind;
        QString title;
        QString text;
    };
    /// Returns true for "Yes" (questions) or "OK".
    using Handler = std::function<bool(const Message&)>;
    enum class Answer
    {
        Yes,
        No,
        Cancel,
    };
    /// Answers a question of askWithCancel().
    using ChoiceHandler = std::function<Answer(const Message&)>;

    static void error(const QString& text);
    static void warning(const QString& text);
    static void information(const QString& text);
    /// A Yes/No question; false when the answer is No or the box was closed.
    static bool ask(const QString& text);
    /// A Yes/No/Cancel question; Cancel when the box was closed. Headless, and with no choice handler,
    /// it takes the safe answer of the Yes/No questions: No.
    static Answer askWithCancel(const QString& text);

    /// Replaces the handler; an empty one restores the headless default.
    static void setHandler(Handler handler);
    /// The same for the questions of askWithCancel().
    static void setChoiceHandler(ChoiceHandler handler);
    static bool headlessDefault(const Message& message);

private:
    static bool dispatch(Kind kind, const QString& text);
};
