/*
 * Decides from a job's start tick and the options whether to sound, then resolves the file name to
 * a local URL for the one effect.
 */
#include "ui/main/SoundAlert.h"

#include "platform/Clock.h"
#include "platform/ProgramFolder.h"

#include <QDir>

SoundAlert::SoundAlert(QObject* parent)
    : QObject(parent)
{ }

bool SoundAlert::isDue(quint32 startTick, quint32 nowTick, int minutes)
{
    // Unsigned subtraction survives the counter's wrap: start 4294967000 and now 59704 give 60000
    // ms, exactly 1 minute, which counts as due.
    return double(quint32(nowTick - startTick)) / 60000.0 >= double(minutes);
}

QUrl SoundAlert::source(const QString& fileName)
{
    const QString path = QDir::isAbsolutePath(fileName) ? fileName : ProgramFolder::file(fileName);
    return QUrl::fromLocalFile(path);
}

void SoundAlert::alert(quint32 startTick, const MainOptions& options)
{
    if (options.soundAlert && isDue(startTick, Clock::instance().tickCount(), options.soundTimeout))
        play(options.soundFilename);
}

void SoundAlert::play(const QString& fileName)
{
    m_lastPlayed = source(fileName);
    m_effect.stop();
    m_effect.setSource(m_lastPlayed);
    m_effect.play();
}
