#include "platform/pc/image_files.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

uint64_t WavSampleLimit = kWavMaxSamples;

// ---- PNG -------------------------------------------------------------------------

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    OutputFile *f = static_cast<OutputFile *>(png_get_io_ptr(png));
    WriteOutput(*f, data, length);
}

void PngFlush(png_structp) {}

}  // namespace

bool WriteIndexedPng(OutputFile &f, const uint8_t *pixels, const uint8_t *palette_rgb8, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool encoded = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &f, PngWrite, PngFlush);
        // Frames are many: speed over size. Indexes of flat-coloured
        // pictures gain nothing from row filters that would pay for them.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        for (int c = 0; c < 256; ++c) {
            palette[c].red = palette_rgb8[3 * c];
            palette[c].green = palette_rgb8[3 * c + 1];
            palette[c].blue = palette_rgb8[3 * c + 2];
        }
        png_set_PLTE(png, info, palette, 256);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width));
        }
        png_write_end(png, nullptr);
        encoded = true;
    }
    png_destroy_write_struct(&png, &info);
    if (!encoded) LoseOutput(f, "the PNG encoder failed");
    return FinishOutput(f) && encoded;
}

// ---- WAV -------------------------------------------------------------------------

namespace {

void PutLe(uint8_t *at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t header[44], uint32_t sample_rate, uint32_t data_bytes) {
    memcpy(header, "RIFF", 4);
    PutLe(header + 4, 36 + data_bytes, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);               // fmt chunk size
    PutLe(header + 20, 1, 2);                // PCM
    PutLe(header + 22, 1, 2);                // mono
    PutLe(header + 24, sample_rate, 4);
    PutLe(header + 28, sample_rate * 2, 4);  // bytes a second
    PutLe(header + 32, 2, 2);                // bytes a frame
    PutLe(header + 34, 16, 2);               // bits a sample
    memcpy(header + 36, "data", 4);
    PutLe(header + 40, data_bytes, 4);
}

}  // namespace

bool OpenWav(WavFile &w, const std::string &path, uint32_t sample_rate) {
    w.sample_rate = sample_rate;
    w.samples = 0;
    w.full = false;
    if (!OpenOutput(w.out, path)) return false;
    uint8_t header[44];
    WavHeader(header, sample_rate, 0);
    return WriteOutput(w.out, header, sizeof(header));
}

bool AppendWav(WavFile &w, const int16_t *samples, size_t count) {
    if (w.full) return false;
    if (w.samples + count > WavSampleLimit) {
        count = static_cast<size_t>(WavSampleLimit - w.samples);
        w.full = true;
    }
    uint8_t block[4096];
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < sizeof(block) / 2 ? count - done : sizeof(block) / 2;
        for (size_t i = 0; i < n; ++i) PutLe(block + 2 * i, static_cast<uint16_t>(samples[done + i]), 2);
        if (!WriteOutput(w.out, block, 2 * n)) return false;
        done += n;
    }
    w.samples += count;
    if (w.full) {
        char why[160];
        snprintf(why, sizeof(why), "the WAV format's 4 GiB limit: the recording ends after %.1f hours",
                 static_cast<double>(w.samples) / w.sample_rate / 3600.0);
        LoseOutput(w.out, why);
        return false;
    }
    return true;
}

bool FinishWav(WavFile &w) {
    if (!OutputIsOpen(w.out)) return FinishOutput(w.out);
    // Completing the header: the recording of a cut-off run keeps its sizes.
    uint8_t header[44];
    WavHeader(header, w.sample_rate, static_cast<uint32_t>(w.samples * 2));
    const std::string failure = w.out.failure;
    if (w.full) w.out.failure.clear();
    RewriteOutputAt(w.out, 0, header, sizeof(header));
    const bool ok = FinishOutput(w.out);
    if (w.full && w.out.failure.empty()) w.out.failure = failure;
    return ok && !w.full;
}
