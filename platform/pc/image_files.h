// The files a hosted PC writes for people and tools: PNG pictures of the
// screen and WAV recordings of the speaker.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Writes a width x height RGB picture (3 bytes a pixel) as a PNG; false on
// any failure.
bool WritePng(const char *path, const uint8_t *rgb, int width, int height);
// The same into a file open for writing, which it closes (also on failure).
bool WritePngTo(FILE *file, const uint8_t *rgb, int width, int height);

// Writes 16-bit mono samples as a WAV file; false on any failure.
bool WriteWav(const char *path, const int16_t *samples, size_t count, uint32_t sample_rate);
