// The keyboard as the BIOS gives it to a DOS program, for every hosted
// layer: the desktop program (SDL key places), the web page (the browser's
// key codes) and the simulated PC's key scripts all come through here.
//
// A key's place is a USB HID keyboard usage (the numbers SDL's scancodes
// and the browser's KeyboardEvent.code both name): A is 4, 1 is 30, Enter
// 40, F1 58, the arrows 79-82, the keypad 84-99.
//
// BIOS facts (int 16h function 0): each key is (scan code << 8) | character.
// A key that types a character gives that character, in code page 437; the
// grey keys, F1-F10 and Alt with a letter or digit give character 0, which
// the program reads as 0 followed by the scan code. Scan codes name the
// key's place on the keyboard, not its label.
#pragma once

#include <stdint.h>

// Key places (USB HID usages) that the rules below name.
enum KeyPlace : uint16_t {
    kPlaceA = 4,
    kPlaceZ = 29,
    kPlace1 = 30,
    kPlace0 = 39,
    kPlaceEnter = 40,
    kPlaceEscape = 41,
    kPlaceBackspace = 42,
    kPlaceTab = 43,
    kPlaceSpace = 44,
    kPlaceMinus = 45,
    kPlaceEquals = 46,
    kPlaceF1 = 58,
    kPlaceF10 = 67,
    kPlaceF11 = 68,
    kPlaceF12 = 69,
    kPlacePause = 72,
    kPlaceRight = 79,
    kPlaceLeft = 80,
    kPlaceDown = 81,
    kPlaceUp = 82,
    kPlaceKeypad1 = 89,
    kPlaceKeypad5 = 93,
    kPlaceKeypadPeriod = 99,
    kPlaceCancel = 155,
};

// Modifier state with a key press.
static const uint8_t kModShift = 1;
static const uint8_t kModCtrl = 2;
static const uint8_t kModAlt = 4;  // an Alt that is Alt, not AltGr
static const uint8_t kModNumLock = 8;

// The PC/AT scan code (set 1) of a key place; 0 for a place the PC has not.
uint8_t PcScanCode(uint16_t place);

// The BIOS key for a key that types no character, or whose character Alt
// or Ctrl changes; 0 when the key's character (from the host's text input
// and keyboard layout) is what the BIOS gives, with the place's scan code.
uint16_t BiosKeyFor(uint16_t place, uint8_t mods);

// Ctrl+Break: Ctrl with Pause or C, or a Break (Cancel) key of its own as
// some systems report Ctrl+Pause. DOS acts on it, not the program.
bool IsBreakKey(uint16_t place, uint8_t mods);

// The code page 437 character for a Unicode code point; 0 when it has none.
uint8_t Cp437For(uint32_t code_point);
