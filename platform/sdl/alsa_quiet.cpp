// ALSA's library writes its own error lines to standard error ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'" and seven more) when
// SDL probes a machine without a sound card; SDL then reports the same
// failure in one line, which the program passes on as its notice.
//
// SDL loads libasound itself, at run time, so the program cannot link a
// handler into it. Loading the library first and keeping it loaded makes
// SDL's later dlopen return this same copy, whose error handler is then
// already a silent one. Where there is no libasound nothing happens.
#include <dlfcn.h>

#include "platform/sdl/desktop.h"

namespace {

extern "C" void IgnoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

using AlsaErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);

}  // namespace

void QuietAlsa() {
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(IgnoreAlsaError);
    // The handle stays open for the life of the process, so the library
    // and its handler stay as they are when SDL opens it.
}
