// setpriority() for the Windows build: the desktop's display thread asks
// for less of the CPU than the emulation, which on Windows is a thread
// priority below normal. No window header here: it would rename the
// machine's DeleteFile and ReplaceFile.
#pragma once

#include <sys/types.h>

#define PRIO_PROCESS 0

typedef unsigned int id_t;

extern "C" __declspec(dllimport) void *__stdcall GetCurrentThread(void);
extern "C" __declspec(dllimport) int __stdcall SetThreadPriority(void *thread, int priority);

// The calling thread: the only one the desktop ever names.
inline id_t gettid() { return 0; }

inline int setpriority(int, id_t, int nice) {
    const int kBelowNormal = -1;
    return nice > 0 && SetThreadPriority(GetCurrentThread(), kBelowNormal) ? 0 : -1;
}
