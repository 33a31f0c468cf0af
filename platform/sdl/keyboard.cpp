// Window events, and the keyboard as the BIOS gives it to a DOS program.
//
// BIOS facts (int 16h function 0): each key is (scan code << 8) | character.
// A key that types a character gives that character, in code page 437; the
// grey keys, F1-F10 and Alt with a letter or digit give character 0, which
// the program reads as 0 followed by the scan code. Scan codes name the
// key's place on the keyboard, not its label. Ctrl+Break and Ctrl+C are
// breaks, which DOS acts on rather than the program.
//
// Characters come from SDL's text input, so they are what the player's
// keyboard layout types; everything else comes from the key's place.
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

namespace {

// The scan code of the last key pressed, for the character it types.
uint8_t LastScan;
// The key just pressed was taken whole (Alt+N, say): the text SDL sends
// for it as well is not a key of its own.
bool TextTaken;

// PC/AT scan codes (set 1) by SDL's key places.
uint8_t PcScanCode(SDL_Scancode place) {
    static const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z) return kLetters[place - SDL_SCANCODE_A];
    if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + place - SDL_SCANCODE_1);
    if (place >= SDL_SCANCODE_F1 && place <= SDL_SCANCODE_F10) return static_cast<uint8_t>(0x3B + place - SDL_SCANCODE_F1);
    switch (place) {
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: return 0x2B;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_HOME: case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_UP: case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_LEFT: case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_END: case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_DOWN: case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_INSERT: case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_DELETE: case SDL_SCANCODE_KP_PERIOD: return 0x53;
        default: return 0;
    }
}

bool IsNavigationKey(SDL_Scancode place) {
    switch (place) {
        case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_HOME: case SDL_SCANCODE_END:
        case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE:
            return true;
        default:
            return false;
    }
}

// The keypad's digits are its grey keys while Num Lock is off.
bool IsKeypadNavigation(SDL_Scancode place, Uint16 mod) {
    return (mod & KMOD_NUM) == 0 && place >= SDL_SCANCODE_KP_1 && place <= SDL_SCANCODE_KP_PERIOD &&
           place != SDL_SCANCODE_KP_5;
}

// With Ctrl, the grey keys that have a code of their own.
uint8_t CtrlNavigationScan(uint8_t scan) {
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

// Which Alt keys are Alt: on layouts with AltGr the right one types
// characters instead.
bool IsAlt(Uint16 mod) {
    if (mod & KMOD_LALT) return true;
    return (mod & KMOD_RALT) != 0 && SDL_GetKeyFromScancode(SDL_SCANCODE_RALT) == SDLK_RALT;
}

// The BIOS key for a key that types no character (or whose character Alt
// or Ctrl changes); 0 when the key is a character for the text input.
uint16_t BiosKeyFor(SDL_Scancode place, Uint16 mod) {
    const uint8_t scan = PcScanCode(place);
    const bool alt = IsAlt(mod);
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    switch (place) {
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return ctrl ? 0x1C0A : 0x1C0D;
        case SDL_SCANCODE_ESCAPE: return 0x011B;
        case SDL_SCANCODE_BACKSPACE: return ctrl ? 0x0E7F : 0x0E08;
        case SDL_SCANCODE_TAB: return shift ? 0x0F00 : 0x0F09;
        case SDL_SCANCODE_SPACE: return alt || ctrl ? 0x3920 : 0;
        default: break;
    }
    if (place >= SDL_SCANCODE_F1 && place <= SDL_SCANCODE_F10) {
        const uint8_t n = static_cast<uint8_t>(place - SDL_SCANCODE_F1);
        if (alt) return static_cast<uint16_t>((0x68 + n) << 8);
        if (ctrl) return static_cast<uint16_t>((0x5E + n) << 8);
        if (shift) return static_cast<uint16_t>((0x54 + n) << 8);
        return static_cast<uint16_t>(scan << 8);
    }
    if (IsNavigationKey(place) || IsKeypadNavigation(place, mod)) {
        return static_cast<uint16_t>((ctrl ? CtrlNavigationScan(scan) : scan) << 8);
    }
    if (alt && !ctrl) {
        if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z) return static_cast<uint16_t>(scan << 8);
        // Alt+1 .. Alt+0, Alt+- and Alt+= are 78h .. 83h.
        if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_0) {
            return static_cast<uint16_t>((0x78 + place - SDL_SCANCODE_1) << 8);
        }
        if (place == SDL_SCANCODE_MINUS) return 0x8200;
        if (place == SDL_SCANCODE_EQUALS) return 0x8300;
    }
    if (ctrl && !alt && place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z) {
        return static_cast<uint16_t>((scan << 8) | (place - SDL_SCANCODE_A + 1));  // Ctrl+A is 1
    }
    return 0;
}

void EnterKey(uint16_t bios_key) {
    LogTiming("key %04x", bios_key);
    PressKey(bios_key);  // a full queue drops it, as the BIOS does with a beep
}

void HandleKeyDown(const SDL_KeyboardEvent &key) {
    const SDL_Scancode place = key.keysym.scancode;
    const Uint16 mod = key.keysym.mod;
    LastScan = PcScanCode(place);
    TextTaken = false;
    // The desktop's own keys.
    if (place == SDL_SCANCODE_F11 || (place == SDL_SCANCODE_RETURN && (mod & KMOD_ALT) != 0)) {
        if (key.repeat == 0) ToggleFullscreen();
        TextTaken = true;
        return;
    }
    if (place == SDL_SCANCODE_F12) {
        if (key.repeat == 0) SaveScreenshot();
        return;
    }
    // Some systems report Ctrl+Pause as a key of its own, Break (Cancel).
    if (place == SDL_SCANCODE_CANCEL ||
        ((mod & KMOD_CTRL) != 0 && (place == SDL_SCANCODE_PAUSE || place == SDL_SCANCODE_C))) {
        LogTiming("break");
        PressBreak();
        TextTaken = true;
        return;
    }
    const uint16_t bios_key = BiosKeyFor(place, mod);
    if (bios_key != 0) {
        EnterKey(bios_key);
        TextTaken = true;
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

// The code page 437 character for a code point; 0 when it has none.
uint8_t Cp437For(uint32_t code_point) {
    if (code_point >= 32 && code_point < 127) return static_cast<uint8_t>(code_point);
    for (int i = 0; i < 128; ++i) {
        if (kCp437High[i] == code_point) return static_cast<uint8_t>(128 + i);
    }
    return 0;
}

void HandleTextInput(const char *text) {
    if (TextTaken) return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        // UTF-8
        uint32_t code = *p;
        int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (more > 0) code &= 0x3F >> more;
        ++p;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) code = (code << 6) | (*p++ & 0x3F);
        const uint8_t character = Cp437For(code);
        if (character != 0) EnterKey(static_cast<uint16_t>((LastScan << 8) | character));
    }
    LastScan = 0;  // further text (an input method's) comes from no key
}

}  // namespace

void HandleEvent(const SDL_Event &event) {
    switch (event.type) {
        case SDL_QUIT:
            StopRequested = 1;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) StopRequested = 1;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                RedrawWindow();
            }
            break;
        case SDL_KEYDOWN:
            HandleKeyDown(event.key);
            break;
        case SDL_TEXTINPUT:
            HandleTextInput(event.text.text);
            break;
        default:
            break;
    }
}
