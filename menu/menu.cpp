// The menu: the selected item glows by palette animation, one upload a
// frame; keys move the selection or choose, and each change clicks.
//
// BIOS keyboard facts relied on: an extended key reads as 0 and then its
// scan code, and scan codes share one code space with characters, so the
// capital letters H, I, K, M, P, Q act as Up, Page Up, Left, Right, Down,
// Page Down, and Alt+N (31h), Alt+M (32h) and Alt+D (20h) as '1', '2' and
// Space.
#include "launcher/gkmenu.h"
#include "menu/glow.h"

namespace {

const int16_t kFirstItem = 1;
const int16_t kLastItem = 3;

const uint8_t kKeyEnter = 13;
const uint8_t kKeyEsc = 27;
const uint8_t kKeySpace = 32;

// A click: two short tones, the second an octave above the first.
const uint16_t kClickLowHz = 5000;
const uint16_t kClickHighHz = 10000;
const uint16_t kClickToneMs = 1;

// The picture's palette with the selected item's colours at this frame's
// step of the glow (menu/glow.h).
void BuildFrame(uint16_t counter) {
    CurrentPalette = TargetPalette;
    if (MenuChoice < kFirstItem || MenuChoice > kLastItem) return;
    const uint8_t step = GlowStep(counter);
    const ItemColours item = kMenuItemColours[MenuChoice];
    for (uint16_t j = 3 * item.first; j < 3 * item.end; ++j) {
        CurrentPalette.bytes[j] = GlowLevel(TargetPalette.bytes[j], step);
    }
}

void Click() {
    ToneOn(kClickLowHz);
    PauseMs(kClickToneMs);
    ToneOn(kClickHighHz);
    PauseMs(kClickToneMs);
    ToneOff();
}

// Handles one key; returns true when it ends the menu.
bool HandleKey(uint8_t key) {
    switch (key) {
        case 0x48:  // Up, 'H'
        case 0x49:  // Page Up, 'I'
        case 0x4B:  // Left, 'K'
            if (MenuChoice > kFirstItem) --MenuChoice;
            return false;
        case 0x4D:  // Right, 'M'
        case 0x50:  // Down, 'P'
        case 0x51:  // Page Down, 'Q'
            if (MenuChoice < kLastItem) ++MenuChoice;
            return false;
        case '1': MenuChoice = 1; return false;
        case '2': MenuChoice = 2; return false;
        case '3': MenuChoice = 3; return true;
        case kKeyEsc: MenuChoice = 0; return true;
        case kKeyEnter:
        case kKeySpace: return true;
        default: return false;
    }
}

}  // namespace

void RunMenu() {
    uint16_t counter = 0;
    // Matches no value MenuChoice can take, so the first key always clicks.
    int16_t announced = -1;
    for (;;) {
        BuildFrame(counter);
        UploadPalette();
        ++counter;
        if (!KeyWaiting()) continue;
        uint8_t key = NextKey();
        if (key == 0) key = NextKey();
        const bool done = HandleKey(key);
        if (MenuChoice != announced) {
            announced = MenuChoice;
            Click();
        }
        if (done) return;
    }
}
