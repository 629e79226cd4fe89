#pragma once

#include "tests/support/TempProgramFolder.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantMap>

/// A program folder with a settings database of the current layout, and rows for the scheduler.
struct ScheduleFixture
{
    ScheduleFixture();

    /// A base with "Автоматически" as given; columns override the rest.
    static qint32 addBase(const QString& name, bool autoExchange = true, const QVariantMap& columns = {});
    /// A schedule entry: every 10 minutes, no window, load then unload, unless columns say otherwise
    /// ("Time", "TimeBorderFrom" and "TimeBorderTo" may be given as QTime).
    static qint32 addEntry(qint32 baseId, const QVariantMap& columns = {});
    static QVariant value(const QString& sql);

    TempProgramFolder folder;
};
