// gkmenu-sim: the program on a simulated PC.
//
//   gkmenu-sim [OPTION]... [--] [the program's command line]
//
// Options end at the first word that is not one, so "gkmenu-sim zarn"
// starts the program as the game's calling script would
// (platform/pc/command_line.h).
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/pc/command_line.h"
#include "platform/pc/host_text.h"
#include "platform/pc/outputs.h"
#include "platform/sim/sim.h"

namespace {

enum OptionId { kKeys, kDisplay, kMaxMs, kTrace, kFrames, kWav };

const CommandOption kOptions[] = {
    {"keys", "KEYS",
     "keys to press, separated by blanks, each one at the\n"
     "virtual millisecond MS when written @MS:KEY or @MS KEY\n"
     "(else at 0): Up Down Left Right PgUp PgDn Home End\n"
     "Enter Space Esc Tab Backspace, a printable character,\n"
     "Alt+X, scan:0xNN, Break (Ctrl-Break)",
     kKeys},
    {"display", "TYPE",
     "vga, vga-mono, mcga or none: what the display\n"
     "query answers (default vga)",
     kDisplay},
    {"max-ms", "MS", "virtual milliseconds before giving up (default 600000)", kMaxMs},
    {"trace", "FILE", "write the event trace to FILE (- for standard output)", kTrace},
    {"frames", "DIR", "write each changed frame to DIR/frame-NNNNNN.png", kFrames},
    {"wav", "FILE", "record the speaker to FILE, 48 kHz 16-bit mono WAV", kWav},
};

const CommandLineSpec kSpec = {
    "gkmenu-sim",
    "Run the GRAVLOK title screen and start menu on a simulated PC, in virtual time.",
    kOptions,
    sizeof(kOptions) / sizeof(kOptions[0]),
    "  0    the step script gkfile02.bat was written\n"
    "  1    the step script could not be written\n"
    "  2    usage error\n"
    "  3    --max-ms ran out while the program still waited\n"
    "  5    a trace, frame or WAV file could not be written completely\n"
    "  255  Ctrl-Break\n",
};

// Longest name a frame file adds to its folder: "/frame-" and at least six
// digits of a frame number that a run within kLargestTimeMs can reach
// (about 2^46 frames, 14 digits), ".png" and the final NUL.
const size_t kFrameNameBytes = sizeof("/frame-") - 1 + 14 + sizeof(".png");

SimOptions Options;

bool ParseDisplay(const char *name, uint8_t &code) {
    if (strcmp(name, "vga") == 0)
        code = 8;
    else if (strcmp(name, "vga-mono") == 0)
        code = 7;
    else if (strcmp(name, "mcga") == 0)
        code = 0x0C;
    else if (strcmp(name, "none") == 0)
        code = 0;
    else
        return false;
    return true;
}

void TakeOption(int id, const char *value) {
    switch (id) {
        case kKeys: {
            std::string bad;
            if (!ParseKeyScript(value, Options.keys, bad))
                CommandLineError("--keys: bad key or time '" + bad + "'");
            break;
        }
        case kDisplay:
            if (!ParseDisplay(value, Options.display_code)) {
                CommandLineError(std::string("--display: '") + value +
                                 "' is not vga, vga-mono, mcga or none");
            }
            break;
        case kMaxMs: Options.max_ms = NumberValue("max-ms", value, 0, kLargestTimeMs); break;
        case kTrace:
            CheckOutputPath("trace", value);
            Options.trace_path = value;
            break;
        case kFrames:
            CheckOutputPath("frames", value);
            // A longer name would be cut short and the frames would overwrite
            // one another.
            if (strlen(value) + kFrameNameBytes > PATH_MAX) {
                CommandLineError(std::string("--frames: the folder name is too long (") +
                                 std::to_string(strlen(value)) + " bytes; at most " +
                                 std::to_string(PATH_MAX - kFrameNameBytes) + ")");
            }
            Options.frames_dir = value;
            break;
        case kWav:
            CheckOutputPath("wav", value);
            Options.wav_path = value;
            break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    MakeStandardDescriptorsValid();  // before any file is opened
    EndOnMemoryExhaustion();
    TakeHostArguments(argc, argv);
    const int first_program_arg = ParseCommandLine(argc, argv, kSpec, TakeOption);
    for (int i = first_program_arg; i < argc; ++i) Options.program_args.push_back(argv[i]);
    if (!Options.frames_dir.empty()) MakeHostFolder(Options.frames_dir.c_str());

    // Standard output may be a pipe that its reader closed, and a file size
    // limit (ulimit -f) may be too small for a file: the write fails and is
    // reported like any other instead of ending the process by a signal,
    // and the step script is still written or its failure reported.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    const SimResult result = RunSimulatedPc(Options);
    if (result.timed_out) {
        Say(stderr, "gkmenu-sim: the program still waits at %llu ms of virtual time (--max-ms)\n",
            static_cast<unsigned long long>(Options.max_ms));
    }
    return result.status;
}
