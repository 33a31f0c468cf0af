// gkmenu: the program on the desktop, in an SDL2 window.
//
//   gkmenu [machine options] -- [the program's command line]
//
// Without "--" every argument is the program's, so "gkmenu zarn" starts it
// as the game's calling script would. Text mode is the terminal: console
// lines go to standard output, and the window is open only while the
// program is in mode 13h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "launcher/gkmenu.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

DesktopOptions Options;

namespace {

const char kUsage[] =
    "usage: gkmenu [--scale N] [--fullscreen] [--square-pixels] [--mute] [--sound-buffer SAMPLES]\n"
    "              [--trace FILE|-] [--timing-log FILE] -- [program arguments]\n";

[[noreturn]] void UsageError(const std::string &what) {
    fprintf(stderr, "gkmenu: %s\n%s", what.c_str(), kUsage);
    exit(kUsageErrorStatus);
}

int NumberOption(const std::string &option, const char *value, long low, long high) {
    char *end = nullptr;
    const long number = strtol(value, &end, 10);
    if (*value == 0 || *end != 0 || number < low || number > high) {
        UsageError("bad " + option + ": '" + value + "' (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    }
    return static_cast<int>(number);
}

// Reads the machine options, argv[1] up to "--"; returns the index of the
// program's first argument.
int ParseMachineOptions(int argc, char **argv) {
    int separator = 0;
    for (int i = 1; i < argc && separator == 0; ++i) {
        if (strcmp(argv[i], "--") == 0) separator = i;
    }
    if (separator == 0) return 1;
    for (int i = 1; i < separator; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < separator;
        if (option == "--help" || option == "-h") {
            fputs(kUsage, stdout);
            exit(0);
        } else if (option == "--fullscreen") {
            Options.fullscreen = true;
        } else if (option == "--square-pixels") {
            Options.square_pixels = true;
        } else if (option == "--mute") {
            Options.mute = true;
        } else if (option == "--scale" || option == "--sound-buffer" || option == "--trace" ||
                   option == "--timing-log") {
            if (!has_value) UsageError("option " + option + " needs a value");
            const char *value = argv[++i];
            if (option == "--scale") {
                Options.scale = NumberOption(option, value, 1, 16);
            } else if (option == "--sound-buffer") {
                Options.sound_buffer = NumberOption(option, value, 64, 8192);
            } else if (option == "--trace") {
                Options.trace_path = value;
            } else {
                Options.timing_log_path = value;
            }
        } else {
            UsageError("unknown option " + option);
        }
    }
    return separator + 1;
}

extern "C" void OnStopSignal(int) { StopRequested = 1; }

}  // namespace

int main(int argc, char **argv) {
    const int first_program_arg = ParseMachineOptions(argc, argv);

    if (Options.trace_path != nullptr) {
        TraceFile = strcmp(Options.trace_path, "-") == 0 ? stdout : fopen(Options.trace_path, "w");
        if (TraceFile == nullptr) UsageError(std::string("cannot write ") + Options.trace_path);
    }
    if (TimingLogWanted()) {
        timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        LogTiming("start %lld%09ld", static_cast<long long>(wall.tv_sec), wall.tv_nsec);
    }

    // The platform's start-up. The display is in text mode already: it is
    // the terminal. The pause needs no calibration: the machine clock follows
    // the timing model. Break handling: Ctrl+Break and Ctrl+C in the window,
    // and a closed window, SIGINT or SIGTERM, which SDL is told to leave to us.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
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
