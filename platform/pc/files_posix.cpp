// DOS files over the host's files in the current directory.
//
// DOS facts kept: names match without regard to letter case (as DOS, and a
// DOS emulator over a host folder, match them), so "config.dta" finds
// CONFIG.DTA and a new gkfile02.bat replaces GKFILE02.BAT rather than
// standing beside it. Errors never prompt the user; they set the file error
// state. Picture files are opened for reading only, so pictures installed
// read-only still load.
//
// The folder is shared with other programs, other runs of this one and
// perhaps someone hostile, who may plant a link, a hard link or a folder at
// any name the program is known to use. So a text file is never written
// under its DOS name: CreateText makes a private file beside it,
// "NAME.XXXXXX" with six random letters, created exclusively and without
// following links (O_CREAT | O_EXCL | O_NOFOLLOW, as mkstemp does, but with
// the mode any new file gets under the umask); a name already taken is just
// another draw. ReplaceFile from the DOS name renames that private file into
// place; DeleteFile of the DOS name removes the private file only. Whatever
// lies at the DOS name itself is never opened, written or removed.
//
// Runs at once in one folder: from CreateText to its end, a run holds an
// advisory lock on the folder itself (flock on the folder's descriptor, so
// there is no lock file to plant). Their step scripts are therefore written
// one after another and the last rename wins. A run whose script cannot be
// written removes the script that stood in place when it began to write --
// the one its own would have replaced, so that stale choice never runs --
// and never one that a run after it put there. Where the lock cannot be had
// (a file system without flock, or a process that keeps it for
// kFolderLockWaitMs), the run goes on without it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/pc/outputs.h"
#include "platform/pc/pc.h"

namespace {

char OpenFileName[256];
bool OpenFileBlocks;  // a read of the open file waited kReadWaitMs for nothing

void Fail(const char *operation, const char *name) {
    Pc.file_failed = true;
    Trace("file-error %s %s", operation, name);
}

// The host name for a DOS name: the name itself when it exists, else the
// entry of the current directory that equals it but for letter case (the
// first in byte order, should there be several), else the name as given
// (for a file yet to be created).
void ResolveName(const char *name, char *host_name, size_t size) {
    snprintf(host_name, size, "%s", name);
    struct stat st;
    if (lstat(name, &st) == 0 || strchr(name, '/') != nullptr) return;
    DIR *dir = opendir(".");
    if (dir == nullptr) return;
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) == 0 && (!found || strcmp(entry->d_name, host_name) < 0)) {
            snprintf(host_name, size, "%s", entry->d_name);
            found = true;
        }
    }
    closedir(dir);
}

// Where names match without regard to case, the other spellings of a name
// are the same file to a DOS program (and to a DOS emulator over the
// folder, which may pick any of them). Removes every entry that equals
// `name` but for letter case, other than `keep`; folders are left alone.
void RemoveOtherSpellings(const char *name, const char *keep) {
    if (strchr(name, '/') != nullptr) return;
    const int kMostSpellings = 16;
    char others[kMostSpellings][256];
    int count = 0;
    if (DIR *dir = opendir(".")) {
        while (const dirent *entry = readdir(dir)) {
            if (count < kMostSpellings && strcasecmp(entry->d_name, name) == 0 &&
                strcmp(entry->d_name, keep) != 0) {
                snprintf(others[count++], sizeof(others[0]), "%s", entry->d_name);
            }
        }
        closedir(dir);
    }
    for (int i = 0; i < count; ++i) {
        struct stat st;
        if (lstat(others[i], &st) == 0 && !S_ISDIR(st.st_mode)) unlink(others[i]);
    }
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
// device of that name cannot hang the program; -1 otherwise. The file stays
// non-blocking: some files that call themselves regular deliver data only
// when something happens (the kernel's trace_pipe, /proc/kmsg), and a read
// of one must end (ReadBlock).
int OpenRegularFile(const char *host_name, int flags) {
    const int fd = open(host_name, flags | O_NONBLOCK, 0666);
    struct stat st;
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A read that has delivered nothing for this long is a file that blocks: it
// fails, and the picture is as good as missing. A disk answers within
// milliseconds; a busy network file system within a second or two.
const int kReadWaitMs = 5000;

// A taken private name is drawn again; 62^6 names make a hundred draws
// in a row that all find a file a sign of something else wrong.
const int kPrivateLetters = 6;
const int kPrivateNameDraws = 100;

// Another run holds the folder for the few milliseconds its write, flush
// and rename take; a holder this slow is stuck or hostile.
const int kFolderLockWaitMs = 5000;

// Letters for a private name, from the kernel's random source; should it
// fail, from the clock, the process and a count, which still differ
// between runs at once.
void DrawLetters(char *letters) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t draws;
    uint8_t bytes[kPrivateLetters];
    // /dev/urandom rather than getrandom(): the web page's C library has the
    // device (the browser's crypto source) but not the call.
    const int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const ssize_t got = source >= 0 ? read(source, bytes, sizeof(bytes)) : -1;
    if (source >= 0) close(source);
    if (got != static_cast<ssize_t>(sizeof(bytes))) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                     (static_cast<uint64_t>(getpid()) << 40) ^ ++draws * 0x9E3779B97F4A7C15ull;
        for (uint8_t &b : bytes) {
            x ^= x >> 31;
            x *= 0xBF58476D1CE4E5B9ull;
            b = static_cast<uint8_t>(x >> 56);
        }
    }
    for (int i = 0; i < kPrivateLetters; ++i) letters[i] = kLetters[bytes[i] % (sizeof(kLetters) - 1)];
    letters[kPrivateLetters] = 0;
}

