#pragma once

#include "tools/onec-sim/SimRecord.h"

#include <QByteArray>
#include <QString>

/// The exchange data of one message between two bases, the entry "Exchange.dat" of an exchange
/// archive: a header "From=", "To=", "Records=", an empty line, then one record per line (UTF-8).
struct ExchangeData
{
    static QString entryName() { return QStringLiteral("Exchange.dat"); }

    QString from;
    QString to;
    SimRecords records;

    QByteArray encode() const;
    /// Throws Failure when the text is not exchange data or is cut short.
    static ExchangeData decode(const QByteArray& bytes);
};
