// The simulated PC: the program on the emulated PC in virtual time, with no
// screen. Nothing sleeps; keys come from a script; the trace, the frames and
// the speaker go to files. Used by gkmenu-sim and, in-process, by the tests.
#pragma once

#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

struct SimKey {
    uint64_t at_ns;     // virtual time of the press
    uint16_t bios_key;  // (scan << 8) | character
    bool is_break;      // Ctrl-Break
};

struct SimOptions {
    std::vector<std::string> program_args;  // the program's command line
    std::vector<SimKey> keys;
    uint8_t display_code = 8;    // what function 1A00h answers
    uint64_t max_ms = 600000;    // give up while still waiting after this
    std::string trace_path;      // "" none, "-" standard output
    std::string frames_dir;      // "" none
    std::string wav_path;        // "" none
    bool echo_console = true;    // console lines to standard output
    bool capture_trace = false;  // keep the trace in SimResult::trace
    bool capture_wav = false;    // keep the speaker's samples in SimResult::wav
    uint64_t start_ns = 0;       // the machine clock at power-on (a machine up for long)
};

struct SimResult {
    int status = 0;  // the program's exit status; 3 when out of time; 5 when it
                     // was 0 but an output was lost
    bool timed_out = false;
    std::string console;        // console lines, each ending in '\n'
    std::string trace;          // when capture_trace
    uint64_t end_ns = 0;        // virtual time at the end
    bool outputs_lost = false;  // a trace, frame or WAV could not be written completely
    std::vector<int16_t> wav;   // the speaker, when capture_wav is set
};

// Parses a --keys script: whitespace-separated keys, each optionally
// prefixed "@MS" or "@MS:" (pressed at that virtual millisecond; without it
// at 0). False with the bad token in `bad` when a token is not a key.
bool ParseKeyScript(const std::string &script, std::vector<SimKey> &keys, std::string &bad);

// Runs the whole program (the platform start-up, then RunLauncher) in the
// current directory.
SimResult RunSimulatedPc(const SimOptions &options);

// Runs `entry` instead of the whole program, on a machine started the same
// way; for tests of single procedures. A normal return of `entry` gives
// status -1.
//
// The program's exit (ExitProgram, and the end of --max-ms) leaves `entry`
// and every procedure it called by longjmp back into this function, which
// runs no destructor on the way. That is safe because no frame on that
// path owns one: the core builds freestanding (no destructors at all), and
// what a test passes in is checked to be trivially destructible below.
SimResult RunOnSimulatedPc(void (*entry)(), const SimOptions &options);
SimResult RunOnSimulatedPc(void (*entry)(const void *context), const void *context,
                           const SimOptions &options);

// The same for a test's lambda, which reaches the test's own variables
// through its captures (by reference).
template <typename Procedure>
SimResult RunOnSimulatedPc(const Procedure &procedure, const SimOptions &options) {
    static_assert(std::is_trivially_destructible<Procedure>::value,
                  "the run may leave the procedure by longjmp: it may own nothing that needs destroying "
                  "(capture by reference)");
    return RunOnSimulatedPc([](const void *p) { (*static_cast<const Procedure *>(p))(); }, &procedure,
                            options);
}

// The mode 13h screen and the DAC as the last run left them.
const uint8_t *SimScreen();
const uint8_t *SimDacRgb6();
