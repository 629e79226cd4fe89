/*
 * Converts an exchange package to text and back: header lines with sender, peripheral, direction
 * and record count, an empty line, then one line per record. decode() finds the records by that
 * empty line and uses the count to notice a package that is not whole.
 */
#include "tools/onec-sim/ExchangeData.h"

#include "platform/Failure.h"

QByteArray ExchangeData::encode() const
{
    QByteArray bytes = "From=" + from.toUtf8() + "\nPeripheral=" + peripheral.toUtf8()
        + "\nDirection=" + (toCentral ? "ToCentral" : "ToPeripheral")
        + "\nRecords=" + QByteArray::number(records.size()) + "\n\n";
    for (const SimRecord& record : records)
        bytes += record.toLine() + '\n';
    return bytes;
}

ExchangeData ExchangeData::decode(const QByteArray& bytes)
{
    const qsizetype split = bytes.indexOf("\n\n");
    if (!bytes.startsWith("From=") || split < 0)
        throw Failure(QStringLiteral("данные обмена не распознаны"));
    ExchangeData data;
    // No list has -1 records, so a header without Records= is refused by the final check.
    qsizetype expected = -1;
    for (const QByteArray& line : bytes.left(split).split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QStringLiteral("From=")))
            data.from = text.mid(5);
        else if (text.startsWith(QStringLiteral("Peripheral=")))
            data.peripheral = text.mid(11);
        else if (text.startsWith(QStringLiteral("Direction=")))
            data.toCentral = text.mid(10) == QStringLiteral("ToCentral");
        else if (text.startsWith(QStringLiteral("Records=")))
            expected = text.mid(8).toLongLong();
    }
    for (const QByteArray& line : bytes.mid(split + 2).split('\n')) {
        SimRecord record;
        // A line that fromLine() refuses is just skipped; with Records=3 and two accepted lines,
        // the count check below throws.
        if (SimRecord::fromLine(line, record))
            data.records.append(record);
    }
    if (expected != data.records.size())
        throw Failure(QStringLiteral("данные обмена неполны"));
    return data;
}
