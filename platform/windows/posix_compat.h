// The few POSIX names that the hosted layers' shared files use and
// MinGW-w64's C library spells otherwise. The Windows build gives this
// header to every hosted source before its own includes (-include, see
// platform/pc/CMakeLists.txt), so the shared files need no #if.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Descriptors are not inherited by programs started later, the meaning of
// O_CLOEXEC; every file the programs write is bytes, never text with CR
// LF made up by the C library.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

// Signals Windows does not have: a write to a closed pipe fails with EPIPE
// (or EINVAL) and a file size limit does not exist, so ignoring them is
// what the C library does anyway. signal() refuses the numbers harmlessly.
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

// Nothing waits on a pipe: the flag asks for nothing more. (O_NOFOLLOW is
// left undefined: outputs are opened without following a link by
// platform/pc/host_outputs_windows.cpp, and a shared file that asked the
// C library for it would get a link followed.)
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

// The terminal hang-up signal does not exist; a closed console comes as a
// console control event (platform/sdl/breaks_windows.cpp).
#ifndef SIGHUP
#define SIGHUP 1
#endif

#ifdef __cplusplus
extern "C++" {
// No pipe: the desktop's display thread then waits in SDL's own event
// wait, the way it has for windows not on X11.
inline int pipe2(int *, int) { return -1; }

// Signal masks do not exist: a console's breaks come on a thread of
// their own (breaks_windows.cpp), never into another thread; winpthreads'
// pthread_sigmask does nothing.
#ifndef SIG_BLOCK
#define SIG_BLOCK 0
#define SIG_SETMASK 2
#endif
typedef unsigned long gkmenu_sigset;
#define sigset_t gkmenu_sigset
inline int sigemptyset(sigset_t *set) { return *set = 0, 0; }
inline int sigaddset(sigset_t *set, int signal) { return *set |= 1ul << signal, 0; }
inline int sigfillset(sigset_t *set) { return *set = ~0ul, 0; }
}  // extern "C++"
#include <pthread.h>  // first here, so that its pthread_sigmask gives way to this one
#undef pthread_sigmask
extern "C++" {
inline int pthread_sigmask(int, const sigset_t *, sigset_t *) { return 0; }

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long ms);
// Waits for the process's end, as pause() does when no signal comes.
inline int pause() {
    for (;;) Sleep(0xFFFFFFFFul);
}

// Writes at an offset and puts the file position back, as pwrite leaves it.
inline ssize_t pwrite(int fd, const void *data, size_t count, off_t offset) {
    const long long was = _lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    const int n = _write(fd, data, static_cast<unsigned>(count));
    _lseeki64(fd, was, SEEK_SET);
    return n;
}
}  // extern "C++"
#endif
