// gkmenu: the program on the desktop, in an SDL2 window.
//
//   gkmenu [OPTION]... [--] [the program's command line]
//
// Options end at the first word that is not one, so "gkmenu zarn" starts
// the program as the game's calling script would
// (platform/pc/command_line.h). Text mode is the terminal: console lines go
// to standard output, and the window is open only while the program is in
// mode 13h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "launcher/gkmenu.h"
#include "platform/pc/command_line.h"
#include "platform/pc/host_text.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

DesktopOptions Options;

namespace {

enum OptionId { kScale, kFullscreen, kSquarePixels, kMute, kSoundBuffer, kTrace, kTimingLog };

const CommandOption kOptions[] = {
    {"scale", "N", "the window is N times 320 x 240 (1 to 16, default 3)", kScale},
    {"fullscreen", nullptr, "start in fullscreen (Alt+Enter or F11 toggles it)", kFullscreen},
    {"square-pixels", nullptr, "show 320 x 200 with square pixels, not as 4:3", kSquarePixels},
    {"mute", nullptr, "open no sound device", kMute},
    {"sound-buffer", "SAMPLES",
     "samples asked of the sound device (64 to 8192,\n"
     "default 480)",
     kSoundBuffer},
    {"trace", "FILE",
     "write the machine's event trace to FILE (- for\n"
     "standard output)",
     kTrace},
    {"timing-log", "FILE", "write the real times of frames, keys and sound to FILE", kTimingLog},
};

const CommandLineSpec kSpec = {
    "gkmenu",
    "Run the GRAVLOK title screen and start menu in a window, with PC-speaker sound.",
    kOptions,
    sizeof(kOptions) / sizeof(kOptions[0]),
    "  0    the step script gkfile02.bat was written, or nothing to write\n"
    "  1    the step script could not be written\n"
    "  2    usage error\n"
    "  4    no window could be opened\n"
    "  5    a trace, screenshot or timing log could not be written completely\n"
    "  255  Ctrl-Break, Ctrl+C, a closed window, SIGINT, SIGTERM or SIGHUP\n",
};

void TakeOption(int id, const char *value) {
    switch (id) {
        case kScale: Options.scale = static_cast<int>(NumberValue("scale", value, 1, 16)); break;
        case kFullscreen: Options.fullscreen = true; break;
        case kSquarePixels: Options.square_pixels = true; break;
        case kMute: Options.mute = true; break;
        case kSoundBuffer:
            Options.sound_buffer = static_cast<int>(NumberValue("sound-buffer", value, 64, 8192));
            break;
        case kTrace:
            CheckOutputPath("trace", value);
            Options.trace_path = value;
            break;
        case kTimingLog:
            CheckOutputPath("timing-log", value);
            Options.timing_log_path = value;
            break;
    }
}

extern "C" void OnStopSignal(int) { RequestStop(); }

}  // namespace

int main(int argc, char **argv) {
    // Before any file is opened: with standard error closed, the X server's
    // connection would become descriptor 2 and a message would garble it.
    MakeStandardDescriptorsValid();
    EndOnMemoryExhaustion();
    TakeHostArguments(argc, argv);
    const int first_program_arg = ParseCommandLine(argc, argv, kSpec, TakeOption);

    OutputProgramName = "gkmenu";
    if (Options.trace_path != nullptr) OpenTrace(Options.trace_path);
    if (TimingLogWanted()) {
        timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        LogTiming("start %lld%09ld", static_cast<long long>(wall.tv_sec), wall.tv_nsec);
    }

    // The platform's start-up. The display is in text mode already: it is
    // the terminal. The pause needs no calibration: the machine clock follows
    // the timing model. Break handling: Ctrl+Break and Ctrl+C in the window,
    // and a closed window, a lost X server, SIGINT, SIGTERM or SIGHUP (the
    // terminal closed), which SDL is told to leave to us. Standard output
    // may be a pipe that its reader closed, and a file size limit (ulimit -f)
    // may be too small for a file: the write fails and is reported like any
    // other instead of ending the process by a signal, and the step script
    // is still written or its failure reported.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StartStopGuard();
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
    signal(SIGHUP, OnStopSignal);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // Without a sound card, the one-line notice is all the terminal shows.
    QuietAlsa();
    {
        // ResetPc keeps a copy, and the string is gone before the run: the
        // run ends in exit() (LeaveDesktop), which unwinds nothing, so no
        // frame on its way may own a destructor.
        std::string command_line;
        for (int i = first_program_arg; i < argc; ++i) {
            if (!command_line.empty()) command_line += ' ';
            command_line += argv[i];
        }
        ResetPc(command_line.c_str());
    }
    MachineOriginNs = RealNowNs();

    RunLauncher();
    ExitProgram(0);
}
