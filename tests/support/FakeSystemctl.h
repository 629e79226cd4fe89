#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// A stand-in for systemctl, first on PATH while it lives (for this process and the programs it starts).
/// It records each call and keeps the state that enable, disable, start and stop give, so is-enabled and
/// is-active answer as systemd would; no systemd runs here, and a test must never reach the machine's.
class FakeSystemctl final
{
public:
    FakeSystemctl();
    ~FakeSystemctl();
    FakeSystemctl(const FakeSystemctl&) = delete;
    FakeSystemctl& operator=(const FakeSystemctl&) = delete;

    /// The arguments of each call so far, one line each.
    QStringList calls() const;
    void clearCalls() const;
    /// From now on `systemctl <command> …` says message on standard error and exits with 1.
    void fail(const QString& command, const QString& message) const;
    void setEnabled(bool enabled) const;
    void setActive(bool active) const;

    /// A folder holding nothing to run, for a PATH without any systemctl.
    QString emptyFolder() const;

private:
    QString file(const QString& name) const;

    QTemporaryDir m_dir;
    QByteArray m_path;
};
