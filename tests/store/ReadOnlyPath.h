#pragma once

#include <QFileDevice>
#include <QString>

/// Makes a file or folder read-only for the calling thread until destruction. When the tests run as
/// root, the permission bits alone would not stop a write, so the thread also gives up its capability
/// to override them for that time.
class ReadOnlyPath final
{
public:
    explicit ReadOnlyPath(QString path);
    ~ReadOnlyPath();
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

private:
    QString m_path;
    QFileDevice::Permissions m_saved;
    bool m_capabilityDropped = false;
};
