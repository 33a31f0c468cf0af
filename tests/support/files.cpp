// Test support: whole files, folders and tools on the PATH (files.h).
#include "support/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

std::string ReadWholeFile(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &why, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        why = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = "cannot write " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        why = "cannot close " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool CopyWholeFile(const std::string &from, const std::string &to, mode_t mode, std::string &why) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0) {
        why = "cannot read " + from + ": " + strerror(errno);
        return false;
    }
    if (!WriteWholeFile(to, ReadWholeFile(from), why, mode)) return false;
    // The mode given to open() passes through the umask.
    if (chmod(to.c_str(), mode) != 0) {
        why = "cannot chmod " + to + ": " + strerror(errno);
        return false;
    }
    return true;
}

namespace {

// Removes the entry `name` of the folder open as `dir_fd`, and when it is a
// folder (not a link to one) everything in it first. Its owner gets back
// the right to list and change it: tests leave read-only folders behind on
// purpose. A folder with something mounted on it is left alone.
void RemoveEntry(int dir_fd, const char *name, dev_t device, std::string &why) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode) && st.st_dev == device) {
        if ((st.st_mode & 0700) != 0700) fchmodat(dir_fd, name, st.st_mode | 0700, 0);
        const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (d == nullptr) {
            if (fd >= 0) close(fd);
            if (why.empty()) why = std::string("cannot open ") + name + ": " + strerror(errno);
            return;
        }
        // Names first, then removal: a folder changed while it is read may
        // list an entry twice or not at all.
        std::vector<std::string> names;
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        for (const std::string &n : names) RemoveEntry(dirfd(d), n.c_str(), device, why);
        closedir(d);
    }
    if (unlinkat(dir_fd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && why.empty()) {
        why = std::string("cannot remove ") + name + ": " + strerror(errno);
    }
}

}  // namespace

bool RemoveTree(const std::string &path, std::string &why) {
    why.clear();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = "cannot look at " + path + ": " + strerror(errno);
        return false;
    }
    RemoveEntry(AT_FDCWD, path.c_str(), st.st_dev, why);
    if (why.empty() && lstat(path.c_str(), &st) == 0) why = "cannot remove " + path;
    if (!why.empty()) why = "removing " + path + ": " + why;
    return why.empty();
}

bool ToolOnPath(const std::string &name) {
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string SourcePath(const std::string &relative) {
    return std::string(GKMENU_SOURCE_DIR) + "/" + relative;
}
