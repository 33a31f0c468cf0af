// Breaks on Windows. Ctrl+C, Ctrl+Break and closing the console (and the
// session's end) come as console control events, each on a thread the
// system starts for it; each is a break request, as SIGINT, SIGTERM and
// SIGHUP are on Linux (main.cpp): StopRequested is set and the emulation,
// should it wait for input, is woken. A closed window is SDL's quit event,
// as everywhere.
//
// Windows ends the process as soon as the handler returns from a close,
// log-off or shut-down event (and anyway after about five seconds), so the
// handler waits there for the program to end with status 255 itself.
#include "platform/sdl/desktop.h"

#include <windows.h>

namespace {

const DWORD kCloseWaitMs = 4000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    StopRequested = 1;
    PassStopRequest();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(kCloseWaitMs);
    }
    return TRUE;
}

// Installed before main() runs, so no break finds the program without it.
const bool kBreaksCaught = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;

}  // namespace
