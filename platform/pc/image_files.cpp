#include "platform/pc/image_files.h"

#include <png.h>
#include <stdio.h>

bool WritePng(const char *path, const uint8_t *rgb, int width, int height) {
    FILE *file = fopen(path, "wb");
    return file != nullptr && WritePngTo(file, rgb, width, height);
}

bool WritePngTo(FILE *file, const uint8_t *rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 1);  // frames are many; speed over size
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 && ok;
}

namespace {
void PutLe(FILE *f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}
}  // namespace

bool WriteWav(const char *path, const int16_t *samples, size_t count, uint32_t sample_rate) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return false;
    const uint32_t data_bytes = static_cast<uint32_t>(count * 2);
    fwrite("RIFF", 1, 4, f);
    PutLe(f, 36 + data_bytes, 4);
    fwrite("WAVEfmt ", 1, 8, f);
    PutLe(f, 16, 4);               // fmt chunk size
    PutLe(f, 1, 2);                // PCM
    PutLe(f, 1, 2);                // mono
    PutLe(f, sample_rate, 4);
    PutLe(f, sample_rate * 2, 4);  // bytes a second
    PutLe(f, 2, 2);                // bytes a frame
    PutLe(f, 16, 2);               // bits a sample
    fwrite("data", 1, 4, f);
    PutLe(f, data_bytes, 4);
    for (size_t i = 0; i < count; ++i) PutLe(f, static_cast<uint16_t>(samples[i]), 2);
    return fclose(f) == 0;
}
