// Program entry: the keyword and configuration checks, the console messages
// and the step script, the batch file the calling script runs next.
#include "launcher/gkmenu.h"

int16_t MenuChoice;

namespace {

const char kKeyword[] = "zarn";
const char kConfigMarker[] = "config.dta";
const char kStepScript[] = "gkfile02.bat";
// Written first and moved into place whole, so that a failed or interrupted
// write never leaves a half-written step script for the caller to run.
const char kStepScriptTemp[] = "gkfile02.tmp";

// Every attribute DOS knows: read-only, hidden, system, volume label,
// directory, archive. A marker of any kind counts.
const uint8_t kAnyEntry = 0x3F;

bool IsKeyword(const ShortString &word) {
    if (word.length != sizeof(kKeyword) - 1) return false;
    for (uint8_t i = 0; i < word.length; ++i) {
        if (word.text[i] != kKeyword[i]) return false;
    }
    return true;
}

void WriteMessage(const char *text) {
    WriteConsoleLine("");
    WriteConsoleLine(text);
    WriteConsoleLine("");
}

}  // namespace

bool EntryExists(const char *name, uint8_t attributes) { return FindEntry(name, attributes) == 0; }

void WriteStepScript() {
    CreateText(kStepScriptTemp);
    WriteTextLine("@echo off");
    if (MenuChoice == 1) {
        WriteTextLine("if exist gk.dat ren gk.dat gk.exe");
        WriteTextLine("gk %1 %2 %3");
        WriteTextLine("ren gk.exe gk.dat");
        WriteTextLine("gkfile00 %1 %2 %3");
    } else if (MenuChoice == 2) {
        WriteTextLine("order");
        WriteTextLine("gkfile00 %1 %2 %3");
    }
    CloseText();
    bool written = !FileFailed();
    if (written) {
        ReplaceFile(kStepScriptTemp, kStepScript);
        written = !FileFailed();
    }
    if (!written) {
        // A stale script would run the previous choice: better none at all.
        DeleteFile(kStepScriptTemp);
        DeleteFile(kStepScript);
        WriteConsoleLine("Cannot write gkfile02.bat.");
        ExitProgram(1);
    }
}

void RunLauncher() {
    if (!IsKeyword(FirstParameter())) {
        WriteMessage("Please type GRAVLOK to begin.");
        return;
    }
    MenuChoice = kNotConfigured;
    if (EntryExists(kConfigMarker, kAnyEntry)) {
        DetectVga();
        ShowTitleAndMenu();
    } else {
        WriteMessage("Please run SETUP to configure this game.");
    }
    WriteStepScript();
}
