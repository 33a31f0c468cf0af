// The start-up's part in C++: the machine made ready, then the program.
//
// Before RunLauncher runs: a display left in a graphics mode by the last
// program is put back into 80x25 colour text (int 10h AH=0Fh answers the
// mode; 0-3 and 7 are the text modes), the pause is calibrated, break
// handling goes in, and the keyboard functions are chosen.
#include "launcher/gkmenu.h"
#include "platform/dos/dos.h"

namespace {

const uint8_t kTextModes[] = {0, 1, 2, 3, 7};

bool IsTextMode(uint8_t mode) {
    for (uint8_t m : kTextModes) {
        if (m == mode) return true;
    }
    return false;
}

}  // namespace

// Called by start.S on the program's own stack, the .bss cleared.
extern "C" [[noreturn]] void DosMain() {
    if (!IsTextMode(CurrentVideoMode())) SetTextMode80();
    CalibratePause();
    InstallBreakHandling();
    DetectKeyboard();
    RunLauncher();
    ExitProgram(0);
}
