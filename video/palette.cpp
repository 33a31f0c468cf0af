// The two program-wide palettes, their upload to the VGA's DAC in step with
// the vertical retrace, the fades, and the display check.
//
// VGA facts relied on: the DAC takes 6-bit levels through port 3C9h, three
// per colour, advancing the colour after each blue; writing it outside the
// retrace shows as snow on some cards, so each chunk of the upload starts
// only while the retrace bit is set. An ISA VGA takes about 1 us a data
// write, so a chunk outlasts the retrace and the next chunk waits for the
// next one: an upload spans three frames, and that sets the pace of every
// fade and of the menu.
#include "launcher/gkmenu.h"

Palette CurrentPalette;
Palette TargetPalette;
bool VgaPresent;

namespace {

// Palette bytes sent after each retrace wait. The first chunk ends inside
// colour 78 (its red and green), the second sends its blue first.
const uint16_t kChunkEnd[3] = {236, 471, 768};

const uint8_t kFullLevel = 63;
const uint8_t kFadeSteps = 16;

}  // namespace

void ClearPalette(Palette &palette) {
    for (uint16_t j = 0; j < sizeof(palette.bytes); ++j) palette.bytes[j] = 0;
}

void UploadPalette() {
    SetDacWriteIndex(0);
    uint16_t j = 0;
    for (uint8_t chunk = 0; chunk < 3; ++chunk) {
        WaitRetrace();
        for (; j < kChunkEnd[chunk]; ++j) WriteDacData(CurrentPalette.bytes[j]);
    }
}

void FadeIn() {
    if (!VgaPresent) return;
    for (uint8_t s = 0; s <= kFadeSteps; ++s) {
        for (uint16_t j = 0; j < sizeof(CurrentPalette.bytes); ++j) {
            CurrentPalette.bytes[j] = static_cast<uint8_t>(TargetPalette.bytes[j] * s / kFadeSteps);
        }
        UploadPalette();
    }
}

void FadeThroughWhite() {
    if (!VgaPresent) return;
    static Palette start;  // kept off the 4 KB stack
    start = CurrentPalette;
    for (int8_t s = kFadeSteps; s >= 0; --s) {
        for (uint16_t j = 0; j < sizeof(CurrentPalette.bytes); ++j) {
            CurrentPalette.bytes[j] =
                static_cast<uint8_t>(kFullLevel - s * (kFullLevel - start.bytes[j]) / kFadeSteps);
        }
        UploadPalette();
    }
    for (int8_t s = kFadeSteps - 1; s >= 0; --s) {
        for (uint16_t j = 0; j < sizeof(CurrentPalette.bytes); ++j) {
            CurrentPalette.bytes[j] = static_cast<uint8_t>(4 * s);
        }
        UploadPalette();
    }
}

void DetectVga() {
    const uint8_t code = QueryDisplayCombination();
    VgaPresent = code == 7 || code == 8;
}
