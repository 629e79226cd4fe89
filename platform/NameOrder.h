#pragma once

#include <QStringView>

#include <string>

/// The order of names a Russian user expects: letter case ignored, Ё right after Е (code-point order
/// puts "б" after "В" and "Ё" before "А"). Names equal but for case are ordered by their code points,
/// so the order is total and the same on every run.
class NameOrder final
{
public:
    /// Negative, zero or positive as a sorts before, with or after b.
    static int compare(QStringView a, QStringView b);
    static bool less(QStringView a, QStringView b) { return compare(a, b) < 0; }
    /// The weights compare() gives the characters of text, as bytes: sorting by them (shorter first
    /// where one is the start of the other), and by code points where they are equal, gives
    /// compare()'s order with each name's characters folded once rather than at every comparison.
    static std::string sortKey(QStringView text);
    /// The same key added to the end of keys, so that a long list keeps all of them in one buffer.
    static void appendSortKey(QStringView text, std::string& keys);
};
