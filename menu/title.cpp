// The title sequence: logo, fade through white, menu, exit sweep.
#include "launcher/gkmenu.h"

namespace {

const uint16_t kLogoHoldMs = 3000;
const uint8_t kSweepSteps = 100;

}  // namespace

void PlayExitSweep() {
    // A falling noise: the floor drops 20 Hz a step, with a random amount
    // below 2000 Hz on top. The generator is seeded with 0, so the sweep is
    // the same on every run.
    for (uint8_t i = 1; i <= kSweepSteps; ++i) {
        ToneOn(static_cast<uint16_t>(RandomBelow(2000) + 2000 - 20 * i));
        PauseMs(1);
    }
    ToneOff();
}

void ShowTitleAndMenu() {
    ClearTextScreen();
    MenuChoice = 1;
    ClearPalette(TargetPalette);
    ClearPalette(CurrentPalette);
    SetVideoMode(0x13);
    ClearPalette(CurrentPalette);
    UploadPalette();  // black from here on; pictures are drawn unseen

    LoadPicture("zarn.dat");
    FadeIn();
    PauseMs(kLogoHoldMs);
    FadeThroughWhite();
    ClearPalette(CurrentPalette);
    UploadPalette();

    ClearPalette(TargetPalette);
    ClearPalette(CurrentPalette);
    UploadPalette();
    LoadPicture("gk-menu.dat");
    FadeIn();

    RunMenu();
    PlayExitSweep();
    FadeThroughWhite();  // from the menu's last frame, glow and all
    SetTextMode80();
}
