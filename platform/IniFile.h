#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

/// A Windows-style INI file: sections and keys compared without regard to case, Windows-1251 text,
/// CR LF line ends, the first of duplicate sections or keys wins. Lines it does not change (comments,
/// unknown sections and keys, even undecodable bytes) are written back byte for byte.
class IniFile final
{
public:
    /// Any line ends are accepted, a final line end is not needed.
    explicit IniFile(const QByteArray& bytes = {});
    /// A missing file gives an empty one. Throws Failure naming the file when it cannot be read.
    static IniFile load(const QString& path);

    /// Blanks around the value are dropped and one pair of enclosing quotes is removed, as Windows does.
    std::optional<QString> value(const QString& section, const QString& key) const;
    /// Line breaks inside `value` become blanks, so a value can never start a line of its own.
    void setValue(const QString& section, const QString& key, const QString& value);

    QByteArray toBytes() const;
    /// Replaces the file atomically (a temporary file beside it, then a rename), so a failure leaves
    /// the old file whole. A write-protected file is refused, not replaced. Throws Failure naming the file.
    /// `mode`: permission bits of the new file; by default those of the old one.
    void save(const QString& path, std::optional<mode_t> mode = {}) const;

private:
    struct Line
    {
        enum class Kind
        {
            Other,
            Section,
            Entry,
        };
        QByteArray raw;
        Kind kind = Kind::Other;
        QString name; ///< section or key, trimmed
        QString value; ///< as read, unquoted
    };

    static Line parse(const QByteArray& raw);
    static Line entry(const QString& key, const QString& value);
    qsizetype findSection(const QString& section) const;
    /// One past the last line of the section that starts at `header`.
    qsizetype sectionEnd(qsizetype header) const;

    QList<Line> m_lines;
};
