#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/// The service "Meridex" as a systemd unit `Meridex.service`. A unit of our own lies in the unit folder,
/// /etc/systemd/system or $MERIDEX_UNIT_DIR when set (tests, other installs), and starts with the system
/// while multi-user.target wants it (the link that `systemctl enable` makes). The unit that the package
/// ships (vendorUnitPath()) serves while the unit folder has none of its own; it is systemd's file, so it
/// is enabled, disabled, started and stopped through systemctl and nothing of ours is written for it.
class ServiceManager final
{
public:
    static const QString Name; ///< "Meridex"
    static const QString DisplayName; ///< "Меридекс. Служба"

    /// Told of each step once it is done, in the user's words.
    using Report = std::function<void(const QString&)>;

    /// executablePath empty: the running program.
    explicit ServiceManager(QString executablePath = {});

    static QString unitFolder();
    QString unitPath() const;
    /// The package's unit: in $MERIDEX_VENDOR_UNIT_DIR when set, else in /usr/lib/systemd/system when
    /// the unit folder is systemd's own; empty otherwise.
    static QString vendorUnitPath();
    QString wantsLinkPath() const;
    bool isInstalled() const;

    /// INSTALL: the package's unit, when it runs this program, is enabled and started; otherwise the unit
    /// of this program is written, enabled. Throws Failure.
    void install(const Report& report = {}) const;
    /// UNINSTALL: the package's unit is stopped and disabled (its file is the package's); a unit of our
    /// own is removed with its link. Throws Failure, also when there is no unit.
    void uninstall(const Report& report = {}) const;

    /// The unit exists and starts with the system.
    bool isAutoStart() const;
    /// The start type chosen on the settings page. A unit that exists is pointed at the running program
    /// and enabled or disabled (the package's only enabled or disabled, and only when it runs this
    /// program; for another program a unit of its own is written, which takes its place). Without a unit,
    /// one is written only for automatic start: a save never makes a service nobody asked for. Throws
    /// Failure.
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
    /// The package's unit starts the running program.
    bool vendorRunsThis() const;
    QString activeUnitPath() const;
    void writeUnit(const QString& text) const;
    /// Writes the unit of this program and its start link.
    void writeOwnUnit(bool automatic) const;
    /// Points the unit of our own at this program and sets its start type.
    void updateOwnUnit(bool automatic) const;
    /// True when the link changed.
    bool setLink(bool on) const;
    void reload() const;
    /// Runs systemctl on the unit; throws Failure naming the step (an infinitive: "включить") when it
    /// cannot run or fails.
    void systemctl(const QString& command, const QString& step) const;
    bool isActive() const;

    QString m_executable;
};
