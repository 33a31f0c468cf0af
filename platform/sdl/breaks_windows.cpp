// Breaks on Windows. Ctrl+C, Ctrl+Break and closing the console (and the
// session's end) come as console control events, each on a thread the
// system starts for it; each is a break request, as SIGINT, SIGTERM and
// SIGHUP are on Linux (main.cpp): StopRequested is set and the emulation,
// should it wait for input, is woken. A closed window is SDL's quit event,
// as everywhere.
//
// Ctrl+Break pressed in the window is a key: Windows makes Ctrl+Pause the
// virtual key VK_CANCEL, which SDL 2 knows by no key code of its own. It
// gives the scan code's key instead, with Ctrl: Scroll Lock on Windows
// (Ctrl+Pause sends scan code 46h, extended), Num Lock under Wine (whose
// X11 driver sends VK_CANCEL with the Pause key's scan code, 45h), neither
// a break to the key table (keys.h). So the window's messages are looked
// at before SDL takes them: a VK_CANCEL key press is a break, as Break
// (Cancel) and Ctrl+Pause are on other systems (keyboard.cpp).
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

// Called by SDL on the thread that takes the window's events (the display
// thread), for each message before it is translated and dispatched.
void SDLCALL OnWindowMessage(void *, void *, unsigned int message, Uint64 key, Sint64) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && key == VK_CANCEL) PassBreak();
}

// Installed before main() runs, so no break finds the program without them.
const bool kBreaksCaught = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
const bool kBreakKeyCaught = (SDL_SetWindowsMessageHook(OnWindowMessage, nullptr), true);

}  // namespace
