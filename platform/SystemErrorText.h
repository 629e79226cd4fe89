#pragma once

#include <QString>

/// System error texts in Russian: the usual errno values from a table of our own, any other in the
/// system's words (English on a machine with only the C locale).
class SystemErrorText final
{
public:
    /// The text of an errno value.
    static QString of(int errorNumber);
    /// The text of errno as it stands now.
    static QString last();
    /// text with every system wording of a value of the table replaced by the Russian text. Qt and
    /// libzip word their file and socket errors with the system's text, so this turns the reason in
    /// their messages into Russian and leaves everything else of the text as it is.
    static QString translated(const QString& text);
};
