// Library chatter on Windows: SDL's Windows sound and video drivers write
// nothing to standard error of their own (there is no ALSA, PulseAudio or
// Wayland client library to quiet), so there is nothing to do.
#include "platform/sdl/desktop.h"

void QuietAlsa() {}
void SilenceStandardError() {}
void RestoreStandardError() {}
