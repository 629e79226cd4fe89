#pragma once

#include <QString>

/// The service "Meridex" as a systemd unit `Meridex.service`. The unit folder is /etc/systemd/system,
/// or $MERIDEX_UNIT_DIR when set (tests, other installs). The start type is automatic when the unit is
/// wanted by multi-user.target (the link that `systemctl enable` makes), manual otherwise. The unit that
/// the package ships (vendorUnitPath()) serves as well while the unit folder has none of its own.
class ServiceManager final
{
public:
    static const QString Name; ///< "Meridex"
    static const QString DisplayName; ///< "Меридекс. Служба"

    /// executablePath empty: the running program.
    explicit ServiceManager(QString executablePath = {});

    static QString unitFolder();
    QString unitPath() const;
    /// The package's unit: in $MERIDEX_VENDOR_UNIT_DIR when set, else in /usr/lib/systemd/system when
    /// the unit folder is systemd's own; empty otherwise.
    static QString vendorUnitPath();
    QString wantsLinkPath() const;
    bool isInstalled() const;

    /// Writes the unit for the running program with the given start type. Throws Failure.
    void install(bool automatic) const;
    /// Removes the unit and its start link; with only the package's unit, removes the link (the file
    /// belongs to the package). Throws Failure, also when there is no unit.
    void uninstall() const;

    /// The unit exists and starts with the system.
    bool isAutoStart() const;
    /// Creates the unit with manual start when it is missing; false when there is still none
    /// (for example without the right to write the unit folder). Never throws.
    bool ensure() const;
    /// Sets the start type and points the unit at the running program, keeping its other lines. The
    /// package's unit is only enabled or disabled when it runs this program; for another program a
    /// unit of its own is written, which takes its place. Throws Failure.
    void setStart(bool automatic) const;

    /// The account the unit runs under: User= of the unit, "root" without one.
    QString account() const;
    /// The unit exists and runs under the account of this process.
    bool isServiceInstance() const;
    static QString currentUser();

    /// The unit text for a fresh install.
    QString unitText() const;
    /// The program path as one quoted ExecStart word.
    static QString quotedExec(const QString& path);

private:
    /// The unit folder has no unit, and the package's unit exists.
    bool usesVendorUnit() const;
    QString activeUnitPath() const;
    void writeUnit(const QString& text) const;
    /// True when the link changed.
    bool setLink(bool on) const;
    void reload() const;

    QString m_executable;
};
