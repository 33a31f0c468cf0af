// UTF-8, the programs' own text, and UTF-16, Windows's names
// (host_text_windows.cpp).
#pragma once

#include <string>

// False, and nothing made, when the text is not UTF-8.
bool Utf16(const char *utf8, std::wstring &wide);
// An unpaired surrogate, which no file system should hold, becomes U+FFFD.
std::string Utf8(const std::wstring &wide);
