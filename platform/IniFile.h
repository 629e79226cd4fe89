#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

/// A Windows-style INI file: sections and keys compared without regard to case, Windows-1251 text,
/// CR LF line ends, the first of duplicate sections or keys wins. Lines it does not change (comments,
/// unknown sections and keys, even undecodable bytes) are written back byte for byte.
/// A file that starts with a UTF-8 byte order mark, or is valid UTF-8 with letters beyond ASCII (as a
/// Linux editor leaves it), is read as UTF-8 and written back the same way, the mark kept.
class IniFile final
{
public:
    enum class Encoding
    {
        Windows1251,
        Utf8,
        Utf8WithBom,
    };

    /// Any line ends are accepted, a final line end is not needed.
    explicit IniFile(const QByteArray& bytes = {});
    /// A missing file gives an empty one. Throws Failure naming the file when it cannot be read.
    static IniFile load(const QString& path);

    /// Blanks around the value are dropped and one pair of enclosing quotes is removed, as Windows does.
    std::optional<QString> value(const QString& section, const QString& key) const;
    /// Line breaks inside `value` become blanks, so a value can never start a line of its own.
    void setValue(const QString& section, const QString& key, const QString& value);

    Encoding encoding() const { return m_encoding; }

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

    Line parse(const QByteArray& raw) const;
    Line entry(const QString& key, const QString& value) const;
    QString decode(const QByteArray& raw) const;
    QByteArray encode(const QString& text) const;
    qsizetype findSection(const QString& section) const;
    /// One past the last line of the section that starts at `header`.
    qsizetype sectionEnd(qsizetype header) const;

    QList<Line> m_lines;
    Encoding m_encoding = Encoding::Windows1251;
};
