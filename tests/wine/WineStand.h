#pragma once

#include "store/AppSettings.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

/// A Wine prefix of the test program's own in a temporary folder, with the Windows stand-in for 1C
/// installed as C:\Program Files\1Cv77\BIN\1cv7s.exe and the launcher taken from beside meridex.
/// Wine builds the prefix (tens of seconds) during the stand-in's first run. There is no display:
/// every Windows program runs on Meridex's private one.
class WineStand final
{
public:
    WineStand();
    /// Ends the prefix's wineserver, so nothing of the test outlives it.
    ~WineStand();
    /// Runs the stand-in once in the new prefix with a time limit far shorter than Wine takes to
    /// build it; false (with a warning) when that run fails.
    bool build();

    QString prefix() const { return m_root.filePath(QStringLiteral("prefix")); }
    QString program() const;
    /// Options that run the stand-in through Wine (the prefix found from the program's path).
    MainOptions options() const;
    /// A new folder below the stand's temporary folder, which Wine reaches through drive Z:.
    QString folder(const QString& relative) const;
    /// How long the first run, with the build of the prefix, took.
    qint64 buildMilliseconds() const { return m_buildMs; }
    /// A local path as Wine's drive Z: shows it.
    static QString onZ(const QString& path);

    /// Processes whose environment names this prefix: the Windows programs and Wine's own.
    static QList<int> processesOf(const QString& prefix);
    /// A file of a base folder as the stand-in wrote it (Windows-1251).
    static QByteArray read(const QString& path);

private:
    /// The stand-in's first run at the test clock's speed; failure: what a thrown Failure said.
    bool firstRun(QString* failure) const;

    QTemporaryDir m_root;
    qint64 m_buildMs = 0;
};
