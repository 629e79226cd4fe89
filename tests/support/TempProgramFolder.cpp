/*
 * Gives a test its own program folder by pointing the environment variables for the home,
 * configuration, runtime, program and unit folders into a temporary one. The constructor saves the
 * old values and resets the static Database settings; the destructor undoes both, so the next test
 * starts clean of this one.
 */
#include "tests/support/TempProgramFolder.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>

TempProgramFolder::TempProgramFolder()
{
    QDir root(m_dir.path());
    for (const char* sub : { "home", "run", "config", "prog", "systemd" })
        root.mkpath(QString::fromLatin1(sub));
    // The XDG rules require a runtime folder that its owner alone can enter.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("MERIDEX_HOME", root.filePath(QStringLiteral("prog")));
    setEnv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("run")));
    setEnv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")));
    setEnv("HOME", root.filePath(QStringLiteral("home")));
    // Never the machine's own unit folder: saving the settings as root updates a service unit there.
    setEnv("MERIDEX_UNIT_DIR", root.filePath(QStringLiteral("systemd")));
    Database::closeConnection();
    Database::setPath(QString());
    Database::setReadOnly(false);
}

TempProgramFolder::~TempProgramFolder()
{
    // Closed first, while the folder is still there; m_dir removes it after this body.
    Database::closeConnection();
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // qgetenv() gives an empty value for an unset variable too, so m_wasSet decides between
        // restoring and removing it.
        if (m_wasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
    Database::setPath(QString());
}

void TempProgramFolder::setEnv(const char* name, const QString& value)
{
    const QByteArray key(name);
    // Only the first call for a name saves its value. If HOME was /root and is set twice, the
    // destructor still restores /root.
    if (!m_saved.contains(key)) {
        m_wasSet.insert(key, qEnvironmentVariableIsSet(name));
        m_saved.insert(key, qgetenv(name));
    }
    qputenv(name, QFile::encodeName(value));
}

QString TempProgramFolder::path() const
{
    return m_dir.path() + QStringLiteral("/prog");
}

QString TempProgramFolder::file(const QString& relative) const
{
    return path() + QLatin1Char('/') + relative;
}

void TempProgramFolder::copyHelpPages() const
{
    const QString source
        = QDir(qEnvironmentVariable("MERIDEX_BIN_DIR")).absoluteFilePath(QStringLiteral("Help"));
    QDir().mkpath(file(QStringLiteral("Help")));
    const QStringList pages = QDir(source).entryList(QDir::Files);
    // Copies the files directly in Help, not its subfolders; QFile::copy() leaves a page that
    // already exists as it is.
    for (const QString& page : pages)
        QFile::copy(source + QLatin1Char('/') + page, file(QStringLiteral("Help/") + page));
}
