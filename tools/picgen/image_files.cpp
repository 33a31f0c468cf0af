/*
 * Turns a finished picture of palette indices into files. EncodePcx builds a whole run-length
 * coded PCX in memory, and WriteFile then puts those bytes on disk. WritePng and WriteIconPng both
 * stream an indexed PNG through libpng, the icon after sampling a square of the picture. The
 * pictures are kWidth x kHeight indices, row after row, and every palette entry goes out through
 * EightBit.
 */
#include "image_files.h"

#include <png.h>

#include <cstdio>

namespace picgen {

namespace {

// Stores a 16-bit value low byte first, as the PCX header keeps its words; `out` must already hold
// at + 2 bytes.
void Put16(std::vector<uint8_t> &out, size_t at, unsigned v) {
    out[at] = uint8_t(v & 0xFF);
    out[at + 1] = uint8_t(v >> 8);
}

}  // namespace

std::vector<uint8_t> EncodePcx(const std::vector<uint8_t> &pixels, const PaletteLevels &palette) {
    // The header starts as 128 zero bytes and is filled in place, so every field not set below
    // stays zero.
    std::vector<uint8_t> out(128, 0);
    out[0] = 0x0A;     // ZSoft
    out[1] = 5;        // version 3.0 and later: 256-colour palette at the end
    out[2] = 1;        // run-length encoding
    out[3] = 8;        // bits per pixel per plane
    Put16(out, 4, 0);  // window: xmin, ymin, xmax, ymax
    Put16(out, 6, 0);
    Put16(out, 8, kWidth - 1);
    Put16(out, 10, kHeight - 1);
    Put16(out, 12, kWidth);  // horizontal and vertical resolution
    Put16(out, 14, kHeight);
    // 16..63: the 16-colour palette, unused at 8 bits per pixel: zero.
    out[64] = 0;             // reserved
    out[65] = 1;             // colour planes
    Put16(out, 66, kWidth);  // bytes per line (even)
    Put16(out, 68, 1);       // palette info: colour
    // 70..73: screen size (left zero), 74..127: filler.

    for (int y = 0; y < kHeight; ++y) {
        // pixels must hold at least kWidth * kHeight indices.
        const uint8_t *row = &pixels[size_t(y) * kWidth];
        int x = 0;
        while (x < kWidth) {
            const uint8_t v = row[x];
            int run = 1;
            while (x + run < kWidth && run < 63 && row[x + run] == v) ++run;  // runs stay in their row
            // A lone byte of 0xC0 or more would be read as a count, so it goes out as a run of
            // one: pixel 0xC5 becomes C1 C5.
            if (run > 1 || v >= 0xC0) {
                out.push_back(uint8_t(0xC0 | run));
                out.push_back(v);
            } else {
                out.push_back(v);
            }
            x += run;
        }
    }
    // Marks the 768 palette bytes that follow the image data.
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) out.push_back(EightBit(palette.level[i][k]));
    return out;
}

namespace {

// An indexed PNG of `width` x `height` pixels, row after row.
bool WriteIndexedPng(const std::string &path, const std::vector<uint8_t> &pixels, int width, int height,
                     const PaletteLevels &palette) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Any libpng error after this point jumps back here, and the structs and the file are
    // released.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colors[256];
    for (int i = 0; i < 256; ++i) {
        colors[i].red = EightBit(palette.level[i][0]);
        colors[i].green = EightBit(palette.level[i][1]);
        colors[i].blue = EightBit(palette.level[i][2]);
    }
    png_set_PLTE(png, info, colors, 256);
    png_write_info(png, info);
    // Each row is `width` bytes long.
    for (int y = 0; y < height; ++y) png_write_row(png, &pixels[size_t(y) * width]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data can still fail to reach the disk at close, so fclose's result decides success.
    return std::fclose(f) == 0;
}

}  // namespace

bool WritePng(const std::string &path, const std::vector<uint8_t> &pixels, const PaletteLevels &palette) {
    return WriteIndexedPng(path, pixels, kWidth, kHeight, palette);
}

bool WriteIconPng(const std::string &path, const std::vector<uint8_t> &pixels, const PaletteLevels &palette,
                  int x, int y, int side, int size) {
    std::vector<uint8_t> icon(size_t(size) * size);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
            icon[size_t(j) * size + i] = pixels[size_t(y + j * side / size) * kWidth + x + i * side / size];
    return WriteIndexedPng(path, icon, size, size, palette);
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // ok is taken before closing, so the file is closed even when the write fell short.
    return std::fclose(f) == 0 && ok;
}

}  // namespace picgen
