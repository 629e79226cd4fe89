#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

/// The demo: a central base and two branch bases of onec-sim with a few records each, exchanging
/// through one folder, registered in a fresh program folder. Each base loads, then unloads, every
/// `minutes`; the first runs are spread so that one cycle carries the records both ways without a
/// miss once the central base has sent its first package (the demo asks for that unload at start):
/// the branches run 20 seconds after the set-up, the central base 40 seconds after it.
class DemoStand final
{
public:
    struct Base
    {
        QString name;
        QString code;
        QString folder;
        QStringList records;
    };

    DemoStand(QString folder, QString oneCProgram, int minutes);

    /// Lays everything out under the folder; returns the ids of the bases, the central one first.
    /// Throws Failure.
    QList<qint32> create(const QDateTime& now) const;

    QString programFolder() const { return m_folder + QStringLiteral("/home"); }
    QString exchangeFolder() const { return m_folder + QStringLiteral("/exchange"); }
    const Base& central() const { return m_central; }
    const QList<Base>& branches() const { return m_branches; }

private:
    void layOut(const Base& base, bool central) const;
    QList<qint32> registerBases(const QDateTime& now) const;
    void writeSettings() const;

    QString m_folder;
    QString m_oneCProgram;
    int m_minutes;
    Base m_central;
    QList<Base> m_branches;
};
