// The title sequence: logo, fade through white, menu, exit sweep.
#include "launcher/gkmenu.h"

namespace {

const uint16_t kLogoHoldMs = 3000;

// The exit sweep: a falling noise of kSweepSteps tones of kSweepStepMs
// each. Step i (from 1) sounds kSweepFloorHz - kSweepFallHzPerStep * i
// plus a random amount below kSweepNoiseHz: from 1980-3979 Hz down to
// 0-1999 Hz, where the lowest tones are too low for the PIT and ignored.
const uint8_t kSweepSteps = 100;
const uint16_t kSweepStepMs = 1;
const uint16_t kSweepFloorHz = 2000;
const uint16_t kSweepFallHzPerStep = 20;
const uint16_t kSweepNoiseHz = 2000;

}  // namespace

void PlayExitSweep() {
    // The generator is seeded with 0, so the sweep is the same on every
    // run.
    for (uint8_t i = 1; i <= kSweepSteps; ++i) {
        ToneOn(static_cast<uint16_t>(RandomBelow(kSweepNoiseHz) + kSweepFloorHz - kSweepFallHzPerStep * i));
        PauseMs(kSweepStepMs);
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
