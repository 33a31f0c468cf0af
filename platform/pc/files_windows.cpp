// DOS files over the host's files in the current directory, on Windows.
//
// The same promises as the POSIX files (files_posix.cpp), in Windows terms:
// - Names match without regard to letter case: Windows's own file systems
//   do that already, as DOS did.
// - Picture files are opened for reading only.
// - A text file is never written under its DOS name: CreateText makes a
//   private file beside it, "NAME.XXXXXX" with six random letters,
//   created with CREATE_NEW (it fails on anything at that name, a
//   reparse point -- link or junction -- included, and so follows none);
//   a name already taken is another draw. CloseText flushes it to the disk
//   (FlushFileBuffers), and ReplaceFile moves it over the DOS name with
//   MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which
//   replaces whatever entry stands there, a link included, without
//   following it. Runs at once in one folder each write their own private
//   file, and the last move wins: one whole script is left.
// - A read-only step script is replaced, as on the other machines: its
//   read-only attribute is cleared first (never through a reparse point).
//
// The descriptors in Pc are the C library's, made from the Windows handles
// (_open_osfhandle), so the machine's other code sees what it sees on POSIX.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/pc/outputs.h"
#include "platform/pc/pc.h"

// After the machine's own declarations: windows.h names DeleteFile and
// ReplaceFile as macros for its A and W functions.
#include <windows.h>  // first: the others build on its types

#include <bcrypt.h>
#include <io.h>
#undef DeleteFile
#undef ReplaceFile

