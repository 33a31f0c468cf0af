// The gamepad's one mapping table (gamepad.h).
#include "platform/pc/gamepad.h"

#include "platform/pc/keys.h"

namespace {

const uint16_t kPadPlaces[kPadButtons] = {
    kPlaceEnter,   // south (A): choose
    kPlaceEscape,  // east (B): leave the menu
    0,             // west
    0,             // north
    0,             // back
    kPlaceEnter,   // start: choose
    kPlaceUp,      // D-pad
    kPlaceDown,
    kPlaceLeft,
    kPlaceRight,
};

}  // namespace

uint16_t KeyPlaceForPadButton(PadButton button) { return button < kPadButtons ? kPadPlaces[button] : 0; }

uint16_t BiosKeyForPadButton(PadButton button) {
    const uint16_t place = KeyPlaceForPadButton(button);
    return place == 0 ? 0 : BiosKeyFor(place, 0);
}

int StickLean(float value, int before) {
    if (before < 0 && value < -kPadStickReleaseLevel) return -1;
    if (before > 0 && value > kPadStickReleaseLevel) return 1;
    if (value <= -kPadStickPressLevel) return -1;
    if (value >= kPadStickPressLevel) return 1;
    return 0;
}
