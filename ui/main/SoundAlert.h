#pragma once

#include "store/AppSettings.h"

#include <QObject>
#include <QSoundEffect>
#include <QUrl>

/// The sound played after a long exchange, and by "Прослушать". Playing never waits for the end
/// (without an audio device it never comes); a file that cannot be played plays nothing.
class SoundAlert final : public QObject
{
    Q_OBJECT

public:
    explicit SoundAlert(QObject* parent = nullptr);

    /// Whether a job that started at startTick has taken at least minutes by nowTick (the tick
    /// difference taken modulo 2^32).
    static bool isDue(quint32 startTick, quint32 nowTick, int minutes);
    /// A relative name (the default "default.wav") is taken in the program folder.
    static QUrl source(const QString& fileName);

    /// PlaySoundAlert: plays options.soundFilename when the alert is on and the job took long enough.
    void alert(quint32 startTick, const MainOptions& options);
    /// Plays the file whatever the time-out.
    void play(const QString& fileName);
    /// The last file asked to play (empty when none).
    const QUrl& lastPlayed() const { return m_lastPlayed; }

private:
    QSoundEffect m_effect;
    QUrl m_lastPlayed;
};
