#pragma once

#include "store/AppSettings.h"
#include "store/BaseSave.h"

#include <QVariantMap>

/// The states the kill driver writes, numbered: variant n is what the n-th uninterrupted save leaves,
/// so a check can tell which one it finds and whether it is whole.
class KillVariants final
{
public:
    /// The base save: the edited columns of base 1 with n in them, and n schedule rows (at most a few
    /// hundred) with Interval n.
    static QVariantMap baseParameters(int n);
    static QList<ScheduleRowValues> scheduleRows(int n);
    /// The variant the stored base 1 is; -1 when its columns and rows belong to no single variant.
    static int storedBase();

    static AppSettings settings(int n);
    /// The variant a settings file is; -1 when its keys belong to no single variant.
    static int settingsFile(const QString& path);

    static QString entryName(int n) { return QStringLiteral("entry%1").arg(n, 4, 10, QLatin1Char('0')); }
};
