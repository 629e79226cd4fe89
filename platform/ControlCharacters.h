#pragma once

#include <QString>

/// Text from outside (a peer's file list, a letter, a server's reply, 1C's log, a base name) on its way
/// to a terminal or a file an administrator reads there: an escape sequence in it could clear the
/// screen, move the cursor or forge lines. Tab, CR and LF are left to the caller, which flattens or
/// keeps them as its output needs.
class ControlCharacters final
{
public:
    /// The text with every C0 control but tab, LF and CR, DEL and every C1 control replaced by '?'.
    static QString replace(const QString& text);
};
