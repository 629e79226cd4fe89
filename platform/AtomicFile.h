#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

/// Replaces a file as a whole or not at all. The new content goes to a temporary file beside the target
/// (".<name>.<random>.part"); every write is checked, the data is synced to disk and checked again, and
/// only then is it renamed over the target, whose folder is synced last. On any failure, or when the
/// object goes without commit(), the temporary file is removed and the old file stays whole.
/// A symbolic link is followed: the file it names is replaced, the link stays.
/// Failures are thrown as Failure with the system's reason, in the caller's words when it gives them.
class AtomicFile final
{
public:
    explicit AtomicFile(QString path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Permission bits of the new file. By default those of the file it replaces, or for a new file
    /// what the process's umask leaves of 0666.
    void setMode(mode_t mode) { m_mode = mode; }
    /// The words of failures: create for open(), write for write() and commit(); %1 is the path as
    /// given, %2 the system's reason. Without them a failure is the reason alone.
    void setWording(QString create, QString write)
    {
        m_createWording = std::move(create);
        m_writeWording = std::move(write);
    }

    void open();
    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    /// The temporary file's descriptor, for writers that need one of their own (dup it); -1 before open().
    int handle() const { return m_fd; }
    /// Where the new content lies until commit(), for a look at it before it replaces the file.
    const QString& temporaryPath() const { return m_temporary; }
    void commit();

    /// The error number of the last failure, 0 before any.
    int lastError() const { return m_error; }

    /// open(), write(bytes), commit().
    static void replace(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = {});

private:
    void discard();
    [[noreturn]] void fail(const QString& wording, int error);

    QString m_path;
    QString m_target;
    QString m_createWording;
    QString m_writeWording;
    QString m_temporary;
    std::optional<mode_t> m_mode;
    int m_fd = -1;
    int m_error = 0;
};
