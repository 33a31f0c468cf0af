// Ending the process at once on Linux: exit_group directly, so that no
// atexit handler or library destructor runs (see desktop.h).
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sdl/desktop.h"

[[noreturn]] void EndProcessNow(int status) {
    for (;;) syscall(SYS_exit_group, status);
}
