// The X server's connection under an SDL window, for the display thread to
// wait on (display.cpp), and the program's handler for X protocol errors.
// Kept in a file of its own: Xlib's header, which SDL's window-system
// header brings in, defines names (Window, Display, None, Status) that the
// rest of this layer uses for its own.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <string.h>

#include "platform/sdl/desktop.h"

int WindowConnectionFd(SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        // A field of the connection's structure: a macro, no call into Xlib.
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return -1;
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib's default handler for a protocol error prints "X Error of failed
// request" and exits with status 1, which to the game's calling script
// means "the step script cannot be written". A window destroyed by another
// client (xdotool windowclose, a session's clean-up) makes every later
// request about it fail with BadWindow or BadDrawable: the window is gone,
// which is a break, as a closed window is. Other errors are left alone:
// the window still works, and nothing is gained by ending the run. Xlib
// calls this on whichever thread's request failed (the display thread), and
// the process goes on when it returns.
extern "C" int OnXError(Display *, XErrorEvent *error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) PassStopRequest();
    return 0;
}

}  // namespace
#endif

void CatchXErrors() {
#if defined(SDL_VIDEO_DRIVER_X11)
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "x11") != 0) return;
    // SDL loads Xlib itself; it is reached here without linking it.
    void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    const auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    if (set != nullptr) set(OnXError);
    dlclose(xlib);  // the library stays: SDL holds it
#endif
}
