#pragma once

#include <QList>
#include <QPair>
#include <QString>

class WineRunner;

/// The current user's registry (HKEY_CURRENT_USER) of a Wine prefix, read and written through Wine's
/// own reg tool: a running wineserver keeps the registry in memory and writes it out when it ends,
/// so an edit of user.reg behind its back would be lost.
class WineRegistry final
{
public:
    using Values = QList<QPair<QString, QString>>;

    explicit WineRegistry(const WineRunner& runner);

    /// The text values of key in stored order; empty when the key (or the prefix) does not exist.
    /// Throws Failure when Wine fails.
    Values values(const QString& key) const;
    /// Throws Failure when Wine fails.
    bool keyExists(const QString& key) const;
    /// Creates the key when missing. Throws Failure.
    void setValue(const QString& key, const QString& name, const QString& data) const;

    /// The text values of the first key in a file written by "reg export" (UTF-16 with a byte order
    /// mark); values of other kinds and the default value are left out.
    static Values parseExport(const QByteArray& file);

private:
    const WineRunner& m_runner;
};
