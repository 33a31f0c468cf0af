// The BIOS keyboard's rules over key places; see keys.h.
#include "platform/pc/keys.h"

namespace {

// Key places beyond the letters, digits and function keys.
enum : uint16_t {
    // Places keys.h does not name, as USB HID usages like its own; the keypad's 1, 5 and period
    // come from keys.h, so they are absent here.
    kPlaceLeftBracket = 47,
    kPlaceRightBracket = 48,
    kPlaceBackslash = 49,
    kPlaceNonUsHash = 50,
    kPlaceSemicolon = 51,
    kPlaceApostrophe = 52,
    kPlaceGrave = 53,
    kPlaceComma = 54,
    kPlacePeriod = 55,
    kPlaceSlash = 56,
    kPlaceInsert = 73,
    kPlaceHome = 74,
    kPlacePageUp = 75,
    kPlaceDelete = 76,
    kPlaceEnd = 77,
    kPlacePageDown = 78,
    kPlaceKeypadDivide = 84,
    kPlaceKeypadMultiply = 85,
    kPlaceKeypadMinus = 86,
    kPlaceKeypadPlus = 87,
    kPlaceKeypadEnter = 88,
    kPlaceKeypad2 = 90,
    kPlaceKeypad3 = 91,
    kPlaceKeypad4 = 92,
    kPlaceKeypad6 = 94,
    kPlaceKeypad7 = 95,
    kPlaceKeypad8 = 96,
    kPlaceKeypad9 = 97,
    kPlaceKeypad0 = 98,
    kPlaceNonUsBackslash = 100,
};

// Scan codes of the letter keys, A to Z, on the PC/AT keyboard.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// These ranges rely on the usages being contiguous: 1 to 9 and then 0 run 30..39, so kPlace0 is
// the last digit, not the first.
bool IsLetter(uint16_t place) { return place >= kPlaceA && place <= kPlaceZ; }
bool IsDigit(uint16_t place) { return place >= kPlace1 && place <= kPlace0; }
// F11 and F12 (68, 69) lie outside, so PcScanCode gives them 0 and BiosKeyFor returns 0 for them.
bool IsFunctionKey(uint16_t place) { return place >= kPlaceF1 && place <= kPlaceF10; }

// clang-format off
bool IsNavigationKey(uint16_t place) {
    // The grey keys apart from the keypad, which are navigation whatever Num Lock says.
    switch (place) {
        case kPlaceUp: case kPlaceDown: case kPlaceLeft: case kPlaceRight:
        case kPlacePageUp: case kPlacePageDown: case kPlaceHome: case kPlaceEnd:
        case kPlaceInsert: case kPlaceDelete:
            return true;
        default:
            return false;
    }
}

// The keypad's digits are its grey keys while Num Lock is off.
bool IsKeypadNavigation(uint16_t place, uint8_t mods) {
    // Keypad 1..9, 0 and period run 89..99, so one range check covers them; keypad 5 is left out,
    // and with Num Lock on every keypad key falls through BiosKeyFor to 0, leaving the host's
    // typed digit.
    return (mods & kModNumLock) == 0 && place >= kPlaceKeypad1 && place <= kPlaceKeypadPeriod &&
           place != kPlaceKeypad5;
}

// With Ctrl, the grey keys that have a code of their own.
uint8_t CtrlNavigationScan(uint8_t scan) {
    // Up, Down, Insert and Delete have no case here and keep their plain scan code with Ctrl;
    // Ctrl+Home, for one, becomes 0x77, which BiosKeyFor shifts to 0x7700.
    switch (scan) {
        case 0x4B: return 0x73;  // Ctrl+Left
        case 0x4D: return 0x74;  // Ctrl+Right
        case 0x4F: return 0x75;  // Ctrl+End
        case 0x51: return 0x76;  // Ctrl+Page Down
        case 0x47: return 0x77;  // Ctrl+Home
        case 0x49: return 0x84;  // Ctrl+Page Up
        default: return scan;
    }
}

// Code page 437's upper half, as Unicode.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// Letters go through the table indexed from A; digits and F1..F10 are contiguous, so 1 (30) gives
// 0x02, 0 (39) gives 0x02 + 9 = 0x0B, and F10 (67) gives 0x3B + 9 = 0x44.
uint8_t PcScanCode(uint16_t place) {
    if (IsLetter(place)) return kLetterScan[place - kPlaceA];
    if (IsDigit(place)) return static_cast<uint8_t>(0x02 + place - kPlace1);
    if (IsFunctionKey(place)) return static_cast<uint8_t>(0x3B + place - kPlaceF1);
    switch (place) {
        // Keys with the same function share one code: keypad Enter with Enter, keypad / with /,
        // and below each grey key with its keypad twin.
        case kPlaceEnter: case kPlaceKeypadEnter: return 0x1C;
        case kPlaceEscape: return 0x01;
        case kPlaceBackspace: return 0x0E;
        case kPlaceTab: return 0x0F;
        case kPlaceSpace: return 0x39;
        case kPlaceMinus: return 0x0C;
        case kPlaceEquals: return 0x0D;
        case kPlaceLeftBracket: return 0x1A;
        case kPlaceRightBracket: return 0x1B;
        case kPlaceBackslash: case kPlaceNonUsHash: return 0x2B;
        case kPlaceSemicolon: return 0x27;
        case kPlaceApostrophe: return 0x28;
        case kPlaceGrave: return 0x29;
        case kPlaceComma: return 0x33;
        case kPlacePeriod: return 0x34;
        case kPlaceSlash: case kPlaceKeypadDivide: return 0x35;
        case kPlaceNonUsBackslash: return 0x56;
        case kPlaceKeypadMultiply: return 0x37;
        case kPlaceKeypadMinus: return 0x4A;
        case kPlaceKeypadPlus: return 0x4E;
        // Because a grey key and its keypad twin share a scan code, only Num Lock, tested in
        // BiosKeyFor, decides whether a keypad key acts as navigation.
        case kPlaceHome: case kPlaceKeypad7: return 0x47;
        case kPlaceUp: case kPlaceKeypad8: return 0x48;
        case kPlacePageUp: case kPlaceKeypad9: return 0x49;
        case kPlaceLeft: case kPlaceKeypad4: return 0x4B;
        case kPlaceKeypad5: return 0x4C;
        case kPlaceRight: case kPlaceKeypad6: return 0x4D;
        case kPlaceEnd: case kPlaceKeypad1: return 0x4F;
        case kPlaceDown: case kPlaceKeypad2: return 0x50;
        case kPlacePageDown: case kPlaceKeypad3: return 0x51;
        case kPlaceInsert: case kPlaceKeypad0: return 0x52;
        case kPlaceDelete: case kPlaceKeypadPeriod: return 0x53;
        // Any place not named above, such as F11, F12, Pause or Cancel, gives 0.
        default: return 0;
    }
}
// clang-format on

uint16_t BiosKeyFor(uint16_t place, uint8_t mods) {
    // The checks run in order and the first match wins: the fixed keys, the function keys,
    // navigation, then Alt and Ctrl; Alt+Ctrl with a letter matches none of the last two and
    // returns 0.
    const uint8_t scan = PcScanCode(place);
    const bool alt = (mods & kModAlt) != 0;
    const bool ctrl = (mods & kModCtrl) != 0;
    const bool shift = (mods & kModShift) != 0;
    switch (place) {
        case kPlaceEnter:
        // Ctrl+Enter gives line feed in 0x1C0A instead of carriage return in 0x1C0D; Escape
        // ignores every modifier.
        case kPlaceKeypadEnter: return ctrl ? 0x1C0A : 0x1C0D;
        case kPlaceEscape: return 0x011B;
        case kPlaceBackspace: return ctrl ? 0x0E7F : 0x0E08;
        case kPlaceTab: return shift ? 0x0F00 : 0x0F09;
        // Plain or shifted Space returns 0, so the host's typed space is used.
        case kPlaceSpace: return alt || ctrl ? 0x3920 : 0;
        default: break;
    }
    // Alt, Ctrl and Shift each move F1..F10 to a band of their own, tested in that priority:
    // Shift+F2 is (0x54 + 1) << 8 = 0x5500, plain F2 is 0x3C << 8 = 0x3C00.
    if (IsFunctionKey(place)) {
        const uint8_t n = static_cast<uint8_t>(place - kPlaceF1);
        if (alt) return static_cast<uint16_t>((0x68 + n) << 8);
        if (ctrl) return static_cast<uint16_t>((0x5E + n) << 8);
        if (shift) return static_cast<uint16_t>((0x54 + n) << 8);
        return static_cast<uint16_t>(scan << 8);
    }
    // Shift is ignored here: keypad 8 with Num Lock off gives 0x4800 like Up, with or without
    // Shift.
    if (IsNavigationKey(place) || IsKeypadNavigation(place, mods)) {
        return static_cast<uint16_t>((ctrl ? CtrlNavigationScan(scan) : scan) << 8);
    }
    if (alt && !ctrl) {
        // Alt with a letter gives the letter's scan code and character 0, which a program reads as
        // 0 and then the scan code.
        if (IsLetter(place)) return static_cast<uint16_t>(scan << 8);
        // Alt+1 .. Alt+0, Alt+- and Alt+= are 78h .. 83h.
        if (IsDigit(place)) return static_cast<uint16_t>((0x78 + place - kPlace1) << 8);
        if (place == kPlaceMinus) return 0x8200;
        if (place == kPlaceEquals) return 0x8300;
    }
    // Ctrl+Z (place 29) gives 29 - 4 + 1 = 26 in the low byte.
    if (ctrl && !alt && IsLetter(place)) {
        return static_cast<uint16_t>((scan << 8) | (place - kPlaceA + 1));  // Ctrl+A is 1
    }
    // Shift with letters, digits and punctuation lands here, since the host's layout supplies
    // their characters.
    return 0;
}

// C is named by its place, kPlaceA + 2 = 6; a Cancel key counts with or without Ctrl.
bool IsBreakKey(uint16_t place, uint8_t mods) {
    return place == kPlaceCancel ||
           ((mods & kModCtrl) != 0 && (place == kPlacePause || place == kPlaceA + ('C' - 'A')));
}

// Printable ASCII 32..126 maps to itself; any other code point is searched for in the upper-half
// table, where index i gives 128 + i, so controls, 127 and unlisted code points return 0.
uint8_t Cp437For(uint32_t code_point) {
    if (code_point >= 32 && code_point < 127) return static_cast<uint8_t>(code_point);
    for (int i = 0; i < 128; ++i) {
        if (kCp437High[i] == code_point) return static_cast<uint8_t>(128 + i);
    }
    return 0;
}
