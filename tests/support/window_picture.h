// Test support: what a window of the desktop program shows, read from the X
// server with xwd, and the pictures it is compared with, decoded by the
// simulated PC as the program decodes them. Shared by the desktop tests and
// the desktop rows of the fault table.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// An X window dump (xwd) of a TrueColor window. False when it is not one.
bool ParseXwd(const std::string &dump, Image &image);

// A picture as the program decodes it: pixels as palette indices, and the
// palette in 6-bit DAC levels.
struct Picture {
    std::vector<uint8_t> index;
    std::vector<uint8_t> rgb6;
    void Rgb8(int i, uint8_t out[3]) const;
};

// The picture file `name` in the current folder, decoded.
Picture Decoded(const char *name);

// How many of the picture's pixels, looked at in the middle of where each
// one lands in `place` (x, y, width, height) of the window, show another
// colour; pixels of the colours in `skip` are not looked at.
int PixelsAmiss(const Image &window, const Picture &picture, const int place[4],
                const std::vector<uint8_t> &skip = {});
