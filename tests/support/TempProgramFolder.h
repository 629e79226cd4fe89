#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

/// A fresh program folder for one test: MERIDEX_HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, HOME and
/// MERIDEX_UNIT_DIR point into a temporary folder, and the settings database path follows, so tests run in
/// parallel without touching each other or the user's files. Everything is restored and removed on
/// destruction.
class TempProgramFolder final
{
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    /// The program folder (MERIDEX_HOME).
    QString path() const;
    /// path() + "/" + relative.
    QString file(const QString& relative) const;
    /// Copies the built help pages into Help/ of the program folder, as an installed program has them.
    void copyHelpPages() const;
    /// The temporary root; the program folder, runtime and config folders lie below it.
    QString root() const { return m_dir.path(); }

private:
    void setEnv(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
    QHash<QByteArray, bool> m_wasSet;
};
