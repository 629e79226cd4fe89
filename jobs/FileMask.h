#pragma once

#include <QString>

/// A file mask as a Windows user types it: "*" any run of characters, "?" one character, "[a-z]" and
/// "[!a-z]" sets, letter case ignored. A mask that ends in ".*" also matches a name without a dot
/// (so "*.*" matches every name), and one that ends in a bare "." matches only names without a dot.
class FileMask final
{
public:
    explicit FileMask(const QString& mask);

    bool matches(const QString& name) const;
    const QString& text() const { return m_text; }

private:
    static bool match(const QString& mask, const QString& name);

    QString m_text;
    QString m_folded;
};
