// Gamepads on the desktop, through SDL's game controller API: a pad's
// button presses and its left stick's leaning become BIOS keys through
// the shared mapping table (platform/pc/gamepad.h), passed on like the
// keyboard's (PassKey), so a run with a pad is a run with keys.
//
// SDL names controller buttons by their place in the standard layout, and
// sends SDL_CONTROLLERDEVICEADDED for each pad there at the start and each
// one plugged in later; a pad pulled out mid-run is closed. Runs on the
// display thread, where SDL's events are taken.
#include "platform/pc/gamepad.h"

#include "platform/sdl/desktop.h"

namespace {

const int kMaxPads = 8;

struct Pad {
    SDL_GameController *controller;
    SDL_JoystickID id;
    int lean;  // the left stick: -1 up, 0, 1 down
};
Pad Pads[kMaxPads];
int PadCount;

PadButton PadButtonFor(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return kPadSouth;
        case SDL_CONTROLLER_BUTTON_B: return kPadEast;
        case SDL_CONTROLLER_BUTTON_X: return kPadWest;
        case SDL_CONTROLLER_BUTTON_Y: return kPadNorth;
        case SDL_CONTROLLER_BUTTON_BACK: return kPadBack;
        case SDL_CONTROLLER_BUTTON_START: return kPadStart;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return kPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kPadRight;
        default: return kPadButtons;
    }
}

Pad *FindPad(SDL_JoystickID id) {
    for (int i = 0; i < PadCount; ++i) {
        if (Pads[i].id == id) return &Pads[i];
    }
    return nullptr;
}

void Press(PadButton button) {
    const uint16_t key = BiosKeyForPadButton(button);
    if (key != 0) PassKey(key);
}

}  // namespace

void OpenGamepads() {
    // Without the subsystem there are no pads; the keyboard is enough.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool GamepadsOpen() { return PadCount > 0; }

void HandleGamepadEvent(const SDL_Event &event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            if (PadCount == kMaxPads) return;
            SDL_GameController *controller = SDL_GameControllerOpen(event.cdevice.which);
            if (controller == nullptr) return;
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            if (FindPad(id) != nullptr) {
                SDL_GameControllerClose(controller);  // opened already: SDL counts opens
                return;
            }
            Pads[PadCount++] = {controller, id, 0};
            return;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            Pad *pad = FindPad(event.cdevice.which);
            if (pad == nullptr) return;
            SDL_GameControllerClose(pad->controller);
            *pad = Pads[--PadCount];
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            if (FindPad(event.cbutton.which) != nullptr) Press(PadButtonFor(event.cbutton.button));
            return;
        case SDL_CONTROLLERAXISMOTION: {
            Pad *pad = FindPad(event.caxis.which);
            if (pad == nullptr || event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) return;
            const int lean = StickLean(static_cast<float>(event.caxis.value) / 32767.0f, pad->lean);
            if (lean != 0 && lean != pad->lean) Press(lean < 0 ? kPadUp : kPadDown);
            pad->lean = lean;
            return;
        }
        default: return;
    }
}
