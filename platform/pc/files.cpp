// DOS files over the host's files in the current directory.
//
// DOS facts kept: names match without regard to letter case (as DOS, and a
// DOS emulator over a host folder, match them), so "config.dta" finds
// CONFIG.DTA and a new gkfile02.bat replaces GKFILE02.BAT rather than
// standing beside it. Errors never prompt the user; they set the file error
// state. Picture files are opened for reading only, so pictures installed
// read-only still load.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pc/pc.h"

namespace {

char OpenFileName[256];

void Fail(const char *operation, const char *name) {
    Pc.file_failed = true;
    Trace("file-error %s %s", operation, name);
}

// The host name for a DOS name: the name itself when it exists, else the
// one entry of the current directory that equals it but for letter case,
// else the name as given (for a file yet to be created).
void ResolveName(const char *name, char *host_name, size_t size) {
    snprintf(host_name, size, "%s", name);
    struct stat st;
    if (lstat(name, &st) == 0 || strchr(name, '/') != nullptr) return;
    DIR *dir = opendir(".");
    if (dir == nullptr) return;
    while (const dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) == 0) {
            snprintf(host_name, size, "%s", entry->d_name);
            break;
        }
    }
    closedir(dir);
}

bool WriteAll(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Opens a regular file only, and without blocking, so that a FIFO or a
// device of that name cannot hang the program; -1 otherwise.
int OpenRegularFile(const char *host_name, int flags) {
    const int fd = open(host_name, flags | O_NONBLOCK, 0666);
    struct stat st;
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

uint16_t FindEntry(const char *name, uint8_t attributes) {
    const uint16_t kNoMoreFiles = 18;
    char host_name[256];
    ResolveName(name, host_name, sizeof(host_name));
    struct stat st;
    if (stat(host_name, &st) != 0) return kNoMoreFiles;  // missing, or a link to nothing
    const uint8_t kDirectory = 0x10;
    if (S_ISDIR(st.st_mode) && (attributes & kDirectory) == 0) return kNoMoreFiles;
    return 0;
}

void OpenFile(const char *name) {
    Pc.file_failed = false;
    if (Pc.open_file >= 0) close(Pc.open_file);
    Pc.open_file = -1;
    snprintf(OpenFileName, sizeof(OpenFileName), "%s", name);
    char host_name[256];
    ResolveName(name, host_name, sizeof(host_name));
    Pc.open_file = OpenRegularFile(host_name, O_RDONLY);
    if (Pc.open_file < 0) Fail("open", name);
}

uint32_t FileLength() {
    struct stat st;
    if (Pc.open_file < 0 || fstat(Pc.open_file, &st) != 0) {
        Fail("length", OpenFileName);
        return 0;
    }
    return st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

uint16_t ReadBlock(void *destination, uint16_t count) {
    if (Pc.open_file < 0) {
        Fail("read", OpenFileName);
        return 0;
    }
    if (count == 0) return 0;
    uint16_t got = 0;
    while (got < count) {
        const ssize_t n = read(Pc.open_file, static_cast<char *>(destination) + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got = static_cast<uint16_t>(got + n);
    }
    if (got < count) Fail("read", OpenFileName);
    return got;
}

void SeekTo(uint32_t position) {
    if (Pc.open_file < 0 || lseek(Pc.open_file, static_cast<off_t>(position), SEEK_SET) < 0) {
        Fail("seek", OpenFileName);
    }
}

void CloseFile() {
    if (Pc.open_file < 0) {
        Fail("close", OpenFileName);
        return;
    }
    close(Pc.open_file);
    Pc.open_file = -1;
}

void CreateText(const char *name) {
    Pc.file_failed = false;
    if (Pc.text_file >= 0) close(Pc.text_file);
    Pc.text_file = -1;
    snprintf(Pc.text_file_name, sizeof(Pc.text_file_name), "%s", name);
    char host_name[256];
    ResolveName(name, host_name, sizeof(host_name));
    Pc.text_file = OpenRegularFile(host_name, O_WRONLY | O_CREAT | O_TRUNC);
    if (Pc.text_file < 0) Fail("create", name);
}

void WriteTextLine(const char *text) {
    if (Pc.file_failed) return;
    if (Pc.text_file < 0 || !WriteAll(Pc.text_file, text, strlen(text)) ||
        !WriteAll(Pc.text_file, "\r\n", 2)) {
        Fail("write", Pc.text_file_name);
    }
}

void CloseText() {
    if (Pc.text_file < 0) {
        Fail("close", Pc.text_file_name);
        return;
    }
    // A full disk can surface only now, when the data is flushed.
    const bool ok = fsync(Pc.text_file) == 0 || errno == EINVAL || errno == EROFS;
    if (close(Pc.text_file) != 0 || !ok) Fail("close", Pc.text_file_name);
    Pc.text_file = -1;
}

void ReplaceFile(const char *from, const char *to) {
    Pc.file_failed = false;
    char host_from[256], host_to[256];
    ResolveName(from, host_from, sizeof(host_from));
    ResolveName(to, host_to, sizeof(host_to));
    // rename() swaps the directory entry in one step: `to` is never missing.
    if (rename(host_from, host_to) != 0) Fail("replace", to);
}

void DeleteFile(const char *name) {
    char host_name[256];
    ResolveName(name, host_name, sizeof(host_name));
    struct stat st;
    if (lstat(host_name, &st) != 0) return;
    if (S_ISDIR(st.st_mode) || unlink(host_name) != 0) Fail("delete", name);
}

bool FileFailed() { return Pc.file_failed; }
