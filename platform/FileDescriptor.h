#pragma once

/// An open file descriptor of the system, closed with its owner.
class FileDescriptor final
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    /// Closes the one held and holds fd.
    void reset(int fd = -1);

private:
    int m_fd;
};
