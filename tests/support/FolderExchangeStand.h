#pragma once

#include "tests/support/OneCBase.h"

#include <QList>
#include <QString>
#include <QStringList>

/// A central base ЦБ and its peripherals A01, A02, ... laid out for the 1C stand-in in the program
/// folder and registered in the settings database (which must be open) for the folder transport
/// through one exchange folder, each with a schedule entry due at every tick of the scheduler (load,
/// then unload):
///     A01 unload: bases/A01/PC/A011.zip -> exchange/A011.zip -> central load: bases/central/PC/A011.zip
///     central unload: bases/central/CP/A010.zip -> exchange/A010.zip -> A01 load: bases/A01/CP/A010.zip
class FolderExchangeStand final
{
public:
    FolderExchangeStand(const QString& programFolder, int peripherals);

    QString exchange;
    OneCBase central;
    QList<OneCBase> peripherals;
    /// The central base first, then the peripherals in order.
    QList<qint32> ids;
    QStringList names;

    /// Unloads every base once with the stand-in and puts the archives into the exchange folder, so that
    /// each finds one at its first load.
    void seed() const;
};
