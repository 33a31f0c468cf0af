// The program's own state and procedures, shared by launcher/, video/ and
// menu/. Plain procedures over a few program-wide variables; everything
// they take from the PC comes through platform/machine.h.
#pragma once

#include "platform/machine.h"

// 256 colours x (red, green, blue). In CurrentPalette and TargetPalette
// every byte is a 6-bit DAC level, 0..63; colour n is bytes 3n .. 3n+2.
struct Palette {
    uint8_t bytes[768];
};

// ---- Program-wide state ------------------------------------------------------

extern Palette CurrentPalette;  // what was last prepared for, or sent to, the DAC
extern Palette TargetPalette;   // the loaded picture's colours, colour 0 black
extern bool VgaPresent;         // set once by DetectVga; fades need it
extern int16_t MenuChoice;      // 999 not configured, 0 Esc, 1 play, 2 order, 3 quit

static const int16_t kNotConfigured = 999;

// ---- Launcher (launcher/) ------------------------------------------------------

void RunLauncher();
bool EntryExists(const char *name, uint8_t attributes);
void WriteStepScript();

// ---- Palettes and pictures (video/) --------------------------------------------

void UploadPalette();
void FadeIn();
void FadeThroughWhite();
void DetectVga();
void LoadPicture(const char *name);
void ClearPalette(Palette &palette);

// ---- Title and menu (menu/) ------------------------------------------------------

void ShowTitleAndMenu();
void PlayExitSweep();
void RunMenu();
