// gkmenu-sim: the program on a simulated PC.
//
//   gkmenu-sim [machine options] -- [the program's command line]
//
// Without "--" every argument is the program's, so "gkmenu-sim zarn" starts
// it as the game's calling script would.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/sim/sim.h"

namespace {

const char kUsage[] =
    "usage: gkmenu-sim [--keys KEYS] [--display vga|vga-mono|mcga|none] [--max-ms N]\n"
    "                  [--trace FILE|-] [--frames DIR] [--wav FILE] -- [program arguments]\n";

[[noreturn]] void UsageError(const std::string &what) {
    fprintf(stderr, "gkmenu-sim: %s\n%s", what.c_str(), kUsage);
    exit(2);
}

bool ParseDisplay(const std::string &name, uint8_t &code) {
    if (name == "vga") code = 8;
    else if (name == "vga-mono") code = 7;
    else if (name == "mcga") code = 0x0C;
    else if (name == "none") code = 0;
    else return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    SimOptions options;
    int first_program_arg = 1;
    bool has_separator = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            has_separator = true;
            break;
        }
    }
    if (has_separator) {
        int i = 1;
        for (; strcmp(argv[i], "--") != 0; ++i) {
            const std::string option = argv[i];
            const bool has_value = i + 1 < argc && strcmp(argv[i + 1], "--") != 0;
            if (option == "--help" || option == "-h") {
                fputs(kUsage, stdout);
                return 0;
            }
            if (!has_value) UsageError("option " + option + " needs a value or is unknown");
            const std::string value = argv[++i];
            if (option == "--keys") {
                std::string bad;
                if (!ParseKeyScript(value, options.keys, bad)) UsageError("bad key in --keys: '" + bad + "'");
            } else if (option == "--display") {
                if (!ParseDisplay(value, options.display_code)) UsageError("bad --display: '" + value + "'");
            } else if (option == "--max-ms") {
                char *end = nullptr;
                errno = 0;
                options.max_ms = strtoull(value.c_str(), &end, 10);
                if (value.empty() || *end != 0 || errno != 0) UsageError("bad --max-ms: '" + value + "'");
            } else if (option == "--trace") {
                options.trace_path = value;
            } else if (option == "--frames") {
                options.frames_dir = value;
                mkdir(value.c_str(), 0777);
            } else if (option == "--wav") {
                options.wav_path = value;
            } else {
                UsageError("unknown option " + option);
            }
        }
        first_program_arg = i + 1;
    }
    for (int i = first_program_arg; i < argc; ++i) options.program_args.push_back(argv[i]);

    // Standard output may be a pipe that its reader closed, and a file size
    // limit (ulimit -f) may be too small for a file: the write fails and is
    // reported like any other instead of ending the process by a signal,
    // and the step script is still written or its failure reported.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    const SimResult result = RunSimulatedPc(options);
    if (result.timed_out) {
        fprintf(stderr, "gkmenu-sim: the program still waits at %llu ms of virtual time (--max-ms)\n",
                static_cast<unsigned long long>(options.max_ms));
    }
    return result.status;
}
