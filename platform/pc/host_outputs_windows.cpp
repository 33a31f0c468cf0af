// Outputs opened on Windows (host_outputs.h).
//
// The C library's _wopen follows a symbolic link or a junction at the
// name, and has no O_NOFOLLOW. So every output is opened with CreateFileW
// and FILE_FLAG_OPEN_REPARSE_POINT, which opens a reparse point (a link,
// a junction, any other) itself, never what it leads to; the handle then
// says what was opened (GetFileInformationByHandle) before anything is
// written or truncated:
// - a reparse point is refused, in the words POSIX uses for a link (a
//   non-link reparse point, such as a cloud or deduplicated file, is
//   refused too: what writing it does is not the program's to know);
// - a file with more than one name (nNumberOfLinks, the st_nlink of NTFS)
//   is refused;
// - a plain file of its own is truncated, and a device or a pipe ("NUL",
//   "\\.\pipe\...") is written as it is.
// A file meant to be new is made with CREATE_NEW, which fails on anything
// at the name, a link to nothing included. The handle becomes a descriptor
// of the C library (_open_osfhandle), so outputs.cpp writes it as on POSIX.
#include "platform/pc/host_outputs.h"
#include "platform/pc/utf16_windows.h"

#include <errno.h>
#include <string.h>

#include <windows.h>  // first: io.h's users build on its types

#include <fcntl.h>
#include <io.h>

namespace {

// The errno the C library gives for a Windows error, for the few a
// CreateFileW of a name can end with (its _wopen maps them alike).
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EINVAL;
    }
}

const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;  // as _wopen shares
const DWORD kNoFollow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// A descriptor for the handle; -1, the handle closed and errno set, when
// the C library has none to give.
int Descriptor(HANDLE file) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return fd;
}

// Why the reparse point opened as `file` is not written.
const char *ReparsePointReason(HANDLE file, const std::wstring &wide) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)) &&
        !IsReparseTagNameSurrogate(tag.ReparseTag)) {
        return "a reparse point that is no link, not written through";
    }
    // The name followed, only to say where the link leads.
    return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES ? kLinkToNothingReason
                                                                       : kLinkToFileReason;
}

}  // namespace

int OpenNamedOutputFile(const char *path, std::string &why) {
    std::wstring wide;
    if (!Utf16(path, wide)) {
        why = strerror(EINVAL);
        return -1;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS, kNoFollow, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = strerror(ErrnoOf(GetLastError()));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        // A device or a pipe, named by the user: written as it is.
    } else if (!GetFileInformationByHandle(file, &info)) {
        why = strerror(ErrnoOf(GetLastError()));
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = ReparsePointReason(file, wide);
    } else if (info.nNumberOfLinks > 1) {
        why = kHardLinkReason;
    } else if (!SetEndOfFile(file)) {  // at offset 0, just opened: truncates
        why = strerror(ErrnoOf(GetLastError()));
    }
    if (!why.empty()) {
        CloseHandle(file);
        return -1;
    }
    const int fd = Descriptor(file);
    if (fd < 0) why = strerror(errno);
    return fd;
}

int CreateNewOutputFile(const char *path) {
    std::wstring wide;
    if (!Utf16(path, wide)) {
        errno = EINVAL;
        return -1;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_NEW, kNoFollow, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    return Descriptor(file);
}
