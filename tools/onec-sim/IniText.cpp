/*
 * Turns INI text into an ordered list of sections and answers questions about it without regard to
 * case. Parsing walks the lines once, remembering the section it is in; lines that are neither a
 * heading nor a key with "=" are dropped without an error. Each lookup then searches for the
 * section first and, except when the whole section is wanted, for the key within it.
 */
#include "tools/onec-sim/IniText.h"

IniText IniText::parse(const QString& text)
{
    IniText ini;
    // The nameless section stands at index 0 from the start, so current is valid before the first
    // heading; "[]" leads back to it.
    ini.m_sections.append(Section());
    qsizetype current = 0;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A repeated section goes on where the first one stands.
            current = -1;
            for (qsizetype i = 0; i < ini.m_sections.size() && current < 0; ++i) {
                if (ini.m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    current = i;
            }
            if (current < 0) {
                ini.m_sections.append(Section { name, {} });
                current = ini.m_sections.size() - 1;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Only the first "=" splits: "a=b=c" gives "a" and "b=c". A line such as "=x" has no key
        // and is skipped.
        if (equals <= 0)
            continue;
        ini.m_sections[current].values.append(
            { line.left(equals).trimmed(), line.mid(equals + 1).trimmed() });
    }
    return ini;
}

const IniText::Section* IniText::find(const QString& section) const
{
    for (const Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

bool IniText::contains(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (s == nullptr)
        return false;
    for (const auto& [name, value] : s->values) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString IniText::value(const QString& section, const QString& key, const QString& fallback) const
{
    const Section* s = find(section);
    if (s == nullptr)
        return fallback;
    // The first occurrence counts, as with the Windows profile functions.
    for (const auto& [name, value] : s->values) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return fallback;
}

QList<QPair<QString, QString>> IniText::entries(const QString& section) const
{
    // Repeated keys all appear here, while value() gives only the first of them.
    const Section* s = find(section);
    return s != nullptr ? s->values : QList<QPair<QString, QString>>();
}
