// The output path check of the command line (own_files.h), on Windows.
//
// A file is known by its volume's serial number and its file index
// (GetFileInformationByHandle), as a POSIX file by its device and inode:
// the same file reached through another path, a hard link, a symbolic
// link or a junction is the same pair. Names match without regard to
// letter case, as Windows's file systems match them.
#include <string>

#include "platform/pc/own_files.h"
#include "platform/pc/utf16_windows.h"

#include <windows.h>

namespace {

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
};

// The identity of what the path leads to, links followed (as stat does);
// false when nothing is there.
bool IdOf(const std::wstring &path, FileId &id) {
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.high = info.nFileIndexHigh;
    id.low = info.nFileIndexLow;
    return true;
}

bool Same(const FileId &a, const FileId &b) {
    return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

}  // namespace

bool NamesProgramFile(const std::string &path) {
    std::wstring wide;
    if (!Utf16(path.c_str(), wide)) return false;
    while (wide.size() > 1 && (wide.back() == L'/' || wide.back() == L'\\')) wide.pop_back();
    const size_t slash = wide.find_last_of(L"/\\:");
    const std::wstring folder = slash == std::wstring::npos
                                    ? L"."
                                    : wide.substr(0, slash + (slash == 0 || wide[slash] == L':' ? 1 : 0));
    const std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);

    FileId here, there;
    if (!IdOf(L".", here)) return false;
    if (IdOf(folder, there) && Same(here, there) && IsProgramFileName(Utf8(name).c_str())) return true;

    FileId target;
    if (!IdOf(wide, target)) return false;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(L"*", &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool same = false;
    do {
        FileId own;
        if (IsProgramFileName(Utf8(entry.cFileName).c_str()) && IdOf(entry.cFileName, own) &&
            Same(own, target)) {
            same = true;
        }
    } while (!same && FindNextFileW(find, &entry));
    FindClose(find);
    return same;
}

std::string OutputPlaceKey(const std::string &path) {
    std::wstring wide;
    if (!Utf16(path.c_str(), wide)) return "?" + path;
    FileId id;
    const auto key = [](const FileId &f) {
        return std::to_string(f.volume) + ":" + std::to_string(f.high) + ":" + std::to_string(f.low);
    };
    if (IdOf(wide, id)) return key(id);
    while (wide.size() > 1 && (wide.back() == L'/' || wide.back() == L'\\')) wide.pop_back();
    const size_t slash = wide.find_last_of(L"/\\:");
    const std::wstring folder = slash == std::wstring::npos
                                    ? L"."
                                    : wide.substr(0, slash + (slash == 0 || wide[slash] == L':' ? 1 : 0));
    std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    if (!IdOf(folder, id)) return "?" + path;
    // Names match without regard to letter case here.
    CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
    return key(id) + "/" + Utf8(name);
}
