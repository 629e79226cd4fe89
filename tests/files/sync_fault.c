/* Loaded with LD_PRELOAD: fsync() and fdatasync() fail for the files under one folder, the way a disk
 * that dies or fills up only when the data goes out makes them fail. MERIDEX_SYNC_FAULT names the error
 * and the folder, "EIO:/some/folder" or "ENOSPC:/some/folder"; unset or empty, every call goes through.
 * It is read at each call, so a test can turn the fault on and off while it runs. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int fault_for(int fd)
{
    const char* setting = getenv("MERIDEX_SYNC_FAULT");
    if (setting == NULL || *setting == '\0')
        return 0;
    const char* folder = strchr(setting, ':');
    if (folder == NULL)
        return 0;
    int error = 0;
    if (strncmp(setting, "EIO:", 4) == 0)
        error = EIO;
    else if (strncmp(setting, "ENOSPC:", 7) == 0)
        error = ENOSPC;
    else
        return 0;
    ++folder;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    const size_t prefix = strlen(folder);
    if (strncmp(path, folder, prefix) != 0 || (path[prefix] != '\0' && path[prefix] != '/'))
        return 0;
    return error;
}

static int sync_call(long number, int fd)
{
    const int error = fault_for(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return (int)syscall(number, fd);
}

int fsync(int fd)
{
    return sync_call(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    return sync_call(SYS_fdatasync, fd);
}
