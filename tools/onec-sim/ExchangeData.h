#pragma once

#include "tools/onec-sim/SimRecord.h"

#include <QByteArray>
#include <QString>

/// The exchange data of one message between a central base and one of its peripherals, the entry
/// "Exchange.dat" of an exchange archive: a header "From=" (the sender's code), "Peripheral=" (the
/// peripheral's code), "Direction=" ("ToCentral" or "ToPeripheral"), "Records=", an empty line, then
/// one record per line (UTF-8).
struct ExchangeData
{
    static QString entryName() { return QStringLiteral("Exchange.dat"); }

    QString from;
    QString peripheral;
    bool toCentral = false;
    SimRecords records;

    QByteArray encode() const;
    /// Throws Failure when the text is not exchange data or is cut short.
    static ExchangeData decode(const QByteArray& bytes);
};