bool IsTextFileName(const char *name) {
    return Pc.text_file_name[0] != 0 && strcasecmp(name, Pc.text_file_name) == 0;
}

// Closes the text file and removes its private file when it was never
// moved into place.
void DropTextFile() {
    if (Pc.text_file >= 0) close(Pc.text_file);
    Pc.text_file = -1;
    if (Pc.text_file_host[0] != 0) unlink(Pc.text_file_host);
    Pc.text_file_host[0] = 0;
}

// Takes the lock on the folder that holds `name`, waiting for another run
// to give it up; once taken it is kept until CloseProgramFiles.
void LockFolderOf(const char *name) {
    if (Pc.folder_lock >= 0) return;
    char folder[256] = ".";
    const char *slash = strrchr(name, '/');
    if (slash != nullptr) {
        snprintf(folder, sizeof(folder), "%.*s", slash == name ? 1 : static_cast<int>(slash - name), name);
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (int waited_ms = 0; waited_ms < kFolderLockWaitMs; ++waited_ms) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            Pc.folder_lock = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        usleep(1000);
    }
    close(fd);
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
    OpenFileBlocks = false;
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
        // Nothing there yet: waited for in real time, a bounded while, since
        // virtual time stands still meanwhile and --max-ms would not end it.
        // A file that kept the program waiting once fails every later read.
        if (n < 0 && errno == EAGAIN && !OpenFileBlocks) {
            pollfd ready = {Pc.open_file, POLLIN, 0};
            if (poll(&ready, 1, kReadWaitMs) > 0) continue;
            OpenFileBlocks = true;
        }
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
    DropTextFile();
    snprintf(Pc.text_file_name, sizeof(Pc.text_file_name), "%s", name);
    LockFolderOf(name);
    char host_name[sizeof(Pc.text_file_host)];
    for (int draw = 0; draw < kPrivateNameDraws; ++draw) {
        char letters[kPrivateLetters + 1];
        DrawLetters(letters);
        if (snprintf(host_name, sizeof(host_name), "%s.%s", name, letters) >=
            static_cast<int>(sizeof(host_name))) {
            break;
        }
        const int fd = open(host_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Pc.text_file = fd;
            snprintf(Pc.text_file_host, sizeof(Pc.text_file_host), "%s", host_name);
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail("create", name);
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
    // A full disk can surface only now, when the data is flushed; and the
    // data must be on the disk before the rename can put it in place.
    const bool ok = fsync(Pc.text_file) == 0 || errno == EINVAL || errno == EROFS;
    if (close(Pc.text_file) != 0 || !ok) Fail("close", Pc.text_file_name);
    Pc.text_file = -1;
}

void ReplaceFile(const char *from, const char *to) {
    Pc.file_failed = false;
    char host_from[sizeof(Pc.text_file_host)], host_to[256];
    const bool from_text_file = IsTextFileName(from);
    if (from_text_file) {
        snprintf(host_from, sizeof(host_from), "%s", Pc.text_file_host);
    } else {
        ResolveName(from, host_from, sizeof(host_from));
    }
    ResolveName(to, host_to, sizeof(host_to));
    // rename() swaps the directory entry in one step: `to` is never missing,
    // and a link standing at `to` is replaced, not followed.
    if (host_from[0] == 0 || rename(host_from, host_to) != 0) {
        Fail("replace", to);
        return;
    }
    if (from_text_file) Pc.text_file_host[0] = 0;
    RemoveOtherSpellings(to, host_to);
    // The new entry itself on the disk too; a folder that cannot be synced
    // (some file systems refuse) has no more to give.
    if (Pc.folder_lock >= 0) fsync(Pc.folder_lock);
}

void DeleteFile(const char *name) {
    if (IsTextFileName(name)) {
        DropTextFile();
        return;
    }
    char host_name[256];
    ResolveName(name, host_name, sizeof(host_name));
    RemoveOtherSpellings(name, host_name);
    struct stat st;
    if (lstat(host_name, &st) != 0) return;
    if (S_ISDIR(st.st_mode) || unlink(host_name) != 0) Fail("delete", name);
}

void CloseProgramFiles() {
    if (Pc.open_file >= 0) close(Pc.open_file);
    Pc.open_file = -1;
    DropTextFile();
    Pc.text_file_name[0] = 0;
    if (Pc.folder_lock >= 0) close(Pc.folder_lock);  // gives up the lock
    Pc.folder_lock = -1;
}

bool FileFailed() { return Pc.file_failed; }

void MakeStandardDescriptorsValid() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);  // taken meanwhile: nothing better to do
    }
}
