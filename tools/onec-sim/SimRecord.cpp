/*
 * Converts a record to its tab-separated line and back. Separators inside a field become spaces on
 * writing, so a written line splits into the same three fields again; a line with an empty id is
 * refused on reading.
 */
#include "tools/onec-sim/SimRecord.h"

namespace {

QString flat(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

QByteArray SimRecord::toLine() const
{
    return (flat(id) + u'\t' + flat(origin) + u'\t' + flat(text)).toUtf8();
}

bool SimRecord::fromLine(const QByteArray& line, SimRecord& record)
{
    const QString text = QString::fromUtf8(line).remove(u'\r');
    const QStringList fields = text.split(u'\t');
    if (fields.size() < 3 || fields[0].isEmpty())
        return false;
    record.id = fields[0];
    record.origin = fields[1];
    // Tabs beyond the second belong to the text: further pieces "x" and "y" give "x y".
    record.text = fields.mid(2).join(u' ');
    return true;
}
