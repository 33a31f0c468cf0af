// The files a hosted PC writes for people and tools: PNG pictures of the
// screen and WAV recordings of the speaker, onto checked outputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/pc/outputs.h"

// The deflated pixels of the last picture, for a series of pictures that
// often differ only in their palette: the caller sets wanted_generation to
// a number that changes whenever the pixels do.
struct PngPixelCache {
    uint64_t wanted_generation = 0;
    uint64_t generation = 0;
    bool valid = false;
    std::vector<uint8_t> idat;
};

// Writes a width x height picture of palette indexes as an 8-bit indexed
// PNG with its 256-colour palette (rgb8, 3 bytes a colour) and closes the
// output; false when any of it was lost. A mode 13h frame has at most 256
// colours by construction, so the file holds exactly the picture the
// monitor shows, in a third of the bytes of RGB.
bool WriteIndexedPng(OutputFile &f, const uint8_t *pixels, const uint8_t *palette_rgb8, int width, int height,
                     PngPixelCache *cache = nullptr);

// A 16-bit mono WAV streamed to its output: the header is written first
// with the sizes unknown and completed when the recording ends.
struct WavFile {
    OutputFile out;
    uint32_t sample_rate = 0;
    uint64_t samples = 0;
    bool full = false;  // the format's limit was reached; later samples are dropped
};

// The format counts the bytes in 32 bits: at most this many 16-bit samples
// after the 44-byte header (4 GiB; 12.4 hours at 48 kHz). Tests lower it.
extern uint64_t WavSampleLimit;
static const uint64_t kWavMaxSamples = (0xFFFFFFFFull - 36) / 2;

bool OpenWav(WavFile &w, const std::string &path, uint32_t sample_rate);
// Appends samples. Reaching the limit ends the recording there, says so
// and counts the output as lost; the file stays a valid WAV of what came
// before.
bool AppendWav(WavFile &w, const int16_t *samples, size_t count);
// Completes the header and closes the file; false when any of it was lost.
bool FinishWav(WavFile &w);
