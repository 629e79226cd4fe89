#pragma once

#include "tools/onec-sim/IniText.h"

#include <QString>
#include <QStringList>

/// What the stand-in knows about one base, from "onec-sim.ini" in the base folder (UTF-8 INI): its
/// code, its place in the distributed base, its users, the exchange files and the fault knobs.
/// A missing file gives a peripheral base without a code, without users and without faults.
class SimSettings final
{
public:
    static QString fileName() { return QStringLiteral("onec-sim.ini"); }
    static SimSettings read(const QString& baseFolder);

    QString code() const;
    bool isCentral() const;
    QStringList peripherals() const;
    /// Users as name → password; none means anybody may log in.
    QList<QPair<QString, QString>> users() const;
    /// Without users anybody may log in; otherwise the name (any letter case) and the password must match.
    bool accepts(const QString& user, const QString& password) const;
    /// The file named in [Files] for a direction ("Load" or "Unload") and code: "<Direction>.<code>",
    /// then "<Direction>"; relative names lie in the base folder. Empty when none is named.
    QString namedFile(const QString& direction, const QString& code, const QString& baseFolder) const;

    /// A knob of the section [Faults.<mode>], else of [Faults]; empty when unset.
    QString knob(const QString& mode, const QString& name) const;
    bool knobOn(const QString& mode, const QString& name) const;
    /// Seconds, fractions allowed; 0 when unset or unreadable.
    double knobSeconds(const QString& mode, const QString& name) const;

private:
    IniText m_ini;
};
