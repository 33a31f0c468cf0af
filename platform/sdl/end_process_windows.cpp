// Ending the process at once on Windows: TerminateProcess on itself runs
// no atexit handler, C runtime clean-up or DLL detach routine (ExitProcess
// would, and they may wait on a stuck thread), and ends every thread.
#include <windows.h>

#include "platform/sdl/desktop.h"

[[noreturn]] void EndProcessNow(int status) {
    for (;;) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
}
