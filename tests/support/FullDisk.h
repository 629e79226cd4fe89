#pragma once

#include <QString>

/// A small file system of its own (tmpfs) mounted on a folder for one test. The mount lives in a mount
/// namespace of the test process, entered on first use by the calling thread (the threads it starts
/// later share it), so nothing outside the process sees it and it goes with the process. Needs root, as
/// the suite runs; isReady() false and error() say why otherwise.
class FullDisk final
{
public:
    explicit FullDisk(QString folder, qint64 bytes = 256 * 1024);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isReady() const { return m_mounted; }
    QString error() const { return m_error; }
    const QString& folder() const { return m_folder; }

    /// Takes every free byte of the file system; what is there before stays.
    void fill();
    /// Gives back what fill() took.
    void release();
    /// Free bytes left.
    qint64 available() const;

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};
