// Writing a finished picture: as PCX (what the program reads) and as PNG
// (for people).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palette.h"

namespace picgen {

// 8-bit palette component for a 6-bit level: its div 4 is the level again.
inline uint8_t EightBit(uint8_t level) { return uint8_t(level * 4 + level / 16); }

// The whole PCX file: 128-byte header, run-length coded rows, 0x0C and the
// 768-byte palette.
std::vector<uint8_t> EncodePcx(const std::vector<uint8_t> &pixels, const PaletteLevels &palette);

// An 8-bit indexed PNG through the same palette. Returns false on failure.
bool WritePng(const std::string &path, const std::vector<uint8_t> &pixels, const PaletteLevels &palette);

// A square `size` x `size` PNG of the part of the picture whose top left
// is (x, y) and whose side is `side` pixels, each pixel of the icon the
// nearest of the picture's: the web page's app icons.
bool WriteIconPng(const std::string &path, const std::vector<uint8_t> &pixels, const PaletteLevels &palette,
                  int x, int y, int side, int size);

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace picgen
