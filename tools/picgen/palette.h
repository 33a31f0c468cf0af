// The palette layout shared by both pictures, and the reduction of a
// full-colour canvas to palette indices.
//
// Colours are 6-bit DAC levels. Index 0 is black. Indices 1-9 are kept
// off the pictures' pixels except for the menu's item colours (2, 4, 6, 7:
// see menu.cpp). Everything else is drawn from ramps: contiguous ranges
// that run smoothly from dark to bright, so that the program's fades (all
// colours scaled together) and the menu's glow look smooth.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster.h"

namespace picgen {

struct Ramp {
    const char *name;
    int first;
    int count;
    std::vector<GradientKey> keys;  // dark (0) to bright (1)
};

// The ramps, in index order.
const std::vector<Ramp> &Ramps();

// Ramp positions: first index of each.
enum RampFirst : int {
    kSpaceRamp = 16,         // 32: black-blue to violet: sky, nebula haze
    kNebulaRamp = 48,        // 16: dark magenta to pink: nebula clouds
    kGreyRamp = 64,          // 32: near black to white: stars, small print, steel
    kPlanetRamp = 96,        // 32: gas giant, night side to sunlit cream
    kRingRamp = 128,         // 16: ring dust, dark to pale tan
    kChromeSkyRamp = 144,    // 32: the logo's upper half, navy to white
    kChromeEarthRamp = 176,  // 32: the logo's lower half, dark brown to pale yellow
    kAtmosphereRamp = 208,   // 16: the planet's blue haze
    kSteelRamp = 224,        // 16: blue steel of the menu frame
    kSpecialFirst = 240,     // 240-255: single colours a picture sets itself
};

struct PaletteLevels {
    std::array<std::array<uint8_t, 3>, 256> level{};  // 6-bit levels
    std::array<bool, 256> usable{};                   // may the reduction pick it
};

// Black everywhere, the ramps filled in and made usable.
PaletteLevels BasePalette();

// Palette indices for the canvas: fixed indices where the canvas has them,
// elsewhere the nearest usable colour after ordered dithering.
std::vector<uint8_t> Reduce(const Canvas &canvas, const PaletteLevels &palette);

// Nearest usable colour.
int Nearest(const PaletteLevels &palette, Color c);

}  // namespace picgen
