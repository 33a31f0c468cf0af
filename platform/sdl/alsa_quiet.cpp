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
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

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

// PulseAudio's and Wayland's client libraries write lines of their own to
// standard error while SDL tries them ("Failed to create secure directory"
// where HOME is no folder, "XDG_RUNTIME_DIR is invalid"), and SDL then
// reports the failure that matters in one line, which the program passes
// on. Standard error points at /dev/null while SDL probes and opens a
// device; no other thread of the program writes meanwhile.
namespace {
std::atomic<int> SavedStandardError{-1};
}  // namespace

void SilenceStandardError() {
    fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
        SavedStandardError = saved;
    } else if (saved >= 0) {
        close(saved);
    }
    if (null >= 0) close(null);
}

void RestoreStandardError() {
    const int saved = SavedStandardError.exchange(-1);
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}