namespace {

char OpenFileName[256];

void Fail(const char *operation, const char *name) {
    Pc.file_failed = true;
    Trace("file-error %s %s", operation, name);
}

// The UTF-16 name Windows takes, from the program's (ASCII) DOS names.
bool WideName(const char *name, wchar_t *wide, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, size) > 0;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor of the C library for the handle; -1 (and the handle closed)
// when there is none to be had.
int AdoptHandle(HANDLE handle, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

bool WriteAll(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        DWORD wrote = 0;
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        if (!WriteFile(HandleOf(fd), bytes, chunk, &wrote, nullptr) || wrote == 0) return false;
        bytes += wrote;
        count -= wrote;
    }
    return true;
}

const int kPrivateLetters = 6;
const int kPrivateNameDraws = 100;

// Letters for a private name, from the system's random source; should it
// fail, from the clock, the process and a count.
void DrawLetters(char *letters) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t draws;
    uint8_t bytes[kPrivateLetters];
    if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        uint64_t x = static_cast<uint64_t>(now.QuadPart) ^
                     (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ ++draws * 0x9E3779B97F4A7C15ull;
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
    return Pc.text_file_name[0] != 0 && _stricmp(name, Pc.text_file_name) == 0;
}

void DropTextFile() {
    if (Pc.text_file >= 0) _close(Pc.text_file);
    Pc.text_file = -1;
    wchar_t wide[MAX_PATH];
    if (Pc.text_file_host[0] != 0 && WideName(Pc.text_file_host, wide, MAX_PATH)) DeleteFileW(wide);
    Pc.text_file_host[0] = 0;
}

const DWORD kNoFile = INVALID_FILE_ATTRIBUTES;

// A plain file (no folder, no reparse point) whose read-only attribute
// keeps it from being replaced or removed loses that attribute.
void AllowReplacing(const wchar_t *wide) {
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == kNoFile || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    SetFileAttributesW(wide, attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

uint16_t FindEntry(const char *name, uint8_t attributes) {
    const uint16_t kNoMoreFiles = 18;
    wchar_t wide[MAX_PATH];
    if (!WideName(name, wide, MAX_PATH)) return kNoMoreFiles;
    const DWORD found = GetFileAttributesW(wide);
    if (found == kNoFile) return kNoMoreFiles;
    const uint8_t kDirectory = 0x10;
    if ((found & FILE_ATTRIBUTE_DIRECTORY) && (attributes & kDirectory) == 0) return kNoMoreFiles;
    return 0;
}

void OpenFile(const char *name) {
    Pc.file_failed = false;
    if (Pc.open_file >= 0) _close(Pc.open_file);
    Pc.open_file = -1;
    snprintf(OpenFileName, sizeof(OpenFileName), "%s", name);
    wchar_t wide[MAX_PATH];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (WideName(name, wide, MAX_PATH)) {
        file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // A disk file only: a device or a pipe of that name could hang the
    // program (CreateFileW opens no folder without backup semantics).
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    if (file != INVALID_HANDLE_VALUE) Pc.open_file = AdoptHandle(file, _O_RDONLY | _O_BINARY);
    if (Pc.open_file < 0) Fail("open", name);
}

uint32_t FileLength() {
    LARGE_INTEGER size;
    if (Pc.open_file < 0 || !GetFileSizeEx(HandleOf(Pc.open_file), &size)) {
        Fail("length", OpenFileName);
        return 0;
    }
    return size.QuadPart > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(size.QuadPart);
}

uint16_t ReadBlock(void *destination, uint16_t count) {
    if (Pc.open_file < 0) {
        Fail("read", OpenFileName);
        return 0;
    }
    if (count == 0) return 0;
    uint16_t got = 0;
    while (got < count) {
        DWORD n = 0;
        if (!ReadFile(HandleOf(Pc.open_file), static_cast<char *>(destination) + got, count - got, &n,
                      nullptr) ||
            n == 0) {
            break;
        }
        got = static_cast<uint16_t>(got + n);
    }
    if (got < count) Fail("read", OpenFileName);
    return got;
}

void SeekTo(uint32_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (Pc.open_file < 0 || !SetFilePointerEx(HandleOf(Pc.open_file), to, nullptr, FILE_BEGIN)) {
        Fail("seek", OpenFileName);
    }
}

void CloseFile() {
    if (Pc.open_file < 0) {
        Fail("close", OpenFileName);
        return;
    }
    _close(Pc.open_file);
    Pc.open_file = -1;
}

void CreateText(const char *name) {
    Pc.file_failed = false;
    DropTextFile();
    snprintf(Pc.text_file_name, sizeof(Pc.text_file_name), "%s", name);
    char host_name[sizeof(Pc.text_file_host)];
    for (int draw = 0; draw < kPrivateNameDraws; ++draw) {
        char letters[kPrivateLetters + 1];
        DrawLetters(letters);
        wchar_t wide[MAX_PATH];
        if (snprintf(host_name, sizeof(host_name), "%s.%s", name, letters) >=
                static_cast<int>(sizeof(host_name)) ||
            !WideName(host_name, wide, MAX_PATH)) {
            break;
        }
        const HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            Pc.text_file = AdoptHandle(file, _O_WRONLY | _O_BINARY);
            if (Pc.text_file < 0) {
                DeleteFileW(wide);
                break;
            }
            snprintf(Pc.text_file_host, sizeof(Pc.text_file_host), "%s", host_name);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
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
    // data must be on the disk before the move puts it in place.
    const bool flushed = FlushFileBuffers(HandleOf(Pc.text_file)) != 0;
    if (_close(Pc.text_file) != 0 || !flushed) Fail("close", Pc.text_file_name);
    Pc.text_file = -1;
}

void ReplaceFile(const char *from, const char *to) {
    Pc.file_failed = false;
    const bool from_text_file = IsTextFileName(from);
    const char *host_from = from_text_file ? Pc.text_file_host : from;
    wchar_t wide_from[MAX_PATH], wide_to[MAX_PATH];
    if (host_from[0] == 0 || !WideName(host_from, wide_from, MAX_PATH) || !WideName(to, wide_to, MAX_PATH)) {
        Fail("replace", to);
        return;
    }
    const DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    bool moved = MoveFileExW(wide_from, wide_to, kMove) != 0;
    if (!moved && GetLastError() == ERROR_ACCESS_DENIED) {
        AllowReplacing(wide_to);
        moved = MoveFileExW(wide_from, wide_to, kMove) != 0;
    }
    if (!moved) {
        Fail("replace", to);
        return;
    }
    if (from_text_file) Pc.text_file_host[0] = 0;
}

void DeleteFile(const char *name) {
    if (IsTextFileName(name)) {
        DropTextFile();
        return;
    }
    wchar_t wide[MAX_PATH];
    if (!WideName(name, wide, MAX_PATH)) return;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == kNoFile) return;
    // DeleteFileW removes a link itself, never what it leads to.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        Fail("delete", name);
        return;
    }
    AllowReplacing(wide);
    if (!DeleteFileW(wide)) Fail("delete", name);
}

void CloseProgramFiles() {
    if (Pc.open_file >= 0) _close(Pc.open_file);
    Pc.open_file = -1;
    DropTextFile();
    Pc.text_file_name[0] = 0;
    Pc.folder_lock = -1;
}

bool FileFailed() { return Pc.file_failed; }

void MakeStandardDescriptorsValid() {
    // A program started without a console or with a handle closed has C
    // descriptors 0-2 that lead nowhere; the next file opened would take
    // one of them. NUL fills each, as /dev/null does on POSIX.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}
