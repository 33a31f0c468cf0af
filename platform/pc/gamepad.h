// A gamepad as the menu's keys, for every hosted layer: the desktop
// program (SDL's game controller API) and the web page (the browser's
// Gamepad API) both name a pad's buttons by their place in the standard
// layout, and both come here for the key a button presses.
//
// The program reads only the BIOS keyboard; a pad presses keys in its
// stead, through the same queue as the keyboard's, so a run with a pad is
// a run with keys. The D-pad and the left stick move (Up, Down, and Left
// and Right, which the menu reads as Up and Down), the south button (A on
// most pads) and Start choose (Enter), the east button (B) leaves (Esc).
#pragma once

#include <stdint.h>

// Pad buttons by place in the standard layout: SDL's
// SDL_GameControllerButton and the W3C standard gamepad name the same ones.
enum PadButton : uint8_t {
    kPadSouth,
    kPadEast,
    kPadWest,
    kPadNorth,
    kPadBack,
    kPadStart,
    kPadUp,
    kPadDown,
    kPadLeft,
    kPadRight,
    kPadButtons
};

// A stick is a button in each direction: pressed when it leans past
// kPadStickPressLevel of its full travel, released when back within
// kPadStickReleaseLevel, so a stick held near the threshold does not
// repeat.
static const float kPadStickPressLevel = 0.6f;
static const float kPadStickReleaseLevel = 0.3f;

// The key place (platform/pc/keys.h) a button presses, 0 for none.
uint16_t KeyPlaceForPadButton(PadButton button);

// The BIOS key a button presses, 0 for none.
uint16_t BiosKeyForPadButton(PadButton button);

// Where a stick's axis leans given its value (-1 to 1, negative up or left)
// and where it leaned before: -1, 0 or 1, with the hysteresis above.
int StickLean(float value, int before);
