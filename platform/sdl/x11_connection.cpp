// The X server's connection under an SDL window, for the display thread to
// wait on (display.cpp). Kept in a file of its own: Xlib's header, which
// SDL's window-system header brings in, defines names (Window, Display,
// None, Status) that the rest of this layer uses for its own.
#include <SDL.h>
#include <SDL_syswm.h>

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
