#pragma once

#include <QString>

/// The files of a base folder that 1C and its callers look at.
class BaseFolder final
{
public:
    /// A base has the marker 1Cv7.DD (file base) or 1Cv7.DDS (SQL base), in any letter case.
    static bool isBase(const QString& folder);
    /// The marker that exists, 1Cv7.DD first; empty when none.
    static QString marker(const QString& folder);
    /// SYSLOG/links.tmp exists in any letter case: users are in the base.
    static bool inUse(const QString& folder);
    static QString linksFile(const QString& folder);
    static QString lockFile(const QString& folder);
    static QString stopFile(const QString& folder);
};
