// Text between the hosted programs and Windows (host_text.h).
//
// Windows keeps names in UTF-16; the C library's narrow argv, open() and
// mkdir() take the ANSI code page (1252 on a western system), where "für"
// fits and a Greek or Cyrillic name does not. So the programs take their
// words from GetCommandLineW and open files by their UTF-16 names, and
// keep UTF-8 between the two, as on the other systems.
//
// Messages: a console shows UTF-16 whatever its code page, so a stream
// that is a console gets WriteConsoleW. Bytes written to a file or a pipe
// are read by whatever reads them there: by the console the program runs
// in (`gkmenu-sim --help | more`, a batch file's `> file` and `type`), so
// they are in its output code page; and where the program has no console
// (started from a service, say, with its output redirected), in the ANSI
// code page, as the system's own programs write text for a file. A
// character that the code page lacks becomes "?", never a look-alike.
#include "platform/pc/host_text.h"
#include "platform/pc/utf16_windows.h"

#include <errno.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include <windows.h>  // first: shellapi.h builds on its types

#include <direct.h>
#include <io.h>
#include <shellapi.h>

namespace {

std::string InCodePage(const std::wstring &wide, UINT code_page) {
    if (wide.empty()) return "";
    // UTF-8 takes no replacement character and no best-fit flag.
    const bool utf8 = code_page == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *replacement = utf8 ? nullptr : "?";
    const int length = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(code_page, flags, wide.data(), length, nullptr, 0, replacement, nullptr);
    if (n <= 0) return "";
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), length, &bytes[0], n, replacement, nullptr);
    return bytes;
}

// Writes the text to a console, every line ending in CR LF.
void WriteToConsole(HANDLE console, const std::wstring &text) {
    std::wstring lines;
    for (const wchar_t c : text) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    const wchar_t *at = lines.data();
    DWORD left = static_cast<DWORD>(lines.size());
    while (left > 0) {
        DWORD wrote = 0;
        if (!WriteConsoleW(console, at, left, &wrote, nullptr) || wrote == 0) return;
        at += wrote;
        left -= wrote;
    }
}

}  // namespace

bool Utf16(const char *utf8, std::wstring &wide) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return true;
}

std::string Utf8(const std::wstring &wide) { return InCodePage(wide, CP_UTF8); }

void TakeHostArguments(int &argc, char **&argv) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    // Kept to the process's end, as the C library keeps its argv.
    static std::vector<std::string> words;
    static std::vector<char *> pointers;
    words.clear();
    for (int i = 0; i < count; ++i) words.push_back(Utf8(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string &word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

int MakeHostFolder(const char *path) {
    std::wstring wide;
    if (!Utf16(path, wide)) {
        errno = EINVAL;
        return -1;
    }
    return _wmkdir(wide.c_str());
}

void Say(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);

    std::wstring wide;
    if (!Utf16(text.c_str(), wide)) {
        fputs(text.c_str(), stream);  // not UTF-8: the bytes as they are
        return;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        fflush(stream);  // what stdio holds goes first
        WriteToConsole(handle, wide);
        return;
    }
    const UINT console_code_page = GetConsoleOutputCP();  // 0 without a console
    fputs(InCodePage(wide, console_code_page != 0 ? console_code_page : GetACP()).c_str(), stream);
}
