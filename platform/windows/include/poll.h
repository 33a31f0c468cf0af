// poll() for the Windows build. The desktop's display thread polls only
// the X server's connection and its wake-up pipe; on Windows it has
// neither (pipe2 fails, so it waits in SDL_WaitEventTimeout instead) and
// never gets here.
#pragma once

struct pollfd {
    int fd;
    short events;
    short revents;
};

#define POLLIN 1

inline int poll(pollfd *, unsigned long, int) { return 0; }
