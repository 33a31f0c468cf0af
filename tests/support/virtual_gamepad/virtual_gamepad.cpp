// A gamepad for the desktop program's tests, with no device: preloaded
// into gkmenu (LD_PRELOAD), it attaches one of SDL's virtual joysticks as a
// game controller when the program starts SDL's game controller subsystem,
// and presses its buttons as the test asks through a FIFO named by
// GKMENU_TEST_PAD: each line is an SDL_GameControllerButton number to press
// and release, or "axis A VALUE" to move an axis.
//
// SDL's functions are taken from the program's own SDL with dlsym, so the
// library links nothing of SDL's.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

template <typename F>
F Sdl(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

SDL_Joystick *Joystick;

void *ReadCommands(void *) {
    const char *path = getenv("GKMENU_TEST_PAD");
    FILE *commands = path != nullptr ? fopen(path, "r") : nullptr;
    if (commands == nullptr) return nullptr;
    auto set_button = Sdl<int (*)(SDL_Joystick *, int, Uint8)>("SDL_JoystickSetVirtualButton");
    auto set_axis = Sdl<int (*)(SDL_Joystick *, int, Sint16)>("SDL_JoystickSetVirtualAxis");
    char line[64];
    while (fgets(line, sizeof(line), commands) != nullptr) {
        int axis, value;
        if (sscanf(line, "axis %d %d", &axis, &value) == 2) {
            set_axis(Joystick, axis, static_cast<Sint16>(value));
        } else {
            const int button = atoi(line);
            set_button(Joystick, button, 1);
            usleep(80000);
            set_button(Joystick, button, 0);
        }
        usleep(80000);
    }
    fclose(commands);
    return nullptr;
}

}  // namespace

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    static auto real = reinterpret_cast<int (*)(Uint32)>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
    // The window may not have the focus under a bare X server.
    Sdl<SDL_bool (*)(const char *, const char *)>("SDL_SetHint")(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS,
                                                                 "1");
    const int status = real(flags);
    if (status != 0 || (flags & SDL_INIT_GAMECONTROLLER) == 0 || Joystick != nullptr) return status;
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual test pad";
    const int index = Sdl<int (*)(const SDL_VirtualJoystickDesc *)>("SDL_JoystickAttachVirtualEx")(&desc);
    if (index < 0) return status;
    Joystick = Sdl<SDL_Joystick *(*)(int)>("SDL_JoystickOpen")(index);
    pthread_t thread;
    // Detached: it ends with the FIFO's writer, and nothing waits for it
    // (ThreadSanitizer reports a thread neither joined nor detached).
    if (Joystick != nullptr && pthread_create(&thread, nullptr, ReadCommands, nullptr) == 0) {
        pthread_detach(thread);
    }
    return status;
}
