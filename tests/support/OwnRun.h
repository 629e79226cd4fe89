#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

/// A plain process started the way the program starts its 1C runs (ProcessRunner, waited for on a
/// thread of its own) that holds a file open and sleeps; ended with its run when the object goes.
class OwnRun final
{
public:
    enum class Shape
    {
        /// The started process holds the file.
        Itself,
        /// A child of the started process holds it.
        Child,
        /// The started process leads a process group of its own, as a Wine launcher does, and the
        /// holder, left behind by a process that ended, is init's child in that group, as the Windows
        /// program that Wine starts is.
        LeftInGroup,
    };

    OwnRun(const QString& path, Shape shape);
    ~OwnRun();
    OwnRun(const OwnRun&) = delete;
    OwnRun& operator=(const OwnRun&) = delete;

    /// The process that holds the file; 0 when it did not get as far as holding it.
    qint64 holder() const { return m_holder; }
    bool alive() const;

private:
    QTemporaryDir m_dir;
    QString m_pidFile;
    std::unique_ptr<QThread> m_thread;
    qint64 m_holder = 0;
    qint64 m_group = 0;
};
