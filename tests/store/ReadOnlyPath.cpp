/*
 * Takes away a path's write bits and, for root, the thread's effective override capabilities, then
 * restores both on destruction.
 */
#include "tests/store/ReadOnlyPath.h"

#include <QFile>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool setEffectiveOverrides(bool on)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 spreads the capability bits over two structs; both overrides are below bit 32,
    // hence data[0].
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Dropping leaves the permitted set alone, which is what allows raising them again later.
    if (on)
        data[0].effective |= kOverrides & data[0].permitted;
    else
        data[0].effective &= ~kOverrides;
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

ReadOnlyPath::ReadOnlyPath(QString path)
    : m_path(std::move(path))
    , m_saved(QFile::permissions(m_path))
{
    QFile::setPermissions(m_path,
        m_saved
            & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup
                | QFileDevice::WriteOther));
    if (geteuid() == 0)
        m_capabilityDropped = setEffectiveOverrides(false);
}

ReadOnlyPath::~ReadOnlyPath()
{
    if (m_capabilityDropped)
        setEffectiveOverrides(true);
    QFile::setPermissions(m_path, m_saved);
}
