// The BIOS keyboard (int 16h).
//
// BIOS facts relied on: AH=01h (enhanced: 11h) reports in ZF whether a key
// waits and leaves it there; AH=00h (enhanced: 10h) takes it, AX = scan
// code << 8 | character. An extended key (arrows, Page Up/Down, Alt+letter)
// has character 0; through the enhanced functions the grey cursor keys
// come with character E0h instead, and F11/F12 come at all. The BIOS sets
// bit 4 of 0040:0096h when it drives an enhanced (101/102-key) keyboard.
// Ctrl-Break empties the queue and puts the key 0000h into it.
#include "platform/dos/dos.h"

namespace {

const uint8_t kEnhancedKeyboardBit = 0x10;
const uint8_t kGreyKeyCharacter = 0xE0;

uint8_t ReadFunction = 0x00;   // 10h on an enhanced keyboard
uint8_t CheckFunction = 0x01;  // 11h on an enhanced keyboard
int16_t PendingScanCode = -1;  // an extended key's scan code, not yet given out

}  // namespace

void DetectKeyboard() {
    if (PeekByte(kBiosDataSegment, kBiosKeyboardFlags3) & kEnhancedKeyboardBit) {
        ReadFunction = 0x10;
        CheckFunction = 0x11;
    }
}

bool KeyWaiting() {
    if (PendingScanCode >= 0) return true;
    Registers r = {};
    r.ax = static_cast<uint32_t>(CheckFunction) << 8;
    bool zero;
    asm volatile("push %%ebp\n\tint $0x16\n\tpop %%ebp"
                 : "+a"(r.ax), "=@ccz"(zero)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory");
    return !zero;
}

// Used when a break is acted on.
void EmptyKeyboardQueue() {
    PendingScanCode = -1;
    while (KeyWaiting()) {
        Registers r = {};
        r.ax = static_cast<uint32_t>(ReadFunction) << 8;
        CallKeyboardBios(r);
    }
}

uint8_t NextKey() {
    if (PendingScanCode >= 0) {
        const uint8_t scan = static_cast<uint8_t>(PendingScanCode);
        PendingScanCode = -1;
        return scan;
    }
    // Wait by polling, so that a break noted meanwhile is acted on at once.
    do {
        if (BreakNoted) ActOnBreak();
    } while (!KeyWaiting());
    Registers r = {};
    r.ax = static_cast<uint32_t>(ReadFunction) << 8;
    CallKeyboardBios(r);
    const uint8_t scan = static_cast<uint8_t>(r.ax >> 8);
    uint8_t key = static_cast<uint8_t>(r.ax);
    if (key == kGreyKeyCharacter && scan != 0) key = 0;
    if (key == 0) PendingScanCode = scan;
    return key;
}
