// Window events, and the keyboard as the BIOS gives it to a DOS program.
//
// The BIOS's rules are the shared key table's (platform/pc/keys.h), which
// the simulated PC and the web page use too. Ctrl+Break and Ctrl+C are
// breaks, which DOS acts on rather than the program.
//
// This runs on the display thread (display.cpp), which takes the window's
// events: keys and breaks are passed to the emulation, which puts them
// into the BIOS's queue when it next looks.
//
// Characters come from SDL's text input, so they are what the player's
// keyboard layout types, and so does Ctrl+letter; everything else comes
// from the key's place.
#include "platform/pc/keys.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

namespace {

// The scan code of the last key pressed, for the character it types.
uint8_t LastScan;
// The key just pressed was taken whole (Alt+N, say): the text SDL sends
// for it as well is not a key of its own.
bool TextTaken;

// SDL's scancodes are the USB HID usages that the shared key table names.
static_assert(+SDL_SCANCODE_A == +kPlaceA && +SDL_SCANCODE_0 == +kPlace0 && +SDL_SCANCODE_F1 == +kPlaceF1 &&
                  +SDL_SCANCODE_KP_1 == +kPlaceKeypad1 && +SDL_SCANCODE_CANCEL == +kPlaceCancel,
              "SDL scancodes are USB HID usages");

// Which Alt keys are Alt: on layouts with AltGr the right one types
// characters instead.
bool IsAlt(Uint16 mod) {
    if (mod & KMOD_LALT) return true;
    return (mod & KMOD_RALT) != 0 && SDL_GetKeyFromScancode(SDL_SCANCODE_RALT) == SDLK_RALT;
}

uint8_t KeyMods(Uint16 mod) {
    return static_cast<uint8_t>(((mod & KMOD_SHIFT) != 0 ? kModShift : 0) |
                                ((mod & KMOD_CTRL) != 0 ? kModCtrl : 0) | (IsAlt(mod) ? kModAlt : 0) |
                                ((mod & KMOD_NUM) != 0 ? kModNumLock : 0));
}

// Ctrl+letter is the letter the layout puts on the key, as a DOS keyboard
// driver for that layout gives it (Ctrl+C on a Dvorak keyboard is the key
// labelled C, where QWERTY has I); the BIOS's table knows letters by their
// QWERTY places. Every other key keeps its place.
SDL_Scancode PlaceForCtrl(const SDL_Keysym &keysym) {
    if ((keysym.mod & KMOD_CTRL) == 0 || IsAlt(keysym.mod)) return keysym.scancode;
    if (keysym.sym < SDLK_a || keysym.sym > SDLK_z) return keysym.scancode;
    return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (keysym.sym - SDLK_a));
}

void HandleKeyDown(const SDL_KeyboardEvent &key) {
    const SDL_Scancode place = PlaceForCtrl(key.keysym);
    const Uint16 mod = key.keysym.mod;
    LastScan = PcScanCode(static_cast<uint16_t>(place));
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
    if (IsBreakKey(static_cast<uint16_t>(place), KeyMods(mod))) {
        PassBreak();
        TextTaken = true;
        return;
    }
    const uint16_t bios_key = BiosKeyFor(static_cast<uint16_t>(place), KeyMods(mod));
    if (bios_key != 0) {
        PassKey(bios_key);
        TextTaken = true;
    }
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
        if (character != 0) PassKey(static_cast<uint16_t>((LastScan << 8) | character));
    }
    LastScan = 0;  // further text (an input method's) comes from no key
}

}  // namespace

void HandleEvent(const SDL_Event &event) {
    switch (event.type) {
        case SDL_QUIT: PassStopRequest(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) PassStopRequest();
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                RedrawWindow();
            }
            break;
        case SDL_KEYDOWN: HandleKeyDown(event.key); break;
        case SDL_TEXTINPUT: HandleTextInput(event.text.text); break;
        default: HandleGamepadEvent(event); break;
    }
}
