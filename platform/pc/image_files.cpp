#include "platform/pc/image_files.h"

#include <zlib.h>
#include <stdio.h>
#include <string.h>

uint64_t WavSampleLimit = kWavMaxSamples;

// ---- PNG -------------------------------------------------------------------------
//
// Written by hand: signature, IHDR, PLTE, one IDAT, IEND. The pixel data is
// the rows, each after a filter byte 0 (none), deflated at level 1: frames
// are many, and indexes of flat-coloured pictures gain nothing from row
// filters that would pay for them. Most frames of a run differ from the
// last only in the palette (fades, the glow), so the deflated pixels are
// kept and reused while the screen memory is unchanged.

namespace {

void PutBe(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

void WriteChunk(OutputFile &f, const char type[4], const uint8_t *data, size_t length) {
    uint8_t head[8], tail[4];
    PutBe(head, static_cast<uint32_t>(length));
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (length > 0) crc = crc32_z(crc, data, length);
    PutBe(tail, static_cast<uint32_t>(crc));
    WriteOutput(f, head, sizeof(head));
    if (length > 0) WriteOutput(f, data, length);
    WriteOutput(f, tail, sizeof(tail));
}

bool DeflatePixels(const uint8_t *pixels, int width, int height, std::vector<uint8_t> &out) {
    std::vector<uint8_t> raw(static_cast<size_t>(width + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw[static_cast<size_t>(y) * (width + 1)] = 0;  // filter: none
        memcpy(&raw[static_cast<size_t>(y) * (width + 1) + 1], pixels + static_cast<size_t>(y) * width,
               width);
    }
    uLongf length = compressBound(raw.size());
    out.resize(length);
    if (compress2(out.data(), &length, raw.data(), raw.size(), 1) != Z_OK) return false;
    out.resize(length);
    return true;
}

}  // namespace

bool WriteIndexedPng(OutputFile &f, const uint8_t *pixels, const uint8_t *palette_rgb8, int width, int height,
                     PngPixelCache *cache) {
    std::vector<uint8_t> own;
    std::vector<uint8_t> *idat = &own;
    bool deflated = true;
    if (cache != nullptr) {
        idat = &cache->idat;
        if (!cache->valid || cache->generation != cache->wanted_generation) {
            deflated = DeflatePixels(pixels, width, height, cache->idat);
            cache->valid = deflated;
            cache->generation = cache->wanted_generation;
        }
    } else {
        deflated = DeflatePixels(pixels, width, height, own);
    }
    if (!deflated) {
        LoseOutput(f, "the PNG encoder failed");
        FinishOutput(f);
        return false;
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    WriteOutput(f, kSignature, sizeof(kSignature));
    uint8_t header[13];
    PutBe(header, static_cast<uint32_t>(width));
    PutBe(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits a pixel
    header[9] = 3;   // indexed colour
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, here always "none"
    header[12] = 0;  // not interlaced
    WriteChunk(f, "IHDR", header, sizeof(header));
    WriteChunk(f, "PLTE", palette_rgb8, 768);
    WriteChunk(f, "IDAT", idat->data(), idat->size());
    WriteChunk(f, "IEND", nullptr, 0);
    return FinishOutput(f);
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
    PutLe(header + 16, 16, 4);  // fmt chunk size
    PutLe(header + 20, 1, 2);   // PCM
    PutLe(header + 22, 1, 2);   // mono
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
        count = WavSampleLimit - w.samples;
        w.full = true;
    }
    static uint8_t block[4096];  // off the stack, which a limit may keep small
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
