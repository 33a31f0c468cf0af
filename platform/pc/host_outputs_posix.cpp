// Outputs opened on a POSIX host (host_outputs.h): O_NOFOLLOW refuses a
// symbolic link at the name itself, and fstat tells what was opened.
#include "platform/pc/host_outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenNamedOutputFile(const char *path, std::string &why) {
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool link = fd < 0 && errno == ELOOP;
    if (link) fd = open(path, O_WRONLY | O_CLOEXEC);  // no O_CREAT: a dangling link makes nothing
    if (fd < 0 && link && errno == ENOENT) {
        why = kLinkToNothingReason;
        return -1;
    }
    if (fd < 0) {
        why = strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = strerror(errno);
    } else if (S_ISREG(st.st_mode) && link) {
        why = kLinkToFileReason;
    } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
        why = kHardLinkReason;
    } else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        why = strerror(errno);
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

int CreateNewOutputFile(const char *path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
