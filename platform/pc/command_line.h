// The command line of the hosted programs (gkmenu-sim, gkmenu): GNU long
// options, then the program's own words.
//
//   PROGRAM [OPTION]... [--] [WORD]...
//
// Options are read with getopt_long up to the first word that is not an
// option, or up to "--"; that word and all after it are the DOS program's
// command line, handed over untouched. So "gkmenu-sim zarn --help" runs the
// program with "zarn --help" (its keyword, then a word it ignores) and shows
// no help, and "gkmenu-sim -- --help" gives the program "--help" as its
// first word (the keyword message). --help and --version therefore never
// stand where the keyword does.
#pragma once

#include <stdint.h>

#include <string>

// Exit status of a usage error; the program's own are 0, 1 (the step
// script cannot be written) and 255 (a break request).
static const uint8_t kUsageErrorStatus = 2;

struct CommandOption {
    const char *name;   // the long name, without "--"
    const char *value;  // the value's name in --help; nullptr when it takes none
    const char *help;   // what --help says of it
    int id;             // what ParseCommandLine hands to `take`
};

struct CommandLineSpec {
    const char *program;  // "gkmenu-sim"
    const char *purpose;  // one line under the usage line
    const CommandOption *options;
    int option_count;
    const char *exit_statuses;  // lines of --help, each "  N  meaning\n"
};

// Reads the options, handing each to `take` (a value, or nullptr). Answers
// --help and --version on standard output and exits 0; an unknown option, a
// missing value or an unwanted one is a usage error. Returns the index in
// argv of the program's first word (argc when there is none).
int ParseCommandLine(int argc, char **argv, const CommandLineSpec &table,
                     void (*take)(int id, const char *value));

// "PROGRAM: what", a pointer to --help, and exit status 2.
[[noreturn]] void CommandLineError(const std::string &what);

// A whole decimal number from low to high: no sign, no blanks, no other
// character; anything else is a usage error naming the option and value.
uint64_t NumberValue(const char *option, const char *value, uint64_t low, uint64_t high);

// Refuses (usage error) an output file that would overwrite one of the
// program's own files in the current folder: the pictures, the marker, the
// step script and its scratch files, whatever the letter case and whatever
// path or link leads there. "-" (standard output) is always allowed.
void CheckOutputPath(const char *option, const char *path);

// The largest virtual or machine time, in milliseconds, that the hosted
// programs take: its nanoseconds fit a signed 64-bit count.
static const uint64_t kLargestTimeMs = INT64_MAX / 1000000;
