// The menu: the selected item glows by palette animation, one upload a
// frame; keys move the selection or choose, and each change clicks.
//
// BIOS keyboard facts relied on: an extended key reads as 0 and then its
// scan code, and scan codes share one code space with characters, so the
// capital letters H, I, K, M, P, Q act as Up, Page Up, Left, Right, Down,
// Page Down, and Alt+N (31h), Alt+M (32h) and Alt+D (20h) as '1', '2' and
// Space.
#include "launcher/gkmenu.h"

namespace {

// Each item's palette colours, first up to (not including) end; the menu
// picture paints each item in its own colours only.
struct ItemColours {
    uint8_t first;
    uint8_t end;
};
const ItemColours kMenuItemColours[4] = {{0, 0}, {2, 3}, {4, 5}, {6, 8}};

const int16_t kFirstItem = 1;
const int16_t kLastItem = 3;

const uint8_t kKeyEnter = 13;
const uint8_t kKeyEsc = 27;
const uint8_t kKeySpace = 32;

// Swings each level of the selected item between 40 % and 80 % of the way
// to full brightness and back over 16 frames.
void BuildFrame(uint16_t counter) {
    CurrentPalette = TargetPalette;
    if (MenuChoice < kFirstItem || MenuChoice > kLastItem) return;
    const int16_t phase = static_cast<int16_t>(counter % 16) - 8;
    const uint8_t k = static_cast<uint8_t>((phase < 0 ? -phase : phase) + 8);
    const ItemColours item = kMenuItemColours[MenuChoice];
    for (uint16_t j = 3 * item.first; j < 3 * item.end; ++j) {
        const uint8_t level = TargetPalette.bytes[j];
        CurrentPalette.bytes[j] = static_cast<uint8_t>(level + k * (63 - level) / 20);
    }
}

void Click() {
    ToneOn(5000);
    PauseMs(1);
    ToneOn(10000);
    PauseMs(1);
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
        case '1':
            MenuChoice = 1;
            return false;
        case '2':
            MenuChoice = 2;
            return false;
        case '3':
            MenuChoice = 3;
            return true;
        case kKeyEsc:
            MenuChoice = 0;
            return true;
        case kKeyEnter:
        case kKeySpace:
            return true;
        default:
            return false;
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
