// The menu's glow: which palette colours each item is painted in, and how
// the selected item's colours swing towards full brightness. Shared by the
// program (menu/menu.cpp) and the picture generator (tools/picgen), which
// paints the items in these colours and previews their glow.
//
// Freestanding: no library, fit for the 16-bit DOS build.
#pragma once

#include <stdint.h>

// Each item's palette colours, first up to (not including) end; the menu
// picture paints each item in its own colours only. Item 0 (no item) has
// none.
struct ItemColours {
    uint8_t first;
    uint8_t end;
};
constexpr ItemColours kMenuItemColours[4] = {{0, 0}, {2, 3}, {4, 5}, {6, 8}};

// A glowing level goes step / kGlowSteps of the way from its own level to
// full brightness (DAC level 63). The step falls from its highest to its
// lowest and rises back over kGlowPeriodFrames frames, one step a frame:
// between 40 % and 80 % of the way.
constexpr uint8_t kGlowSteps = 20;
constexpr uint16_t kGlowPeriodFrames = 16;
constexpr uint8_t kGlowLowestStep = 8;
constexpr uint8_t kGlowHighestStep = kGlowLowestStep + kGlowPeriodFrames / 2;
constexpr uint8_t kGlowFullLevel = 63;

// The step of the glow in the frame that `counter` counts (0, 1, ...): the
// highest at frame 0, the lowest at frame 8.
inline uint8_t GlowStep(uint16_t counter) {
    const int16_t phase = static_cast<int16_t>(counter % kGlowPeriodFrames) - kGlowPeriodFrames / 2;
    return static_cast<uint8_t>((phase < 0 ? -phase : phase) + kGlowLowestStep);
}

// A 6-bit level at that step of the glow.
inline uint8_t GlowLevel(uint8_t level, uint8_t step) {
    return static_cast<uint8_t>(level + step * (kGlowFullLevel - level) / kGlowSteps);
}
