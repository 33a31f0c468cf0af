// dlopen and its kin for the Windows build. The desktop layer looks up two
// Linux libraries at run time (Xlib's error handler, ALSA's message
// handler) and does without them when they are not there; on Windows they
// never are, so every lookup finds nothing.
#pragma once

#define RTLD_LOCAL 0
#define RTLD_NOW 2
#define RTLD_NOLOAD 4

inline void *dlopen(const char *, int) { return nullptr; }
inline void *dlsym(void *, const char *) { return nullptr; }
inline int dlclose(void *) { return 0; }
