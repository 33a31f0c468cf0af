// The few POSIX names that the hosted layers' shared files use and
// MinGW-w64's C library spells otherwise. The Windows build gives this
// header to every hosted source before its own includes (-include, see
// platform/pc/CMakeLists.txt), so the shared files need no #if.
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Descriptors are not inherited by programs started later, the meaning of
// O_CLOEXEC; every file the programs write is bytes, never text with CR
// LF made up by the C library.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

// Signals Windows does not have: a write to a closed pipe fails with EPIPE
// (or EINVAL) and a file size limit does not exist, so ignoring them is
// what the C library does anyway. signal() refuses the numbers harmlessly.
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

#ifdef __cplusplus
// mkdir takes no mode on Windows; a new folder inherits the parent's ACL.
inline int mkdir(const char *path, int /* mode */) { return _mkdir(path); }

// Writes at an offset and puts the file position back, as pwrite leaves it.
inline ssize_t pwrite(int fd, const void *data, size_t count, off_t offset) {
    const long long was = _lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const int n = _write(fd, data, static_cast<unsigned>(count));
    _lseeki64(fd, was, SEEK_SET);
    return n;
}
#endif
